#include "render/qt_field_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QImage>
#include <QPainter>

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

}  // namespace

void stretchCells(QImage& frame, const PixelBuffer& pixels, const ViewGeometry& view) {
    const int left = view.fieldRect.left;
    const int top = view.fieldRect.top;
    const int w = view.effectiveWidth();
    const int h = view.effectiveHeight();
    // The view is in logical pixels; the frame may have more device pixels.
    // A device pixel takes the logical pixel under its centre, so a cell stays
    // one solid block at any ratio, and at 1 the two are the same pixel.
    const double dpr = frame.devicePixelRatio();
    const auto logical = [dpr](int device) {
        return static_cast<int>(std::floor((device + 0.5) / dpr));
    };
    const auto firstDevice = [dpr](int logicalPixel) {
        return static_cast<int>(std::ceil(logicalPixel * dpr - 0.5));
    };
    const int x0 = std::max(firstDevice(left), 0);
    const int x1 = std::min(firstDevice(left + w), frame.width());
    const int y0 = std::max(firstDevice(top), 0);
    const int y1 = std::min(firstDevice(top + h), frame.height());
    if (x0 >= x1 || y0 >= y1) return;

    // Pixel d of the view lies in column c exactly when
    // trunc(w*c/192) <= d < trunc(w*(c+1)/192), i.e. c = ((d+1)*192 - 1) / w.
    std::vector<int> column(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        const long long d = std::clamp(logical(x) - left, 0, w - 1);
        column[static_cast<std::size_t>(x - x0)] =
            static_cast<int>(((d + 1) * kGridWidth - 1) / w);
    }
    int previousRow = -1;
    const std::uint32_t* previousLine = nullptr;
    for (int y = y0; y < y1; ++y) {
        const long long d = std::clamp(logical(y) - top, 0, h - 1);
        const int row = static_cast<int>(((d + 1) * kGridHeight - 1) / h);
        auto* line = reinterpret_cast<std::uint32_t*>(frame.scanLine(y)) + x0;
        if (row == previousRow) {
            std::memcpy(line, previousLine, sizeof(std::uint32_t) * column.size());
        } else {
            const std::uint32_t* cells = pixels.data() + static_cast<std::ptrdiff_t>(row) * kGridWidth;
            for (std::size_t i = 0; i < column.size(); ++i) {
                line[i] = 0xFF000000u | cells[column[i]];
            }
        }
        previousRow = row;
        previousLine = line;
    }
}

void paintFieldView(QPainter& painter, QImage& frame, const PixelBuffer& pixels,
                    const Scene& scene, const ViewGeometry& view,
                    const std::optional<Rect>& dragOutline) {
    const Rect& f = view.fieldRect;
    const int w = view.effectiveWidth();
    const int h = view.effectiveHeight();
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The image covers the inside, so a 2-pixel band of this fill stays visible.
    const QRect band = fromLTRB(f.left - 2, f.top - 2, f.right + 2, f.bottom + 2);
    if (band.isValid()) painter.fillRect(band, QColor(kFrameColour));

    stretchCells(frame, pixels, view);

    // Guide lines, each without its end point. They split the view into 10 x 8
    // parts and ignore cell boundaries; the last ones fall on the frame band.
    const QColor grid(kGridColour);
    for (int i = 0; i <= 10; ++i) {
        const int x = f.left + i * w / 10;
        if (f.bottom > f.top) painter.fillRect(QRect(x, f.top, 1, f.bottom - f.top), grid);
    }
    for (int j = 0; j <= 8; ++j) {
        const int y = f.top + j * h / 8;
        if (f.right > f.left) painter.fillRect(QRect(f.left, y, f.right - f.left, 1), grid);
    }

    for (const SoundSource& s : scene.sources) {
        int cx = 0, cy = 0;
        view.markerCentre(s.x, s.y, cx, cy);
        drawMarker(painter, cx, cy, 7, kSourceColour);
    }
    // After the sources, so the listener lies on top.
    if (scene.listener.present) {
        int cx = 0, cy = 0;
        view.markerCentre(scene.listener.x, scene.listener.y, cx, cy);
        drawMarker(painter, cx, cy, 8, kListenerColour);
    }

    if (dragOutline) {
        const Rect& r = *dragOutline;
        painter.setPen(QPen(QColor(kDragColour), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    }
}

}  // namespace varn
