/*
 * Computes where the probe rings, their labels and the measuring line go, and paints them. Bounds
 * and painting both place labels through labelBox with the same small font, so the reported region
 * matches what is drawn; a change to a size or pen width in one must be carried to the other.
 * Nothing is kept between calls. The frame painter runs the painting from inside paintFieldView,
 * before the source and listener markers.
 */
#include "render/qt_bench_marks.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>

#include "render/qt_frame.hpp"
#include "render/qt_palette.hpp"
#include "render/qt_rect.hpp"

namespace varn {

namespace {

constexpr int kRingRadius = 6;
constexpr int kLabelGap = 4;  // from the ring to the label's backing
constexpr int kPadding = 3;   // inside the backing
constexpr int kLineWidth = 2;

// The label's backing: right of the ring, or left of it where the picture
// ends, so a probe at the right edge still reads.
QRect labelBox(const ViewGeometry& view, const QFontMetrics& metrics, Point centre,
               const QString& text) {
    const int width = metrics.horizontalAdvance(text) + 2 * kPadding;
    const int height = metrics.height() + 2 * kPadding;
    const Rect p = view.pictureRect();
    int left = centre.x + kRingRadius + kLabelGap;
    // Flipped, the backing ends 10 pixels left of the centre, mirroring the 10 pixels on the
    // right.
    if (left + width > p.right) left = centre.x - kRingRadius - kLabelGap - width;
    // Inside the picture top to bottom, so the marks stay within the view's bounds.
    const int top = std::max(p.top, std::min(centre.y - height / 2, p.bottom - height));
    return QRect(left, top, width, height);
}

QRect ringBounds(Point centre) {
    // Half of the 4-pixel under-ring pen lies outside the radius: 6 + 2 = 8, so the box is 17
    // pixels square.
    const int r = kRingRadius + 2;
    return QRect(centre.x - r, centre.y - r, 2 * r + 1, 2 * r + 1);
}

}  // namespace

QRegion benchMarksBounds(const ViewGeometry& view, const LabFonts& fonts, const BenchMarks& marks) {
    QRegion region;
    const QFontMetrics metrics(fonts.smallFont);
    for (const ProbeMark& probe : marks.probes) {
        const Point centre = view.cellCentre(probe.cell);
        region += ringBounds(centre);
        // Room for the ink of antialiased text at any pixel ratio.
        region += labelBox(view, metrics, centre, probe.text).adjusted(-2, -2, 2, 2);
    }
    if (marks.line) {
        const Segment& s = *marks.line;
        // The end dots reach 3 + 1 = 4 pixels from the line's ends; growing by 6 leaves 2 for
        // antialiasing.
        const int grow = kLineWidth + 4;
        // The ends may come in either order, and unsorted corners would give an invalid rectangle.
        region += QRect(QPoint(std::min(s.from.x, s.to.x), std::min(s.from.y, s.to.y)),
                        QPoint(std::max(s.from.x, s.to.x), std::max(s.from.y, s.to.y)))
                      .adjusted(-grow, -grow, grow, grow);
    }
    return region;
}

void paintBenchMarks(QPainter& painter, const ViewGeometry& view, const LabFonts& fonts,
                     const BenchMarks& marks) {
    // The markers drawn next with this painter rely on antialiasing being off, so the hint must
    // not leak out.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (marks.line) {
        const Segment& s = *marks.line;
        painter.setPen(QPen(QColor(kBenchLineColour), kLineWidth));
        painter.drawLine(s.from.x, s.from.y, s.to.x, s.to.y);
        painter.setBrush(QColor(kBenchLineColour));
        painter.drawEllipse(QPoint(s.from.x, s.from.y), 3, 3);
        painter.drawEllipse(QPoint(s.to.x, s.to.y), 3, 3);
    }
    const QFontMetrics metrics(fonts.smallFont);
    for (const ProbeMark& probe : marks.probes) {
        const Point centre = view.cellCentre(probe.cell);
        // Clears the dots' fill, which would otherwise hide the probed cell.
        painter.setBrush(Qt::NoBrush);
        // The wider dark ring leaves a 1-pixel rim on both sides of the coloured one.
        painter.setPen(QPen(QColor(kColourBarBackColour), 4));
        painter.drawEllipse(QPoint(centre.x, centre.y), kRingRadius, kRingRadius);
        painter.setPen(QPen(QColor(kProbeColour), 2));
        painter.drawEllipse(QPoint(centre.x, centre.y), kRingRadius, kRingRadius);
        const QRect box = labelBox(view, metrics, centre, probe.text);
        painter.fillRect(box, QColor(kColourBarEdgeColour));
        painter.fillRect(box.adjusted(1, 1, -1, -1), QColor(kColourBarBackColour));
        drawTextAt(painter, box.left() + kPadding, box.top() + kPadding, fonts.smallFont,
                   kTooltipTextColour, probe.text);
    }
    painter.restore();
}

}  // namespace varn
