#include "render/qt_field_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include "render/qt_rect.hpp"
#include "render/qt_palette.hpp"
#include "scene/scene.hpp"

namespace varn {

namespace {

// A circle in the box (cx - r, cy - r, cx + r, cy + r), right and bottom
// exclusive, filled and outlined with a black 1-pixel pen, not antialiased.
void drawMarker(QPainter& painter, int cx, int cy, int r, QRgb fill) {
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.setBrush(QColor(fill));
    painter.drawEllipse(QRect(cx - r, cy - r, 2 * r - 1, 2 * r - 1));
}

// Where the picture lands in a frame's device pixels. The view is in logical
// pixels; the frame may have more device pixels. A device pixel takes the
// logical pixel under its centre, so a cell stays one solid block at any
// ratio, and at 1 the two are the same pixel.
struct CellMapping {
    CellAxis x, y;
    int w, h;  // the picture's effective size
    double dpr;

    int logical(int device) const { return static_cast<int>(std::floor((device + 0.5) / dpr)); }
    int firstDevice(int logicalPixel) const {
        return static_cast<int>(std::ceil(logicalPixel * dpr - 0.5));
    }
    // The cell of the view's pixel under device pixel x (or y), as
    // CellAxis::cellAt finds it; stretched, pixel d lies in column c exactly
    // when trunc(w*c/192) <= d < trunc(w*(c+1)/192), i.e. c = ((d+1)*192 - 1) / w.
    int column(int device) const {
        return x.cellAt(x.origin + std::clamp(logical(device) - x.origin, 0, w - 1));
    }
    int row(int device) const {
        return y.cellAt(y.origin + std::clamp(logical(device) - y.origin, 0, h - 1));
    }
};

// The device columns of each cell column, as runs: column c covers
// [start[c], start[c + 1]). Found from the block edges and then settled with
// the per-pixel mapping itself, so the runs are that mapping exactly.
struct ColumnRuns {
    std::array<int, kGridWidth + 1> start;
};

ColumnRuns columnRuns(const CellMapping& m, int x0, int x1) {
    ColumnRuns runs;
    runs.start[0] = x0;
    runs.start[kGridWidth] = x1;
    for (int c = 1; c < kGridWidth; ++c) {
        int x = std::clamp(m.firstDevice(m.x.edge(c)), runs.start[c - 1], x1);
        while (x > runs.start[c - 1] && m.column(x - 1) >= c) --x;
        while (x < x1 && m.column(x) < c) ++x;
        runs.start[c] = x;
    }
    return runs;
}

void fillRect(QImage& frame, const PixelBuffer& pixels, const CellMapping& m,
              const ColumnRuns& runs, const QRect& r) {
    const int xa = r.left();
    const int xb = r.right() + 1;
    int previousRow = -1;
    const std::uint32_t* previousLine = nullptr;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const int row = m.row(y);
        auto* line = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
        if (row == previousRow) {
            std::memcpy(line + xa, previousLine + xa, sizeof(std::uint32_t) * (xb - xa));
        } else {
            const std::uint32_t* cells = pixels.data() + static_cast<std::ptrdiff_t>(row) * kGridWidth;
            // The first run that reaches xa.
            int c = static_cast<int>(std::upper_bound(runs.start.begin(), runs.start.end() - 1, xa) -
                                     runs.start.begin()) - 1;
            for (int x = xa; x < xb; ++c) {
                const int end = std::min(runs.start[c + 1], xb);
                std::fill(line + x, line + end, 0xFF000000u | cells[c]);
                x = end;
            }
        }
        previousRow = row;
        previousLine = line;
    }
}

}  // namespace

void stretchCells(QImage& frame, const PixelBuffer& pixels, const ViewGeometry& view,
                  const QRegion* within) {
    const CellMapping m{view.columns(), view.rows(), view.effectiveWidth(), view.effectiveHeight(),
                        frame.devicePixelRatio()};
    const int left = m.x.origin;
    const int top = m.y.origin;
    const QRect picture = QRect(QPoint(std::max(m.firstDevice(left), 0), std::max(m.firstDevice(top), 0)),
                                QPoint(std::min(m.firstDevice(left + m.w), frame.width()) - 1,
                                       std::min(m.firstDevice(top + m.h), frame.height()) - 1));
    if (picture.isEmpty()) return;
    const ColumnRuns runs = columnRuns(m, picture.left(), picture.right() + 1);
    if (within == nullptr) {
        fillRect(frame, pixels, m, runs, picture);
        return;
    }
    for (const QRect& r : *within) {
        const QRect part = r & picture;
        if (!part.isEmpty()) fillRect(frame, pixels, m, runs, part);
    }
}

QRect fieldViewBounds(const ViewGeometry& view) {
    const Rect& f = view.fieldRect;
    // The frame band, and the listener's marker centred on the view's edge.
    const int grow = std::max(2, kListenerMarkerRadius + 1);
    return fromLTRB(f.left, f.top, std::max(f.right, f.left + 1), std::max(f.bottom, f.top + 1))
        .adjusted(-grow, -grow, grow, grow);
}

QRect markerBounds(int cx, int cy, int r) { return fromLTRB(cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1); }

void paintFieldView(QPainter& painter, QImage& frame, const PixelBuffer& pixels,
                    const Scene& scene, const ViewGeometry& view,
                    const std::optional<Rect>& dragOutline, const QRegion* within,
                    const std::function<void()>& beneathMarkers) {
    const Rect& f = view.fieldRect;
    const Rect p = view.pictureRect();
    const int w = view.effectiveWidth();
    const int h = view.effectiveHeight();
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (view.squareCells) {
        // The margins beside or above and below the picture, and the band
        // the stretched picture's frame would take.
        const QRect margins = fromLTRB(f.left - 2, f.top - 2, f.right + 2, f.bottom + 2);
        if (margins.isValid()) painter.fillRect(margins, QColor(kLetterboxColour));
    }

    // The image covers the inside, so a 2-pixel band of this fill stays visible.
    const QRect band = fromLTRB(p.left - 2, p.top - 2, p.right + 2, p.bottom + 2);
    if (band.isValid()) painter.fillRect(band, QColor(kFrameColour));

    stretchCells(frame, pixels, view, within);

    // Guide lines, each without its end point. They split the view into 10 x 8
    // parts and ignore cell boundaries; the last ones fall on the frame band.
    const QColor grid(kGridColour);
    for (int i = 0; i <= 10; ++i) {
        const int x = p.left + i * w / 10;
        if (p.bottom > p.top) painter.fillRect(QRect(x, p.top, 1, p.bottom - p.top), grid);
    }
    for (int j = 0; j <= 8; ++j) {
        const int y = p.top + j * h / 8;
        if (p.right > p.left) painter.fillRect(QRect(p.left, y, p.right - p.left, 1), grid);
    }

    if (beneathMarkers) beneathMarkers();

    for (const SoundSource& s : scene.sources) {
        int cx = 0, cy = 0;
        view.markerCentre(s.x, s.y, cx, cy);
        drawMarker(painter, cx, cy, kSourceMarkerRadius, kSourceColour);
    }
    // After the sources, so the listener lies on top.
    if (scene.listener.present) {
        int cx = 0, cy = 0;
        view.markerCentre(scene.listener.x, scene.listener.y, cx, cy);
        drawMarker(painter, cx, cy, kListenerMarkerRadius, kListenerColour);
    }

    if (dragOutline) {
        const Rect& r = *dragOutline;
        painter.setPen(QPen(QColor(kDragColour), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    }
}

}  // namespace varn
