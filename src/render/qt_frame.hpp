#pragma once
// One whole frame of the main window's client area, composed off-screen:
// background, sidebar (with the listener scope), field view, tooltip, audio
// overlay and status line.

#include <optional>

#include <QFont>
#include <QRect>

#include "render/field_geometry.hpp"
#include "render/qt_field_view.hpp"
#include "render/qt_palette.hpp"
#include "render/scope_view.hpp"
#include "render/status_text.hpp"

class QImage;
class QPainter;

namespace varn {

struct Scene;
struct AudioEngine;

// The three fonts of the window; labelFont is also every control's font.
struct LabFonts {
    QFont titleFont;
    QFont labelFont;
    QFont smallFont;
};

// Built in the order title, label, small. Needs a QGuiApplication.
LabFonts makeLabFonts();

// What a frame shows besides the scene, its picture and the audio values.
struct FrameContext {
    const ViewGeometry& view;
    const LabFonts& fonts;
    std::optional<Rect> hoveredControl;  // the hovered sidebar control's rectangle
    std::optional<Rect> dragOutline;     // see paintFieldView
    std::optional<Point> tooltipAt;      // the pointer, while the wall tooltip shows
    bool paused = false;                 // the field held still: "PAUSED" in the view
    std::optional<ScopeView> scope;      // the listener scope, painted only when given
};

// Composes the whole client area into `frame` (RGB32; its device-independent
// size is the client size, its device pixel ratio the screen's). The caller
// holds SceneLock (scene and picture).
void paintFrame(QImage& frame, const Scene& scene, const PixelBuffer& pixels,
                const AudioEngine& audio, const FrameContext& context);

// Both take the client rectangle (0, 0, W, H).
void paintSidebar(QPainter& painter, const QRect& client, const LabFonts& fonts,
                  const std::optional<Rect>& hoveredControlRect);
void paintStatusLine(QPainter& painter, const QRect& client, const LabFonts& fonts,
                     const StatusValues& values);

// The lowest pixel row the sidebar's painted texts reach, exclusive.
int sidebarTextsBottom(const LabFonts& fonts);

// Text with its character cell's top-left corner at (x, y), transparent background.
void drawTextAt(QPainter& painter, int x, int y, const QFont& font, QRgb colour,
                const QString& text);

}  // namespace varn
