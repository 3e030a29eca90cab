#pragma once
// One whole frame of the main window's client area, composed off-screen:
// background, sidebar, field view, tooltip, audio overlay and status line.

#include <functional>
#include <optional>

#include <QFont>
#include <QRect>

#include "app/interaction_state.hpp"
#include "app/status_text.hpp"
#include "render/field_geometry.hpp"
#include "render/qt_field_view.hpp"

class QImage;
class QPainter;

namespace varn {

struct Lab;
struct AudioEngine;

inline constexpr QRgb kBackgroundColour = fromColorRef(0x1C100C);     // 12, 16, 28
inline constexpr QRgb kPanelColour = fromColorRef(0x241610);          // 16, 22, 36
inline constexpr QRgb kSeparatorColour = fromColorRef(0x604434);      // 52, 68, 96
inline constexpr QRgb kTitleColour = fromColorRef(0xFFF4EC);          // 236, 244, 255
inline constexpr QRgb kSubtitleColour = fromColorRef(0xC6A894);       // 148, 168, 198
inline constexpr QRgb kGroupLabelColour = fromColorRef(0xE4CEBE);     // 190, 206, 228
inline constexpr QRgb kHoverColour = fromColorRef(0x5C3A26);          // 38, 58, 92
inline constexpr QRgb kTooltipBoxColour = fromColorRef(0x3A2216);     // 22, 34, 58
inline constexpr QRgb kTooltipTextColour = fromColorRef(0xFFF6EC);    // 236, 246, 255
inline constexpr QRgb kInitialisingColour = fromColorRef(0x78B4FF);   // 255, 180, 120
inline constexpr QRgb kMutedColour = fromColorRef(0x78C8FF);          // 255, 200, 120
inline constexpr QRgb kStatusBackColour = fromColorRef(0x180E0A);     // 10, 14, 24
inline constexpr QRgb kStatusEdgeColour = fromColorRef(0x583E30);     // 48, 62, 88
inline constexpr QRgb kStatusTextColour = fromColorRef(0xDCC2B0);     // 176, 194, 220
inline constexpr QRgb kMeterBackColour = fromColorRef(0x34241C);      // 28, 36, 52
inline constexpr QRgb kMeterColour = fromColorRef(0x96D25C);          // 92, 210, 150
inline constexpr QRgb kMeterLoudColour = fromColorRef(0x5A78FF);      // 255, 120, 90

// The three fonts of the window; labelFont is also every control's font.
struct LabFonts {
    QFont titleFont;
    QFont labelFont;
    QFont smallFont;
};

// Built in the order title, label, small. Needs a QGuiApplication.
LabFonts makeLabFonts();

// What a frame reads besides the Lab and the audio values.
struct FrameContext {
    const ViewGeometry& view;
    const InteractionState& interaction;
    const LabFonts& fonts;
    ToolKind tool = ToolKind::WallRectangle;  // the tool picker at this paint
    // The client rectangle of a sidebar control (a ControlId); asked only
    // while one is hovered.
    std::function<std::optional<Rect>(int controlId)> controlRect;
};

// Composes the whole client area into `frame` (its size is the client size;
// RGB32). Takes lab.sceneLock while it reads the scene and the interaction state.
void paintFrame(QImage& frame, Lab& lab, const AudioEngine& audio, const FrameContext& context);

// Both take the client rectangle (0, 0, W, H).
void paintSidebar(QPainter& painter, const QRect& client, const LabFonts& fonts,
                  const std::optional<Rect>& hoveredControlRect);
void paintStatusLine(QPainter& painter, const QRect& client, const LabFonts& fonts,
                     const StatusValues& values);

// Text with its character cell's top-left corner at (x, y), transparent background.
void drawTextAt(QPainter& painter, int x, int y, const QFont& font, QRgb colour,
                const QString& text);

}  // namespace varn
