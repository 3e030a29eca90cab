/*
 * Paints the scope from back to front: the panel, the texts if wanted, then for both channels a
 * box, a centre line, the trace and a level bar. The loop that draws a trace also gathers the peak
 * its level bar shows, so one pass over the samples serves both. The two bounds functions split
 * the same layout into the part that follows the samples and the part that holds text, so a caller
 * can repaint them separately.
 */
#include "render/qt_scope.hpp"

#include <algorithm>
#include <cstdlib>

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include "render/qt_frame.hpp"
#include "render/qt_rect.hpp"

namespace varn {

namespace {

constexpr int kFullScale = 32767;
// A full-scale sample reaches one row inside the trace's box.
constexpr int kTraceReach = kScopeTraceHeight / 2 - 1;

// Rows grow downwards, so a positive sample is subtracted. With a reach of 23 rows, 32767 lands 23
// above the centre, while the division truncates toward zero and leaves samples within 1424 of
// zero on the centre row.
int rowOf(const Rect& area, int channel, int sample) {
    return scopeCentreRow(channel, area) - sample * kTraceReach / kFullScale;
}

void paintTrace(QPainter& painter, const ScopeView& scope, const Rect& area, int channel) {
    const int left = scopeTraceLeft(area);
    const int top = scopeTraceTop(channel, area);
    painter.fillRect(QRect(left, top, kScopeTraceWidth, kScopeTraceHeight),
                     QColor(kMeterBackColour));
    painter.fillRect(QRect(left, scopeCentreRow(channel, area), kScopeTraceWidth, 1),
                     QColor(kSeparatorColour));

    // Two samples make a frame; an odd one at the end is ignored.
    const auto frames = static_cast<int>(scope.samples.size() / 2);
    const bool flat = scope.state != ScopeState::Playing || frames == 0;
    int peak = 0;
    for (int column = 0; column < kScopeTraceWidth; ++column) {
        int low = scopeCentreRow(channel, area);
        int high = low;
        if (!flat) {
            // Each column spans its share of the frames plus the last frame of
            // the column before, so that a steep edge stays one connected line.
            const int first = std::max(0, column * frames / kScopeTraceWidth - 1);
            // At least one frame is read even when there are fewer frames than columns. With 1000
            // frames over 200 columns, column 3 would read frames 14 to 19; the last column ends
            // exactly at the frame count.
            const int end = std::max(first + 1, (column + 1) * frames / kScopeTraceWidth);
            low = rowOf(area, channel, scope.samples[2 * first + channel]);
            high = low;
            for (int f = first; f < end; ++f) {
                const int sample = scope.samples[2 * static_cast<std::size_t>(f) + channel];
                const int row = rowOf(area, channel, sample);
                low = std::min(low, row);
                high = std::max(high, row);
                // The magnitude of -32768 is 32768, one above full scale, so it is capped to keep
                // the percentage at 100 or less.
                peak = std::max(peak, std::min(kFullScale, std::abs(sample)));
            }
        }
        // The smaller row is the upper one; adding 1 keeps a flat column one pixel high.
        painter.fillRect(QRect(left + column, low, 1, high - low + 1),
                         QColor(kListenerColour));
    }

    // The peak of the 20 ms in percent, coloured like the status line's meter.
    const int levelTop = scopeLevelTop(channel, area);
    painter.fillRect(QRect(left, levelTop, kScopeTraceWidth, kScopeLevelHeight),
                     QColor(kMeterBackColour));
    const int percent = peak * 100 / kFullScale;
    // Peaks below 328 come to 0 percent and leave the bar empty.
    if (percent >= 1) {
        const QRgb colour = percent <= 85 ? kMeterColour : kMeterLoudColour;
        painter.fillRect(QRect(left, levelTop, percent * kScopeTraceWidth / 100,
                               kScopeLevelHeight),
                         QColor(colour));
    }
}

}  // namespace

QRect scopeTraceBounds(const Rect& area) {
    // One rectangle, gaps included: Qt paints through a clip of several
    // rectangles line by line, and hands large ones to its worker threads.
    return fromLTRB(scopeTraceLeft(area), scopeTraceTop(0, area), area.right,
                    scopeLevelTop(1, area) + kScopeLevelHeight);
}

QRegion scopeTextBounds(const Rect& a) {
    // The letters' strip begins where the title's band ends and stops at the traces' left edge, so
    // no trace pixel is in the region.
    return QRegion(fromLTRB(a.left - 2, a.top - 2, a.right + 2, scopeTraceTop(0, a))) +
           fromLTRB(a.left - 2, scopeTraceTop(0, a), scopeTraceLeft(a), a.bottom + 2);
}

void paintScope(QPainter& painter, const LabFonts& fonts, const ScopeView& scope, const Rect& a,
                bool texts) {
    // The fill covers the texts' places too, so a paint without texts must be clipped or it erases
    // them.
    painter.fillRect(toQRect(a), QColor(kPanelColour));
    if (texts) {
        drawTextAt(painter, a.left, a.top, fonts.labelFont, kGroupLabelColour,
                   QStringLiteral("Listener scope"));
        const QString word = QString::fromUtf8(scopeStateWord(scope.state));
        if (!word.isEmpty()) {
            // The width is measured first because the word is set flush with the right edge.
            const int width = QFontMetrics(fonts.smallFont).horizontalAdvance(word);
            drawTextAt(painter, a.right - width, a.top + 2, fonts.smallFont, kMutedColour, word);
        }
    }
    for (int channel = 0; channel < 2; ++channel) {
        if (texts) {
            drawTextAt(painter, a.left, scopeTraceTop(channel, a) + 16, fonts.smallFont,
                       kSubtitleColour, channel == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        }
        paintTrace(painter, scope, a, channel);
    }
}

}  // namespace varn
