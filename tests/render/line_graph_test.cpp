// The bench's graph: round axis steps, ranges that hold every value, and a
// trace drawn inside its axes.

#include "render/qt_line_graph.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "render/qt_palette.hpp"

namespace varn {
namespace {

TEST(LineGraph, AxesTakeRoundStepsAroundEveryValue) {
    struct Case {
        double lo, hi;
        double step, from, to;
    };
    // A span of 25 over 5 intervals gives a step of 5, so 53.2..78.2 widens outward to 50..80;
    // 0.034 over 5 is 0.0068, which goes up to 0.01.
    const Case cases[] = {
        {0.0, 10.0, 2.0, 0.0, 10.0},
        {53.2, 78.2, 5.0, 50.0, 80.0},
        {-0.013, 0.021, 0.01, -0.02, 0.03},
        {0.0, 5.72, 2.0, 0.0, 6.0},
        {78.2, 53.2, 5.0, 50.0, 80.0},  // either way round
    };
    for (const Case& c : cases) {
        const AxisRange r = axisRange(c.lo, c.hi, 5);
        EXPECT_DOUBLE_EQ(r.step, c.step) << c.lo << ".." << c.hi;
        // Bounds such as 0.03 have no exact binary form, so a tiny absolute error is allowed.
        EXPECT_NEAR(r.lo, c.from, 1e-12) << c.lo << ".." << c.hi;
        EXPECT_NEAR(r.hi, c.to, 1e-12) << c.lo << ".." << c.hi;
    }
    // A flat line, zero or not, still gets an axis that holds it.
    for (const double flat : {0.0, 72.0, -1e-9}) {
        const AxisRange r = axisRange(flat, flat, 5);
        EXPECT_LT(r.lo, flat);
        EXPECT_GT(r.hi, flat);
    }
    // An infinite end has no meaningful step; the axis must just keep a positive width.
    const AxisRange bad = axisRange(0.0, std::numeric_limits<double>::infinity(), 5);
    EXPECT_LT(bad.lo, bad.hi);
    EXPECT_EQ(niceStep(-1.0, 5), 1.0);
}

TEST(LineGraph, TheTraceStaysInsideTheArea) {
    QImage image(300, 220, QImage::Format_RGB32);
    image.fill(Qt::white);
    LineGraph graph{{{0.0, 60.0}, {2.0, 80.0}, {4.0, 40.0}, {5.7, 75.0}}, "distance (m)", "level (dB)"};
    const QRect area(20, 10, 260, 200);
    {
        // The inner scope destroys the painter, ending its work on the image before the pixels are
        // read.
        QPainter painter(&image);
        paintLineGraph(painter, area, QFont(), graph);
    }
    int traced = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = area.contains(x, y);
            if (!inside) {
                // ASSERT stops at the first stray pixel instead of reporting thousands.
                ASSERT_EQ(image.pixel(x, y), QColor(Qt::white).rgb()) << x << "," << y;
            }
            // This matches the exact colour, so pixels blended by antialiasing don't count.
            traced += image.pixel(x, y) == kBenchLineColour;
        }
    EXPECT_GT(traced, 100);
}

}  // namespace
}  // namespace varn
