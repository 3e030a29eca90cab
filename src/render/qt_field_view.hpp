#pragma once
// The field view: the pixel buffer stretched into fieldRect inside its frame,
// the guide grid, the source and listener markers and the pending rectangle.

#include <cstdint>

#include <QRgb>

#include "app/interaction_state.hpp"
#include "render/field_geometry.hpp"
#include "sim/field_buffers.hpp"

class QImage;
class QPainter;

namespace varn {

struct Lab;

// Colours are written as the window system's 0x00BBGGRR values they come from.
constexpr QRgb fromColorRef(std::uint32_t colorRef) {
    return qRgb(static_cast<int>(colorRef & 0xFFu), static_cast<int>((colorRef >> 8) & 0xFFu),
                static_cast<int>((colorRef >> 16) & 0xFFu));
}

inline constexpr QRgb kFrameColour = fromColorRef(0x6E5242);     // 66, 82, 110
inline constexpr QRgb kGridColour = fromColorRef(0x442A22);      // 34, 42, 68
inline constexpr QRgb kSourceColour = fromColorRef(0x5CD4FF);    // 255, 212, 92
inline constexpr QRgb kListenerColour = fromColorRef(0xAEF55F);  // 95, 245, 174
inline constexpr QRgb kDragColour = fromColorRef(0xFFF0E6);      // 230, 240, 255

// Stretches the 192 x 116 pixel buffer onto `dest` (effective size) of an
// RGB32 `frame`, each cell a solid block exactly as ViewGeometry::cellBlock
// maps it, reading the buffer in place. Clipped to the frame.
void stretchCells(QImage& frame, const PixelBuffer& pixels, const ViewGeometry& view);

// Draws the view into `frame` through `painter`, which is active on it.
// The caller holds SceneLock (sources, listener, drag state, pixel buffer).
void paintFieldView(QPainter& painter, QImage& frame, const Lab& lab, const ViewGeometry& view,
                    const DragState& drag, ToolKind tool);

}  // namespace varn
