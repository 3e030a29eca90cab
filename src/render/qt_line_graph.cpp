/*
 * Draws a labelled line graph whose axes start and end on round numbers. paintLineGraph finds the
 * range of the values, has axisRange widen it to whole steps chosen by niceStep, and maps both the
 * grid and the curve through the same two functions, so they line up. The ticks take their
 * decimals from the same step.
 */
#include "render/qt_line_graph.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "render/qt_palette.hpp"

namespace varn {

namespace {

constexpr int kTicks = 5;

// A step of 0.2 gives one decimal and 0.05 gives two. The small subtraction keeps rounding in
// log10 from adding a decimal to an exact power of ten such as 0.01.
QString tickText(double value, double step) {
    // As many decimals as the step needs, no more.
    const int decimals = step >= 1.0 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(value, 'f', decimals);
}

}  // namespace

// Takes the smallest round step not below span / ticks. A span of 7 with 5 ticks gives 1.4 and so
// 2; a span of 45 gives 9, which is above 5, and so 10. A span that is zero, negative or not
// finite gives 1.
double niceStep(double span, int ticks) {
    if (!(span > 0.0) || !std::isfinite(span) || ticks < 1) return 1.0;
    const double rough = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= rough) return m * power;
    }
    return 10.0 * power;
}

// Values from 0.3 to 6.8 with 5 ticks get a step of 2 and an axis from 0 to 8. Limits in the wrong
// order are swapped, and limits that are not finite give the default 0 to 1.
AxisRange axisRange(double lo, double hi, int ticks) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
    if (hi < lo) std::swap(lo, hi);
    // Two values of 50 are padded to 45 and 55, which become an axis from 44 to 56 in steps of 2.
    if (hi - lo < 1e-12) {
        // A flat line still gets an axis around it.
        const double pad = std::max(std::abs(lo) * 0.1, 1e-6);
        lo -= pad;
        hi += pad;
    }
    const double step = niceStep(hi - lo, ticks);
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

void paintLineGraph(QPainter& painter, const QRect& area, const QFont& font, const LineGraph& graph) {
    painter.save();
    painter.fillRect(area, QColor(kColourBarBackColour));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int left = area.left() + metrics.horizontalAdvance(QStringLiteral("-000.00")) + 8;
    const int top = area.top() + metrics.height() + 6;
    const int right = area.right() - 10;
    const int bottom = area.bottom() - 2 * metrics.height() - 8;
    painter.setPen(QColor(kColourBarTextColour));
    painter.drawText(area.left() + 4, area.top() + metrics.ascent() + 2, graph.yLabel);
    // Without points, or with too little room, only the background and the y label appear. The
    // check also protects front() and back() below.
    if (graph.points.empty() || right - left < 20 || bottom - top < 20) {
        painter.restore();
        return;
    }
    double ylo = graph.points.front().y;
    double yhi = ylo;
    for (const GraphPoint& p : graph.points) {
        ylo = std::min(ylo, p.y);
        yhi = std::max(yhi, p.y);
    }
    const AxisRange ys = axisRange(ylo, yhi, kTicks);
    // Starts at zero, and relies on ascending x for its end. The minimum keeps a lone point at 0
    // from being padded into negative distances.
    const AxisRange xs = axisRange(0.0, std::max(graph.points.back().x, 1e-9), kTicks);
    const auto px = [&](double x) { return left + (x - xs.lo) / (xs.hi - xs.lo) * (right - left); };
    // Subtracts from bottom because the painter's y grows downwards.
    const auto py = [&](double y) { return bottom - (y - ys.lo) / (ys.hi - ys.lo) * (bottom - top); };

    // The grid and the ticks' values.
    painter.setPen(QColor(kColourBarEdgeColour));
    painter.drawRect(QRect(QPoint(left, top), QPoint(right, bottom)));
    // The extra half step keeps the last tick when repeated addition lands slightly above ys.hi.
    for (double y = ys.lo; y <= ys.hi + ys.step * 0.5; y += ys.step) {
        const int at = static_cast<int>(std::lround(py(y)));
        painter.setPen(QColor(kColourBarEdgeColour));
        painter.drawLine(left, at, right, at);
        painter.setPen(QColor(kColourBarTextColour));
        const QString text = tickText(y, ys.step);
        painter.drawText(left - 4 - metrics.horizontalAdvance(text), at + metrics.ascent() / 2, text);
    }
    for (double x = xs.lo; x <= xs.hi + xs.step * 0.5; x += xs.step) {
        const int at = static_cast<int>(std::lround(px(x)));
        painter.setPen(QColor(kColourBarEdgeColour));
        painter.drawLine(at, top, at, bottom);
        painter.setPen(QColor(kColourBarTextColour));
        const QString text = tickText(x, xs.step);
        painter.drawText(at - metrics.horizontalAdvance(text) / 2, bottom + 4 + metrics.ascent(), text);
    }
    painter.drawText(right - metrics.horizontalAdvance(graph.xLabel),
                     bottom + 6 + metrics.height() + metrics.ascent(), graph.xLabel);

    QPainterPath path;
    path.moveTo(px(graph.points.front().x), py(graph.points.front().y));
    for (const GraphPoint& p : graph.points) path.lineTo(px(p.x), py(p.y));
    // Switched on only now, so the grid lines stay sharp; restore undoes it for the caller.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(kBenchLineColour), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

}  // namespace varn
