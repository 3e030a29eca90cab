#include "render/qt_colour_bar.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QStringList>

#include "render/qt_frame.hpp"
#include "render/qt_palette.hpp"
#include "render/qt_rect.hpp"

namespace varn {

namespace {

constexpr int kStripWidth = 12;
constexpr int kStripGap = 2;      // between the pressure bar's warm and cool strips
constexpr int kTickLength = 4;
constexpr int kLabelGap = 3;      // from a tick to its label
constexpr int kPadding = 8;       // inside the backing
constexpr int kOutside = 10;      // from the picture's frame or the field's edge
constexpr int kLongestBar = 280;

struct Text {
    int x = 0;
    int y = 0;  // the character cell's top
    QString text;
    QRgb colour = kColourBarTextColour;
};

struct BarLayout {
    bool shown = false;
    bool backing = false;
    QRect box;    // the backing, or the space the bar's parts take in the margin
    QRect strip;  // every strip together, without the edge around them
    int strips = 1;
    double floorDb = 0.0;
    double ceilingDb = 0.0;
    std::vector<int> tickY;
    std::vector<Text> texts;  // title, tick labels, signs, reference lines
};

QString tickText(int db) { return QString::number(db); }

// The row of the strip a level falls on: the ceiling on the top row, the
// floor on the bottom one.
int rowOf(double db, const QRect& strip, double floorDb, double ceilingDb) {
    const double f = (db - floorDb) / (ceilingDb - floorDb);
    return strip.bottom() - static_cast<int>(std::lround(f * (strip.height() - 1)));
}

BarLayout layOut(const ViewGeometry& view, const LabFonts& fonts, const ColourBar& bar) {
    BarLayout l;
    // A range the ticks can count (NaN fails every comparison).
    if (!(bar.floorDb >= -1000.0 && bar.ceilingDb <= 1000.0 && bar.ceilingDb > bar.floorDb)) return l;
    const QFontMetrics metrics(fonts.smallFont);
    const int lineHeight = metrics.height();
    const Rect f = view.fieldRect;
    const Rect p = view.pictureRect();
    if (f.right <= f.left || p.bottom <= p.top) return l;

    std::vector<int> ticks;
    for (int db = static_cast<int>(std::ceil(bar.floorDb / 10.0)) * 10; db <= bar.ceilingDb; db += 10) {
        ticks.push_back(db);
    }
    int labelWidth = 0;
    for (int db : ticks) labelWidth = std::max(labelWidth, metrics.horizontalAdvance(tickText(db)));
    const QString title = QString::fromStdString(bar.title);
    l.strips = bar.ramp == ColourBarRamp::Pressure ? 2 : 1;
    const int stripsWidth = l.strips * kStripWidth + (l.strips - 1) * kStripGap;
    const int contentWidth =
        std::max(metrics.horizontalAdvance(title), stripsWidth + 1 + kTickLength + kLabelGap + labelWidth);

    // In the right margin when it holds the bar, else on a backing over the
    // picture's right edge.
    const int margin = f.right - p.right;
    l.backing = margin < contentWidth + 2 * kOutside;
    const int pad = l.backing ? kPadding : 0;

    // The reference on one line, split after its "; ", or not at all.
    const QString reference = QString::fromUtf8(kColourBarReference);
    const int available = l.backing ? std::max(contentWidth, (p.right - p.left) / 4) : margin - 2 * kOutside;
    QStringList referenceLines;
    if (metrics.horizontalAdvance(reference) <= available) {
        referenceLines = {reference};
    } else if (const int cut = reference.indexOf(QStringLiteral("; ")); cut >= 0) {
        const QString first = reference.left(cut + 1);
        const QString second = reference.mid(cut + 2);
        if (std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second)) <= available)
            referenceLines = {first, second};
    }

    // Top to bottom: the title, half a line for the top label, the strip,
    // the signs under the pressure strips (or half a line for the bottom
    // label), then the reference.
    const int above = lineHeight + 4 + lineHeight / 2;
    const int below = l.strips == 2 ? 2 + lineHeight : lineHeight / 2 + 1;
    // Below the field's flags, whichever of them may show.
    const int flagsBottom = (fieldFlagsBounds(view, fonts, {false, false, true}) |
                             fieldFlagsBounds(view, fonts, {true, true, true}))
                                .boundingRect()
                                .bottom();
    const int top = std::max(p.top + kOutside, flagsBottom + 1 + kOutside);
    const int room = (p.bottom - kOutside) - top - 2 * pad - above - below;
    const int wanted = std::min(kLongestBar, std::max((p.bottom - p.top) / 2, 7 * lineHeight));
    const auto referenceHeight = [&] {
        return referenceLines.isEmpty() ? 0 : 4 + lineHeight * static_cast<int>(referenceLines.size());
    };
    int stripHeight = std::min(wanted, room - referenceHeight());
    if (stripHeight < 3 * lineHeight) {
        // A short view: the strip before the reference.
        referenceLines.clear();
        stripHeight = std::min(wanted, room);
    }
    if (stripHeight < 3 * lineHeight) return l;

    int width = contentWidth;
    for (const QString& line : referenceLines) width = std::max(width, metrics.horizontalAdvance(line));
    const int height = above + stripHeight + below + referenceHeight();

    const int boxRight = l.backing ? f.right - kOutside : p.right + kOutside + width;
    const int boxBottom = p.bottom - kOutside;
    l.box = fromLTRB(boxRight - width - 2 * pad, boxBottom - height - 2 * pad, boxRight, boxBottom);

    const int x0 = l.box.left() + pad;
    const int y0 = l.box.top() + pad;
    l.texts.push_back({x0, y0, title, kGroupLabelColour});
    l.strip = QRect(x0 + 1, y0 + above, stripsWidth, stripHeight);
    l.floorDb = bar.floorDb;
    l.ceilingDb = bar.ceilingDb;

    // Every tick, and a label on as many as the height keeps apart.
    const int labelX = l.strip.right() + 2 + kTickLength + kLabelGap;
    const double spacing = (stripHeight - 1) * 10.0 / (bar.ceilingDb - bar.floorDb);
    const int every = std::max(1, static_cast<int>(std::ceil(lineHeight / spacing)));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const int y = rowOf(ticks[i], l.strip, bar.floorDb, bar.ceilingDb);
        l.tickY.push_back(y);
        // Counted from the top, so the loudest label always shows.
        if ((ticks.size() - 1 - i) % static_cast<std::size_t>(every) == 0)
            l.texts.push_back({labelX, y - lineHeight / 2, tickText(ticks[i])});
    }
    if (l.strips == 2) {
        const int signY = l.strip.bottom() + 2 + 1;
        const QString plus = QStringLiteral("+");
        const QString minus = QString(QChar(0x2212));
        l.texts.push_back({l.strip.left() + (kStripWidth - metrics.horizontalAdvance(plus)) / 2, signY, plus});
        l.texts.push_back({l.strip.left() + kStripWidth + kStripGap +
                               (kStripWidth - metrics.horizontalAdvance(minus)) / 2,
                           signY, minus});
    }
    int lineY = l.strip.bottom() + 1 + below + 4;
    for (const QString& line : referenceLines) {
        l.texts.push_back({x0, lineY, line, kSubtitleColour});
        lineY += lineHeight;
    }
    l.shown = true;
    return l;
}

// The character cell of a text and its ink, with room for the antialiasing
// at any pixel ratio.
QRect textInk(const QFontMetrics& metrics, const Text& t) {
    const QRect cell(t.x, t.y, metrics.horizontalAdvance(t.text), metrics.height());
    const QRect ink = metrics.boundingRect(t.text).translated(t.x, t.y + metrics.ascent());
    return (cell | ink).adjusted(-2, -2, 2, 2);
}

std::uint32_t stripColour(const ColourBar& bar, int strip, double db) {
    if (bar.ramp == ColourBarRamp::Level) return levelColour(db);
    return pressureColour(db, strip == 1);
}

}  // namespace

QRect colourBarBounds(const ViewGeometry& view, const LabFonts& fonts, const ColourBar& bar) {
    const BarLayout l = layOut(view, fonts, bar);
    if (!l.shown) return {};
    const QFontMetrics metrics(fonts.smallFont);
    QRect bounds = l.box.adjusted(-2, -2, 2, 2);
    for (const Text& t : l.texts) bounds |= textInk(metrics, t);
    return bounds;
}

void paintColourBar(QPainter& painter, const ViewGeometry& view, const LabFonts& fonts,
                    const ColourBar& bar) {
    const BarLayout l = layOut(view, fonts, bar);
    if (!l.shown) return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (l.backing) {
        painter.fillRect(l.box, QColor(kColourBarEdgeColour));
        painter.fillRect(l.box.adjusted(1, 1, -1, -1), QColor(kColourBarBackColour));
    }

    // One row of each strip at a time, the ceiling at the top; a 1-pixel
    // edge so the black end shows against a dark ground.
    for (int s = 0; s < l.strips; ++s) {
        const QRect strip(l.strip.left() + s * (kStripWidth + kStripGap), l.strip.top(), kStripWidth,
                          l.strip.height());
        painter.fillRect(strip.adjusted(-1, -1, 1, 1), QColor(kColourBarEdgeColour));
        const int last = strip.height() - 1;
        for (int r = 0; r <= last; ++r) {
            const double db = l.floorDb + (l.ceilingDb - l.floorDb) * (last - r) / std::max(last, 1);
            painter.fillRect(QRect(strip.left(), strip.top() + r, kStripWidth, 1),
                             QColor(opaque(stripColour(bar, s, db))));
        }
    }
    for (int y : l.tickY) {
        painter.fillRect(QRect(l.strip.right() + 2, y, kTickLength, 1), QColor(kColourBarTextColour));
    }

    for (const Text& t : l.texts) drawTextAt(painter, t.x, t.y, fonts.smallFont, t.colour, t.text);
}

}  // namespace varn
