#pragma once
// A graph of values along a line: the bench's level (or pressure) against
// the distance from the line's start, with labelled axes.

#include <vector>

#include <QRect>
#include <QString>

class QFont;
class QPainter;

namespace varn {

struct GraphPoint {
    double x = 0.0;
    double y = 0.0;
};

struct LineGraph {
    std::vector<GraphPoint> points;  // in ascending x
    QString xLabel;                  // "distance (m)"
    QString yLabel;                  // "level (dB)"
};

// A round step for an axis over `span` with about `ticks` steps: 1, 2 or 5
// times a power of ten.
double niceStep(double span, int ticks);

// The axis range drawn for values from lo to hi: whole steps around them,
// never empty.
struct AxisRange {
    double lo = 0.0;
    double hi = 1.0;
    double step = 1.0;
};
AxisRange axisRange(double lo, double hi, int ticks);

void paintLineGraph(QPainter& painter, const QRect& area, const QFont& font, const LineGraph& graph);

}  // namespace varn
