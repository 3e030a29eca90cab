#include "render/qt_frame.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>

#include "render/qt_colour_bar.hpp"
#include "render/qt_rect.hpp"
#include "render/qt_scope.hpp"
#include "scene/scene.hpp"

namespace varn {

namespace {

// The heights are character-cell heights (ascent + descent): each font gets
// the largest pixel size whose cell still fits, so the layout holds whatever
// the face's proportions.
QFont fontWithCellHeight(int cellHeight, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferFullHinting);
    int pixelSize = cellHeight;
    font.setPixelSize(pixelSize);
    while (pixelSize > 1 && QFontMetrics(font).height() > cellHeight) {
        font.setPixelSize(--pixelSize);
    }
    return font;
}

struct SidebarText {
    const char16_t* text;
    int y;
    QFont LabFonts::*font;
    QRgb colour;
};

// All at x = 14. "Freq / Amp / Thick" and "Scenes" name the groups above
// them: the controls stand too close together for a label in between.
constexpr SidebarText kSidebarTexts[] = {
    {u"VARN Acoustic Lab", 12, &LabFonts::titleFont, kTitleColour},
    {u"2D wave sandbox \u00B7 real-time audio", 38, &LabFonts::smallFont, kSubtitleColour},
    {u"Tool", 72, &LabFonts::labelFont, kGroupLabelColour},
    {u"Material", 132, &LabFonts::labelFont, kGroupLabelColour},
    {u"Source", 192, &LabFonts::labelFont, kGroupLabelColour},
    {u"Freq / Amp / Thick", 300, &LabFonts::labelFont, kGroupLabelColour},
    {u"Atmosphere", 352, &LabFonts::labelFont, kGroupLabelColour},
    {u"Volume", 472, &LabFonts::labelFont, kGroupLabelColour},
    {u"Scenes", 614, &LabFonts::labelFont, kGroupLabelColour},
};
constexpr int kSidebarTextX = 14;

// The field view's flags, MUTED and PAUSED, start this far left of its right edge.
constexpr int kFlagColumn = 120;

// The character cell of `text` drawn by drawTextAt at (x, y) and its ink,
// with a margin for the antialiasing at any pixel ratio.
QRect textBounds(const QFont& font, int x, int y, const QString& text) {
    const QFontMetrics metrics(font);
    const QRect cell(x, y, metrics.horizontalAdvance(text), metrics.height());
    const QRect ink = metrics.boundingRect(text).translated(x, y + metrics.ascent());
    return (cell | ink).adjusted(-2, -2, 2, 2);
}

struct FieldFlag {
    int x;
    int y;
    const QFont* font;
    QRgb colour;
    QString text;
};

// The flags the field view shows, at most two.
int fieldFlags(const ViewGeometry& view, const LabFonts& fonts, FieldFlagState state,
               FieldFlag (&flags)[2]) {
    const Rect& f = view.fieldRect;
    int n = 0;
    if (!state.audioReady) {
        flags[n++] = {f.left + 12, f.top + 12, &fonts.labelFont, kInitialisingColour,
                      QStringLiteral("Initializing audio...")};
    } else if (state.muted) {
        flags[n++] = {f.right - kFlagColumn, f.top + 12, &fonts.smallFont, kMutedColour,
                      QStringLiteral("MUTED")};
    }
    if (state.paused) {
        // The line under MUTED's, whether or not MUTED shows, so neither
        // moves when the other comes or goes.
        const int lineHeight = QFontMetrics(fonts.smallFont).height();
        flags[n++] = {f.right - kFlagColumn, f.top + 12 + lineHeight + 4, &fonts.smallFont,
                      kPausedColour, QStringLiteral("PAUSED")};
    }
    return n;
}

// Which layers a paint reaches: all of them, or those that ink a device
// pixel of `device`.
struct PaintArea {
    const QRegion* device;
    qreal dpr;
    bool touches(const QRect& client) const {
        return device == nullptr || device->intersects(devicePixels(client, dpr));
    }
};

void paintSidebar(QPainter& painter, const QRect& client, const LabFonts& fonts,
                  const std::optional<Rect>& hoveredControlRect, const PaintArea& area) {
    const int H = client.height();
    if (H - 36 > 0) painter.fillRect(QRect(0, 0, kSidebarWidth, H - 36), QColor(kPanelColour));
    // Full height; the status line later covers its lowest 36 pixels.
    if (H > 0) painter.fillRect(QRect(kSidebarWidth - 1, 0, 1, H), QColor(kSeparatorColour));

    for (std::size_t i = 0; i < std::size(kSidebarTexts); ++i) {
        const SidebarText& t = kSidebarTexts[i];
        if (!area.touches(fonts.sidebarTextBounds[i])) continue;
        drawTextAt(painter, kSidebarTextX, t.y, fonts.*(t.font), t.colour,
                   QString::fromUtf16(t.text));
    }

    if (hoveredControlRect) {
        // The control paints over its own rectangle, leaving a 3-pixel band.
        painter.fillRect(hoverBandBounds(*hoveredControlRect), QColor(kHoverColour));
    }
}

void paintStatusLine(QPainter& painter, const QRect& client, const LabFonts& fonts,
                     const StatusValues& values) {
    const int W = client.width();
    const int H = client.height();
    const int y0 = H - kStatusLineHeight;
    painter.fillRect(fromLTRB(0, y0, W, H), QColor(kStatusBackColour));
    painter.fillRect(QRect(0, y0, W, 1), QColor(kStatusEdgeColour));

    drawTextAt(painter, 14, y0 + 10, fonts.smallFont, kStatusTextColour,
               QString::fromStdString(statusText(values)));

    const int percent = peakPercent(values.peakLevel);
    painter.fillRect(statusMeterBounds(client), QColor(kMeterBackColour));
    if (percent >= 1) {
        // Threshold 85: 85 percent is still the quiet colour, 86 the loud one.
        const QRgb colour = percent <= 85 ? kMeterColour : kMeterLoudColour;
        painter.fillRect(fromLTRB(W - 136, y0 + 12, W - 136 + percent * 120 / 100, y0 + 22),
                         QColor(colour));
    }
}

// The device pixels wholly inside a client rectangle: whatever rounding the
// painter uses, a fill of the rectangle covers them.
QRect deviceInterior(const QRect& client, qreal dpr) {
    const auto up = [dpr](int v) { return static_cast<int>(std::ceil(v * dpr)); };
    const auto down = [dpr](int v) { return static_cast<int>(std::floor(v * dpr)); };
    return QRect(QPoint(up(client.left()), up(client.top())),
                 QPoint(down(client.right() + 1) - 1, down(client.bottom() + 1) - 1));
}

// paintFrame's layers in order, each skipped where it cannot reach `area`.
void paintLayers(QImage& frame, const FrameInputs& inputs, const PaintArea& area) {
    // In logical pixels: at a device pixel ratio above 1 the painter scales
    // and the text and lines get the finer pixels.
    const QRect client(QPoint(0, 0), frame.deviceIndependentSize().toSize());
    if (client.isEmpty()) return;
    const FrameContext& context = inputs.context;
    const std::optional<Rect> scope = scopeShownAt(context);

    // The scope fills its whole area over what lies beneath, so the layers
    // before it need painting only outside: a paint of the scope alone,
    // which every tick of a still picture is, skips them.
    QRegion outsideScope;
    PaintArea beneath = area;
    if (scope && area.device != nullptr) {
        outsideScope = *area.device - deviceInterior(toQRect(*scope), area.dpr);
        beneath.device = &outsideScope;
    }

    QPainter painter(&frame);
    if (beneath.device == nullptr || !beneath.device->isEmpty()) {
        painter.fillRect(client, QColor(kBackgroundColour));
        paintSidebar(painter, client, context.fonts, context.hoveredControl, beneath);
    }
    if (scope && area.touches(toQRect(*scope).adjusted(-2, -2, 2, 2))) {
        // The texts overlap none of the traces, which new samples change alone.
        const bool texts = area.device == nullptr ||
                           area.device->intersects(devicePixels(scopeTextBounds(*scope), area.dpr));
        paintScope(painter, context.fonts, *context.scope, *scope, texts);
    }
    if (area.touches(fieldViewBounds(context.view))) {
        // The bench's marks lie within the view's bounds, so they are drawn
        // whenever a paint reaches them.
        const auto bench = [&] {
            if (!context.benchMarks.empty()) paintBenchMarks(painter, context.view, context.fonts, context.benchMarks);
        };
        paintFieldView(painter, frame, inputs.pixels, inputs.scene, context.view,
                       context.dragOutline, area.device, bench);
    }
    if (context.dragLine && area.touches(dragLineBounds(*context.dragLine))) {
        const Segment& line = *context.dragLine;
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(kDragColour), 1, Qt::DotLine));
        painter.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
    }
    // Over the picture and its markers where it lies on them.
    if (context.colourBar &&
        area.touches(colourBarBounds(context.view, context.fonts, *context.colourBar))) {
        paintColourBar(painter, context.view, context.fonts, *context.colourBar);
    }
    if (context.scaleBar &&
        area.touches(scaleBarBounds(context.view, context.fonts, *context.scaleBar))) {
        paintScaleBar(painter, context.view, context.fonts, *context.scaleBar);
    }
    if (context.pointerReadout &&
        area.touches(pointerReadoutBounds(context.view, context.fonts, *context.pointerReadout))) {
        paintPointerReadout(painter, context.view, context.fonts, *context.pointerReadout);
    }

    if (context.tooltipAt && area.touches(tooltipBounds(*context.tooltipAt))) {
        const int mx = context.tooltipAt->x;
        const int my = context.tooltipAt->y;
        // Not confined to the view: near the right edge it runs past it.
        painter.fillRect(fromLTRB(mx + 14, my + 14, mx + 310, my + 44), QColor(kTooltipBoxColour));
        drawTextAt(painter, mx + 22, my + 20, context.fonts.smallFont, kTooltipTextColour,
                   QStringLiteral("Right-click: edit wall in real time"));
    }

    FieldFlag flags[2];
    const int flagCount = fieldFlags(context.view, context.fonts, fieldFlagState(inputs), flags);
    for (int i = 0; i < flagCount; ++i) {
        const FieldFlag& flag = flags[i];
        if (area.device != nullptr && !area.touches(textBounds(*flag.font, flag.x, flag.y, flag.text)))
            continue;
        drawTextAt(painter, flag.x, flag.y, *flag.font, flag.colour, flag.text);
    }

    if (area.touches(statusTextBounds(client) | statusMeterBounds(client)))
        paintStatusLine(painter, client, context.fonts, inputs.status);
}

}  // namespace

LabFonts makeLabFonts() {
    LabFonts fonts;
    fonts.titleFont = fontWithCellHeight(22, QFont::DemiBold);  // 600
    fonts.labelFont = fontWithCellHeight(16, QFont::Medium);    // 500
    fonts.smallFont = fontWithCellHeight(14, QFont::Normal);    // 400
    for (const SidebarText& t : kSidebarTexts) {
        fonts.sidebarTextBounds.push_back(
            textBounds(fonts.*(t.font), kSidebarTextX, t.y, QString::fromUtf16(t.text)));
    }
    return fonts;
}

int sidebarTextsBottom(const LabFonts& fonts) {
    int bottom = 0;
    for (const SidebarText& t : kSidebarTexts) {
        bottom = std::max(bottom, t.y + QFontMetrics(fonts.*(t.font)).height());
    }
    return bottom;
}

void drawTextAt(QPainter& painter, int x, int y, const QFont& font, QRgb colour,
                const QString& text) {
    painter.setFont(font);
    painter.setPen(QColor(colour));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

QRect devicePixels(const QRect& client, qreal dpr) {
    if (client.isEmpty()) return {};
    const auto down = [dpr](int v) { return static_cast<int>(std::floor(v * dpr)); };
    const auto up = [dpr](int v) { return static_cast<int>(std::ceil(v * dpr)); };
    return QRect(QPoint(down(client.left()), down(client.top())),
                 QPoint(up(client.right() + 1) - 1, up(client.bottom() + 1) - 1));
}

QRegion devicePixels(const QRegion& client, qreal dpr) {
    if (dpr == 1.0) return client;
    QRegion device;
    for (const QRect& r : client) device += devicePixels(r, dpr);
    return device;
}

QRect hoverBandBounds(const Rect& r) {
    return fromLTRB(r.left - 3, r.top - 3, r.right + 3, r.bottom + 3);
}

QRect tooltipBounds(Point pointer) {
    // The box; the text lies inside it.
    return fromLTRB(pointer.x + 14, pointer.y + 14, pointer.x + 310, pointer.y + 44);
}

QRect dragOutlineBounds(const Rect& r) {
    return fromLTRB(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
}

QRect dragLineBounds(const Segment& line) {
    return fromLTRB(std::min(line.from.x, line.to.x) - 1, std::min(line.from.y, line.to.y) - 1,
                    std::max(line.from.x, line.to.x) + 2, std::max(line.from.y, line.to.y) + 2);
}

FieldFlagState fieldFlagState(const FrameInputs& inputs) {
    return {inputs.audioReady, inputs.muted, inputs.context.paused};
}

QRegion fieldFlagsBounds(const ViewGeometry& view, const LabFonts& fonts, FieldFlagState state) {
    FieldFlag flags[2];
    const int n = fieldFlags(view, fonts, state, flags);
    QRegion bounds;
    for (int i = 0; i < n; ++i) bounds += textBounds(*flags[i].font, flags[i].x, flags[i].y, flags[i].text);
    return bounds;
}

int widestStatusTextWidth(const LabFonts& fonts) {
    // Three-digit counts, the coldest temperature and a full meter.
    StatusValues values;
    values.sourceCount = 999;
    values.temperatureC = -20.0;
    values.humidity = 1.0;
    values.peakLevel = 1.0;
    return QFontMetrics(fonts.smallFont).horizontalAdvance(QString::fromStdString(statusText(values)));
}

QRect statusTextBounds(const QRect& client) {
    // The band left of the meter's column: the text never reaches it (the
    // window's minimum width sees to that).
    return fromLTRB(0, client.height() - kStatusLineHeight, client.width() - 136, client.height());
}

QRect statusMeterBounds(const QRect& client) {
    const int y0 = client.height() - kStatusLineHeight;
    return fromLTRB(client.width() - 136, y0 + 12, client.width() - 16, y0 + 22);
}

std::optional<Rect> scopeShownAt(const FrameContext& context) {
    if (!context.scope) return std::nullopt;
    return context.view.scopeRect;
}

void paintFrame(QImage& frame, const FrameInputs& inputs) {
    paintLayers(frame, inputs, PaintArea{nullptr, frame.devicePixelRatio()});
}

void paintFrameArea(QImage& frame, const FrameInputs& inputs, const QRegion& area) {
    const qreal dpr = frame.devicePixelRatio();
    const QRegion device = devicePixels(area, dpr) & frame.rect();
    if (device.isEmpty()) return;
    // The system clip is in device pixels, unlike the painter's own clip, so
    // the painter's layers and the picture written past it cover the same pixels.
    frame.bits();  // our own copy of the pixels: the engine belongs to it
    QPaintEngine* engine = frame.paintEngine();
    engine->setSystemClip(device);
    paintLayers(frame, inputs, PaintArea{&device, dpr});
    engine->setSystemClip(QRegion());
}

}  // namespace varn
