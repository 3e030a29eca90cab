#pragma once
// One whole frame of the main window's client area, composed off-screen:
// background, sidebar (with the listener scope), field view, tooltip, audio
// overlay and status line.

#include <optional>
#include <vector>

#include <QFont>
#include <QRect>
#include <QRegion>

#include "render/acoustic_colours.hpp"
#include "render/qt_bench_marks.hpp"
#include "render/field_geometry.hpp"
#include "render/qt_field_view.hpp"
#include "render/qt_palette.hpp"
#include "render/qt_scale_bar.hpp"
#include "render/scope_view.hpp"
#include "render/status_text.hpp"

class QImage;
class QPainter;

namespace varn {

struct Scene;

// The three fonts of the window; labelFont is also every control's font.
struct LabFonts {
    QFont titleFont;
    QFont labelFont;
    QFont smallFont;
    // Where each of the sidebar's texts may ink, found once with the fonts.
    std::vector<QRect> sidebarTextBounds;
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
    std::optional<ColourBar> colourBar = std::nullopt;  // the acoustic view's colour bar, painted only when given
    // A wall line being dragged, dotted from cell centre to cell centre (client pixels).
    std::optional<Segment> dragLine = std::nullopt;
    // The acoustic view's scale bar and the pointer's position in metres, each painted only when given.
    std::optional<ScaleBar> scaleBar = std::nullopt;
    std::optional<PointerReadout> pointerReadout = std::nullopt;
    // The lab bench's probes and measuring line, over everything in the field.
    BenchMarks benchMarks = {};
};

// Everything a frame shows, read at one moment: the caller has read the audio thread's values once.
struct FrameInputs {
    const Scene& scene;
    const PixelBuffer& pixels;
    const FrameContext& context;
    bool audioReady = false;
    bool muted = false;
    StatusValues status;  // what the status line shows
};

// Composes the whole client area into `frame` (RGB32; its device-independent
// size is the client size, its device pixel ratio the screen's).
void paintFrame(QImage& frame, const FrameInputs& inputs);

// Repaints only the device pixels that `area` (client pixels) touches, each
// exactly as paintFrame paints it; the layers that touch none are skipped.
void paintFrameArea(QImage& frame, const FrameInputs& inputs, const QRegion& area);

// The device pixels a client rectangle touches at `dpr`: its edges rounded
// outwards, so they hold whatever the painter draws inside the rectangle.
QRect devicePixels(const QRect& client, qreal dpr);
QRegion devicePixels(const QRegion& client, qreal dpr);

// The client pixels each part of the frame may ink.
QRect hoverBandBounds(const Rect& control);
QRect tooltipBounds(Point pointer);
QRect dragOutlineBounds(const Rect& outline);
QRect dragLineBounds(const Segment& line);
// The field view's flags, "Initializing audio...", MUTED and PAUSED,
// whichever these values show.
struct FieldFlagState {
    bool audioReady = false;
    bool muted = false;
    bool paused = false;
    friend bool operator==(const FieldFlagState&, const FieldFlagState&) = default;
};
FieldFlagState fieldFlagState(const FrameInputs& inputs);
QRegion fieldFlagsBounds(const ViewGeometry& view, const LabFonts& fonts, FieldFlagState state);
// The widest the status text can be in these fonts, which the window's
// minimum width leaves room for.
int widestStatusTextWidth(const LabFonts& fonts);
// The status line but its meter, and the meter.
QRect statusTextBounds(const QRect& client);
QRect statusMeterBounds(const QRect& client);
// Where the listener scope is painted: the view's place for it, when the
// frame has a scope and the window holds it whole.
std::optional<Rect> scopeShownAt(const FrameContext& context);

// The lowest pixel row the sidebar's painted texts reach, exclusive.
int sidebarTextsBottom(const LabFonts& fonts);

// Text with its character cell's top-left corner at (x, y), transparent background.
void drawTextAt(QPainter& painter, int x, int y, const QFont& font, QRgb colour,
                const QString& text);

}  // namespace varn
