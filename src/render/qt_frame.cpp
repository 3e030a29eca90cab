#include "render/qt_frame.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "audio/audio_engine.hpp"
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

// The field view's flags, MUTED and PAUSED, start this far left of its right edge.
constexpr int kFlagColumn = 120;

}  // namespace

LabFonts makeLabFonts() {
    LabFonts fonts;
    fonts.titleFont = fontWithCellHeight(22, QFont::DemiBold);  // 600
    fonts.labelFont = fontWithCellHeight(16, QFont::Medium);    // 500
    fonts.smallFont = fontWithCellHeight(14, QFont::Normal);    // 400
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

void paintSidebar(QPainter& painter, const QRect& client, const LabFonts& fonts,
                  const std::optional<Rect>& hoveredControlRect) {
    const int H = client.height();
    if (H - 36 > 0) painter.fillRect(QRect(0, 0, 248, H - 36), QColor(kPanelColour));
    // Full height; the status line later covers its lowest 36 pixels.
    if (H > 0) painter.fillRect(QRect(247, 0, 1, H), QColor(kSeparatorColour));

    for (const SidebarText& t : kSidebarTexts) {
        drawTextAt(painter, 14, t.y, fonts.*(t.font), t.colour,
                   QString::fromUtf16(t.text));
    }

    if (hoveredControlRect) {
        // The control paints over its own rectangle, leaving a 3-pixel band.
        const Rect& r = *hoveredControlRect;
        painter.fillRect(fromLTRB(r.left - 3, r.top - 3, r.right + 3, r.bottom + 3),
                         QColor(kHoverColour));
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
    painter.fillRect(fromLTRB(W - 136, y0 + 12, W - 16, y0 + 22), QColor(kMeterBackColour));
    if (percent >= 1) {
        // Threshold 85: 85 percent is still the quiet colour, 86 the loud one.
        const QRgb colour = percent <= 85 ? kMeterColour : kMeterLoudColour;
        painter.fillRect(fromLTRB(W - 136, y0 + 12, W - 136 + percent * 120 / 100, y0 + 22),
                         QColor(colour));
    }
}

void paintFrame(QImage& frame, const Scene& scene, const PixelBuffer& pixels,
                const AudioEngine& audio, const FrameContext& context) {
    // In logical pixels: at a device pixel ratio above 1 the painter scales
    // and the text and lines get the finer pixels.
    const QRect client(QPoint(0, 0), frame.deviceIndependentSize().toSize());
    if (client.isEmpty()) return;
    // Each read once per frame; they are the audio thread's, so no lock.
    const bool audioReady = audio.audioReady.load();
    const bool muted = audio.muted.load();
    const double peakLevel = audio.peakLevel.load();

    QPainter painter(&frame);
    painter.fillRect(client, QColor(kBackgroundColour));
    paintSidebar(painter, client, context.fonts, context.hoveredControl);
    // Shown whole or not at all: in a window too short for it (a small
    // screen) the status line would cut it off.
    if (context.scope && kScopeArea.bottom <= client.height() - kStatusLineHeight)
        paintScope(painter, context.fonts, *context.scope);
    paintFieldView(painter, frame, pixels, scene, context.view, context.dragOutline);

    if (context.tooltipAt) {
        const int mx = context.tooltipAt->x;
        const int my = context.tooltipAt->y;
        // Not confined to the view: near the right edge it runs past it.
        painter.fillRect(fromLTRB(mx + 14, my + 14, mx + 310, my + 44), QColor(kTooltipBoxColour));
        drawTextAt(painter, mx + 22, my + 20, context.fonts.smallFont, kTooltipTextColour,
                   QStringLiteral("Right-click: edit wall in real time"));
    }

    const Rect& f = context.view.fieldRect;
    if (!audioReady) {
        drawTextAt(painter, f.left + 12, f.top + 12, context.fonts.labelFont, kInitialisingColour,
                   QStringLiteral("Initializing audio..."));
    } else if (muted) {
        drawTextAt(painter, f.right - kFlagColumn, f.top + 12, context.fonts.smallFont,
                   kMutedColour, QStringLiteral("MUTED"));
    }
    if (context.paused) {
        // The line under MUTED's, whether or not MUTED shows, so neither
        // moves when the other comes or goes.
        const int lineHeight = QFontMetrics(context.fonts.smallFont).height();
        drawTextAt(painter, f.right - kFlagColumn, f.top + 12 + lineHeight + 4,
                   context.fonts.smallFont, kPausedColour, QStringLiteral("PAUSED"));
    }

    paintStatusLine(painter, client, context.fonts, statusValues(scene, peakLevel));
}

}  // namespace varn
