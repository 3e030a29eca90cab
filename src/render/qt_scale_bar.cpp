/*
 * Turns a view, fonts and a cell size in metres into pixel rectangles, then reports or paints
 * them. Each of the two boxes has its own layOut overload, and both its bounds function and its
 * paint function go through it, so the area reported and the area inked come from the same
 * numbers. A layout that finds no room comes back with shown false, which gives empty bounds and a
 * paint that does nothing. Nothing is kept between calls.
 */
#include "render/qt_scale_bar.hpp"

#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "render/qt_frame.hpp"
#include "render/qt_palette.hpp"
#include "render/qt_rect.hpp"

namespace varn {

namespace {

constexpr int kOutside = 10;  // from the picture's edges, as the colour bar keeps
constexpr int kPadding = 6;   // inside the backing
constexpr int kLabelGap = 6;  // from the bar's right end to its label
constexpr int kBarThickness = 3;
constexpr int kEndTick = 4;   // how far the end ticks stand above the bar
constexpr int kStackGap = 4;  // between the readout's backing and the bar's
constexpr int kShortestBar = 60;
constexpr int kLongestBar = 160;

// A cell can cover a fraction of a pixel count, so the ratio is taken in double: 3 pixels per 2
// cells is 1.5, where integer division would give 1. Only the column axis is read, as the bar lies
// horizontally.
double pixelsPerCell(const ViewGeometry& view) {
    const CellAxis columns = view.columns();
    return static_cast<double>(columns.pixels) / static_cast<double>(columns.perCells);
}

// Three significant digits without trailing zeros: 0.5 gives "0.5 m" and 10 gives "10 m".
QString metresText(double metres) { return QString::number(metres, 'g', 3) + QStringLiteral(" m"); }

// The rectangles and the label's position are meaningful only when shown is true; the label may
// already be filled when the box turned out not to fit.
struct BarLayout {
    bool shown = false;
    QRect box;   // the backing
    QRect bar;   // the bar itself, without its end ticks
    int labelX = 0;
    int labelY = 0;
    QString label;
};

// Both boxes share the picture's lower-left corner; the readout stands on
// the bar's backing, whose height does not depend on its length.
int barBoxHeight(const QFontMetrics& metrics) { return metrics.height() + 2 * kPadding; }

// The margin is asked for on both sides, so a box 200 wide needs a picture at least 220 wide.
bool pictureHolds(const Rect& p, int width, int height) {
    return p.right - p.left >= width + 2 * kOutside && p.bottom - p.top >= height + 2 * kOutside;
}

BarLayout layOut(const ViewGeometry& view, const LabFonts& fonts, const ScaleBar& bar) {
    BarLayout l;
    const int length = scaleBarPixels(view, bar);
    // Zero covers both an unusable cell size and a zoom at which no round length fits.
    if (length <= 0) return l;
    const QFontMetrics metrics(fonts.smallFont);
    l.label = metresText(scaleBarMetres(view, bar));
    // A bar of 100 pixels with a label of 30 makes 12 + 100 + 6 + 30 = 148.
    const int width = 2 * kPadding + length + kLabelGap + metrics.horizontalAdvance(l.label);
    const int height = barBoxHeight(metrics);
    const Rect p = view.pictureRect();
    if (!pictureHolds(p, width, height)) return l;
    l.box = fromLTRB(p.left + kOutside, p.bottom - kOutside - height, p.left + kOutside + width,
                     p.bottom - kOutside);
    const int x0 = l.box.left() + kPadding;
    const int y0 = l.box.top() + kPadding;
    // The bar on the label's baseline, so the two read as one line.
    const int barTop = y0 + metrics.ascent() - kBarThickness + 1;
    // With an ascent of 11 the bar fills rows y0 + 9 to y0 + 11.
    l.bar = QRect(x0, barTop, length, kBarThickness);
    l.labelX = x0 + length + kLabelGap;
    l.labelY = y0;
    l.shown = true;
    return l;
}

struct ReadoutLayout {
    bool shown = false;
    QRect box;
    QString text;
};

ReadoutLayout layOut(const ViewGeometry& view, const LabFonts& fonts, const PointerReadout& readout) {
    ReadoutLayout l;
    const QFontMetrics metrics(fonts.smallFont);
    l.text = pointerReadoutText(readout);
    const int width = 2 * kPadding + metrics.horizontalAdvance(l.text);
    const int height = metrics.height() + 2 * kPadding;
    const Rect p = view.pictureRect();
    // The bar's box is counted in even when no bar is shown, so the readout never shifts as the
    // bar comes and goes. With a font height of 14 the stack is 26 + 4 + 26 = 56 rows, and the
    // picture needs 76.
    const int stacked = barBoxHeight(metrics) + kStackGap + height;
    if (!pictureHolds(p, width, stacked)) return l;
    const int bottom = p.bottom - kOutside - barBoxHeight(metrics) - kStackGap;
    l.box = fromLTRB(p.left + kOutside, bottom - height, p.left + kOutside + width, bottom);
    l.shown = true;
    return l;
}

// The second fill is one pixel smaller on each side, which leaves the first showing as a frame.
void paintBacking(QPainter& painter, const QRect& box) {
    painter.fillRect(box, QColor(kColourBarEdgeColour));
    painter.fillRect(box.adjusted(1, 1, -1, -1), QColor(kColourBarBackColour));
}

// A text's character cell and its ink, with room for antialiasing at any pixel ratio.
QRect textInk(const QFontMetrics& metrics, int x, int y, const QString& text) {
    const QRect cell(x, y, metrics.horizontalAdvance(text), metrics.height());
    const QRect ink = metrics.boundingRect(text).translated(x, y + metrics.ascent());
    return (cell | ink).adjusted(-2, -2, 2, 2);
}

}  // namespace

double scaleBarMetres(const ViewGeometry& view, const ScaleBar& bar) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(bar.metresPerCell > 0.0) || !std::isfinite(bar.metresPerCell)) return 0.0;
    const double pixelsPerMetre = pixelsPerCell(view) / bar.metresPerCell;
    // The order is the preference, not the size. At 200 pixels per metre, 1 m is 200 and 2 m is
    // 400, both too long, so 0.5 m at 100 pixels is taken.
    for (const double metres : {1.0, 2.0, 0.5, 5.0, 0.2, 10.0, 0.1}) {
        const double pixels = metres * pixelsPerMetre;
        if (pixels >= kShortestBar && pixels <= kLongestBar) return metres;
    }
    return 0.0;
}

int scaleBarPixels(const ViewGeometry& view, const ScaleBar& bar) {
    const double metres = scaleBarMetres(view, bar);
    if (metres <= 0.0) return 0;
    // A positive length implies that metresPerCell passed the check in scaleBarMetres, so the
    // division is by a positive finite number.
    return static_cast<int>(std::lround(metres / bar.metresPerCell * pixelsPerCell(view)));
}

QString pointerReadoutText(const PointerReadout& readout) {
    // Half a cell is added to reach the centre: cell 10 at 0.1 m per cell reads 1.05.
    const double x = (readout.cell.x + 0.5) * readout.metresPerCell;
    const double y = (readout.cell.y + 0.5) * readout.metresPerCell;
    return QStringLiteral("x %1 m, y %2 m").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2);
}

QRect scaleBarBounds(const ViewGeometry& view, const LabFonts& fonts, const ScaleBar& bar) {
    const BarLayout l = layOut(view, fonts, bar);
    if (!l.shown) return {};
    // The label's ink can reach past its advance width, so the text's rectangle is joined to the
    // backing's instead of being taken as inside it.
    return l.box.adjusted(-2, -2, 2, 2) | textInk(QFontMetrics(fonts.smallFont), l.labelX, l.labelY, l.label);
}

QRect pointerReadoutBounds(const ViewGeometry& view, const LabFonts& fonts,
                           const PointerReadout& readout) {
    const ReadoutLayout l = layOut(view, fonts, readout);
    if (!l.shown) return {};
    return l.box.adjusted(-2, -2, 2, 2) |
           textInk(QFontMetrics(fonts.smallFont), l.box.left() + kPadding, l.box.top() + kPadding, l.text);
}

void paintScaleBar(QPainter& painter, const ViewGeometry& view, const LabFonts& fonts,
                   const ScaleBar& bar) {
    const BarLayout l = layOut(view, fonts, bar);
    if (!l.shown) return;
    // Keeps the edges of the filled rectangles sharp; the painter is left with this setting
    // afterwards.
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintBacking(painter, l.box);
    const QColor ink(kColourBarTextColour);
    painter.fillRect(l.bar, ink);
    // End ticks one pixel wide at the bar's first and last pixel, so the
    // length reads between their outer edges.
    painter.fillRect(QRect(l.bar.left(), l.bar.top() - kEndTick, 1, kEndTick), ink);
    // QRect's right() is the last pixel inside: a bar of 100 pixels starting at 20 has its ticks
    // at 20 and 119.
    painter.fillRect(QRect(l.bar.right(), l.bar.top() - kEndTick, 1, kEndTick), ink);
    drawTextAt(painter, l.labelX, l.labelY, fonts.smallFont, kColourBarTextColour, l.label);
}

void paintPointerReadout(QPainter& painter, const ViewGeometry& view, const LabFonts& fonts,
                         const PointerReadout& readout) {
    const ReadoutLayout l = layOut(view, fonts, readout);
    if (!l.shown) return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintBacking(painter, l.box);
    drawTextAt(painter, l.box.left() + kPadding, l.box.top() + kPadding, fonts.smallFont,
               kColourBarTextColour, l.text);
}

}  // namespace varn
