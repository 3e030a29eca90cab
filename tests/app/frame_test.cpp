// The composed frame, checked pixel by pixel at a client size of 1264 x 821
// (the listener scope also at the smaller sizes it must fit).

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/controls.hpp"
#include "app/interaction_state.hpp"
#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"
#include "app/window_fit.hpp"
#include "support/frame_now.hpp"
#include "support/qt_test_app.hpp"
#include "render/field_geometry.hpp"
#include "audio/scope_handover.hpp"
#include "render/qt_frame.hpp"
#include "render/qt_field_view.hpp"
#include "render/qt_rect.hpp"
#include "render/qt_scope.hpp"
#include "render/status_text.hpp"
#include "scene/presets.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

constexpr int W = 1264;
constexpr int H = 821;

QRgb rgb(QRgb p) { return p & 0xFFFFFFu; }

struct FrameFixture : ::testing::Test {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine& audio = session->audio;
    ViewGeometry view;
    InteractionState interaction;
    LabFonts fonts = makeLabFonts();
    ToolKind tool = ToolKind::WallRectangle;
    std::optional<Rect> hoveredRect;
    bool paused = false;
    std::optional<ScopeView> scope;
    QImage frame{W, H, QImage::Format_RGB32};

    FrameFixture() {
        view.resize(W, H);
        audio.audioReady = true;
    }

    const QImage& compose() {
        const PointerOverlays overlays = pointerOverlays(interaction, tool, view);
        const std::optional<Rect> hovered =
            interaction.hoveredControl != 0 ? hoveredRect : std::nullopt;
        FrameContext context{view, fonts, hovered, overlays.dragOutline, overlays.tooltipAt,
                             paused, scope};
        context.dragLine = overlays.dragLine;
        testing::paintFrameNow(frame, lab->scene, session->picture.pixels, audio, context);
        return frame;
    }
    // The client pixel (x, y): at a pixel ratio above 1, the device pixel at
    // its centre, which lies wholly inside it and so shows a fill of it exactly.
    QRgb at(int x, int y) const {
        const qreal dpr = frame.devicePixelRatio();
        return rgb(frame.pixel(static_cast<int>((x + 0.5) * dpr), static_cast<int>((y + 0.5) * dpr)));
    }

    // Pixels of exactly `colour` inside the rectangle.
    int count(QRect r, QRgb colour) const {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += at(x, y) == rgb(colour);
        return n;
    }
};

// Every cell gets its own colour: red = column, green = row, blue = 0x55.
void paintCellPattern(FieldPicture& picture) {
    for (int y = 0; y < kGridHeight; ++y)
        for (int x = 0; x < kGridWidth; ++x)
            picture.pixels[cellIndex(x, y)] = static_cast<std::uint32_t>(x << 16 | y << 8 | 0x55);
}
QRgb cellColour(int x, int y) { return static_cast<QRgb>(x << 16 | y << 8 | 0x55); }

constexpr int kVerticalLines[] = {264, 362, 460, 559, 657, 756, 854, 952, 1051, 1149, 1248};
constexpr int kHorizontalLines[] = {16, 110, 205, 299, 394, 489, 583, 678, 773};
bool onGridLine(int x, int y) {
    for (int v : kVerticalLines) if (x == v) return true;
    for (int h : kHorizontalLines) if (y == h) return true;
    return false;
}

using Frame = FrameFixture;

TEST_F(Frame, ImageFillsEachCellBlockWithItsCellColour) {
    paintCellPattern(session->picture);
    compose();
    // Blocks of (0, 0): x 264..268, y 16..21; of (191, 115): x 1242..1247, y 766..772.
    EXPECT_EQ(at(265, 17), cellColour(0, 0));
    EXPECT_EQ(at(268, 21), cellColour(0, 0));
    EXPECT_EQ(at(269, 21), cellColour(1, 0));
    EXPECT_EQ(at(268, 22), cellColour(0, 1));
    EXPECT_EQ(at(1242, 766), cellColour(191, 115));
    EXPECT_EQ(at(1247, 772), cellColour(191, 115));
    EXPECT_EQ(at(1241, 766), cellColour(190, 115));
    EXPECT_EQ(at(1242, 765), cellColour(191, 114));
    // Everywhere off the guide lines, the pixel shows the cell whose block holds it.
    for (int cy = 0; cy < kGridHeight; ++cy) {
        for (int cx = 0; cx < kGridWidth; ++cx) {
            const Rect b = view.cellBlock({cx, cy});
            for (int y = b.top; y < b.bottom; ++y) {
                for (int x = b.left; x < b.right; ++x) {
                    if (!onGridLine(x, y)) {
                        ASSERT_EQ(at(x, y), cellColour(cx, cy)) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST_F(Frame, FrameBandAndGridLinesWithoutTheirEndPoints) {
    loadScene(*session, clearScene);  // no markers; the image is black
    compose();
    const QRgb frameColour = rgb(kFrameColour);
    const QRgb grid = rgb(kGridColour);
    for (int x : kVerticalLines) {
        EXPECT_EQ(at(x, 50), grid) << x;
        EXPECT_EQ(at(x, 772), grid) << x;
        EXPECT_NE(at(x + 1, 50), grid) << x;
    }
    for (int y : kHorizontalLines) {
        EXPECT_EQ(at(300, y), grid) << y;
        EXPECT_EQ(at(1247, y), grid) << y;
        EXPECT_NE(at(300, y + 1), grid) << y;
    }
    // Both last lines stop one pixel short of their end: the corner is band.
    EXPECT_EQ(at(1248, 773), frameColour);
    // A 2-pixel band around the image, then the window background.
    for (QPoint p : {QPoint(262, 14), QPoint(263, 400), QPoint(1249, 400), QPoint(1249, 774),
                     QPoint(400, 774), QPoint(400, 15)})
        EXPECT_EQ(at(p.x(), p.y()), frameColour) << p.x() << "," << p.y();
    EXPECT_EQ(at(261, 400), rgb(kBackgroundColour));
    EXPECT_EQ(at(1250, 400), rgb(kBackgroundColour));
    EXPECT_EQ(at(400, 775), rgb(kBackgroundColour));
    EXPECT_EQ(at(400, 13), rgb(kBackgroundColour));
    EXPECT_EQ(at(300, 50), 0u);  // before the first tick the image is black
}

TEST_F(Frame, MarkersAtTheirCentresWithTheListenerOnTop) {
    loadScene(*session, clearScene);
    addSource(lab->scene.sources, 96, 58, 440, 0.5);
    addSource(lab->scene.sources, 191, 115, 440, 0.5);
    addSource(lab->scene.sources, 0, 0, 440, 0.5);
    addSource(lab->scene.sources, 30, 30, 440, 0.5);
    placeListener(lab->scene.listener, {30, 30});
    paintCellPattern(session->picture);  // no black under the markers
    compose();
    const QRgb source = rgb(kSourceColour);
    EXPECT_EQ(at(758, 397), source);
    EXPECT_EQ(at(1248 - 3, 773 - 3), source);
    EXPECT_EQ(at(264 + 3, 16 + 3), source);
    // A 14 x 14 circle from cx - 7 to cx + 6, outlined in black.
    EXPECT_EQ(at(758 - 7, 397), 0u);
    EXPECT_EQ(at(758 + 6, 397), 0u);
    EXPECT_EQ(at(758, 397 - 7), 0u);
    EXPECT_EQ(at(758, 397 + 6), 0u);
    EXPECT_EQ(at(758 - 6, 397), source);
    EXPECT_NE(at(758 - 8, 397), source);
    EXPECT_NE(at(758 + 7, 397), 0u);
    EXPECT_NE(at(758, 397 + 7), 0u);
    // The listener at (30, 30) covers the source there: 16 x 16, its own colour.
    int cx = 0, cy = 0;
    view.markerCentre(30, 30, cx, cy);
    EXPECT_EQ(at(cx, cy), rgb(kListenerColour));
    EXPECT_EQ(at(cx - 7, cy), rgb(kListenerColour));
    EXPECT_EQ(at(cx - 8, cy), 0u);
    EXPECT_EQ(at(cx + 7, cy), 0u);
}

TEST_F(Frame, DemoSceneBeforeTheFirstTickShowsMarkersOnABlackImage) {
    loadScene(*session, loadDemoScene);
    compose();
    int cx = 0, cy = 0;
    for (const SoundSource& s : lab->scene.sources) {
        view.markerCentre(s.x, s.y, cx, cy);
        EXPECT_EQ(at(cx, cy), rgb(kSourceColour));
    }
    view.markerCentre(144, 58, cx, cy);
    EXPECT_EQ(at(cx, cy), rgb(kListenerColour));
    EXPECT_EQ(at(300, 50), 0u);
    EXPECT_EQ(at(1000, 700), 0u);
}

// Drag colour pixels, as the bounding box that holds them all.
QRect dragOutline(const QImage& frame) {
    QRect box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (rgb(frame.pixel(x, y)) == rgb(kDragColour)) box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(Frame, RectangleDragOutlineEnclosesBothCornerBlocksInEitherOrder) {
    loadScene(*session, clearScene);
    interaction.drag = DragState{true, true, {10, 20}, {5, 30}};
    compose();
    const QImage forward = frame.copy();
    // (289, 146) to (320, 218), right and bottom exclusive: the outermost
    // pixels of the blocks of (5, 20) and (10, 30).
    EXPECT_EQ(dragOutline(forward), QRect(QPoint(289, 146), QPoint(319, 217)));
    EXPECT_EQ(at(289, 146), rgb(kDragColour));
    // Dotted along all four edges; the inside stays the image.
    for (QRect edge : {QRect(289, 146, 31, 1), QRect(289, 217, 31, 1), QRect(289, 146, 1, 72),
                       QRect(319, 146, 1, 72)}) {
        const int n = count(edge, kDragColour);
        const int length = edge.width() * edge.height();
        EXPECT_GT(n, length / 4) << edge.x() << "," << edge.y();
        EXPECT_LT(n, length) << edge.x() << "," << edge.y();
    }
    EXPECT_EQ(count(QRect(QPoint(290, 147), QPoint(318, 216)), kDragColour), 0);

    interaction.drag = DragState{true, true, {5, 30}, {10, 20}};
    compose();
    EXPECT_EQ(frame, forward);
}

// Dotted from the centre of the press cell to the centre of the cell under the
// pointer, and gone once the button is up.
TEST_F(Frame, WallLineDragShowsADottedLineBetweenTheCellCentres) {
    loadScene(*session, clearScene);
    tool = ToolKind::WallLine;
    interaction.drag = DragState{true, true, {5, 20}, {25, 30}};
    compose();
    auto centre = [&](CellCoord c) {
        const Rect r = view.cellBlock(c);
        return QPoint((r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2);
    };
    const QPoint from = centre({5, 20});
    const QPoint to = centre({25, 30});
    const QRect span(from, to);
    const QRect box = dragOutline(frame);
    EXPECT_TRUE(span.adjusted(-1, -1, 1, 1).contains(box)) << "nothing drawn off the line";
    EXPECT_EQ(at(from.x(), from.y()), rgb(kDragColour));
    EXPECT_GE(box.width(), span.width() - 2);
    EXPECT_GE(box.height(), span.height() - 2);
    // Dotted: some pixels of the line's length, not all.
    const int n = count(span, kDragColour);
    EXPECT_GT(n, span.width() / 4);
    EXPECT_LT(n, span.width());
    // Each lit pixel lies on the line, within a pixel.
    for (int y = span.top(); y <= span.bottom(); ++y) {
        for (int x = span.left(); x <= span.right(); ++x) {
            if (at(x, y) != rgb(kDragColour)) continue;
            const double t = double(x - from.x()) / (to.x() - from.x());
            EXPECT_NEAR(y, from.y() + t * (to.y() - from.y()), 1.0) << x << "," << y;
        }
    }

    interaction.drag = DragState{false, false, {5, 20}, {25, 30}};
    compose();
    EXPECT_TRUE(dragOutline(frame).isEmpty());
}

TEST_F(Frame, NoDragOutlineForOtherToolsOrAPressOutsideTheView) {
    loadScene(*session, clearScene);
    struct Case { DragState drag; ToolKind tool; };
    const Case cases[] = {
        {{true, true, {10, 20}, {5, 30}}, ToolKind::Eraser},
        {{true, true, {10, 20}, {5, 30}}, ToolKind::WallFreehand},
        {{true, false, {10, 20}, {5, 30}}, ToolKind::WallRectangle},
        {{false, false, {10, 20}, {5, 30}}, ToolKind::WallRectangle},
    };
    for (const Case& c : cases) {
        interaction.drag = c.drag;
        tool = c.tool;
        compose();
        EXPECT_TRUE(dragOutline(frame).isEmpty()) << static_cast<int>(c.tool);
    }
}

TEST_F(Frame, TooltipBoxRunsPastTheViewAndIsCutByTheWindow) {
    loadScene(*session, clearScene);
    compose();
    EXPECT_EQ(count(QRect(0, 0, W, H), kTooltipBoxColour), 0);

    interaction.hover.tooltipVisible = true;
    interaction.hover.pointerX = 1000;
    interaction.hover.pointerY = 500;
    compose();
    // (1014, 514) to (1310, 544), right and bottom exclusive, cut at x = 1263.
    EXPECT_EQ(at(1014, 514), rgb(kTooltipBoxColour));
    EXPECT_EQ(at(1263, 543), rgb(kTooltipBoxColour));
    EXPECT_NE(at(1013, 514), rgb(kTooltipBoxColour));
    EXPECT_NE(at(1014, 513), rgb(kTooltipBoxColour));
    EXPECT_NE(at(1014, 544), rgb(kTooltipBoxColour));
    // Its text starts at (1022, 520) and has pixels brighter than the box.
    int lit = 0;
    for (int y = 520; y < 540; ++y)
        for (int x = 1014; x < 1263; ++x) lit += qGreen(frame.pixel(x, y)) > 150;
    EXPECT_GT(lit, 50);
    for (int y = 514; y < 544; ++y)
        for (int x = 1014; x < 1022; ++x) ASSERT_EQ(at(x, y), rgb(kTooltipBoxColour));
}

TEST_F(Frame, AudioOverlayFollowsReadinessThenMute) {
    loadScene(*session, clearScene);
    const QRect initialising(264 + 12, 16 + 12, 220, 16);
    const QRect mutedArea(1248 - 120, 16 + 12, 110, 14);
    struct Case { bool ready, muted, initialisingShown, mutedShown; };
    const Case cases[] = {
        {false, false, true, false},
        {false, true, true, false},
        {true, false, false, false},
        {true, true, false, true},
    };
    for (const Case& c : cases) {
        audio.audioReady = c.ready;
        audio.muted = c.muted;
        compose();
        EXPECT_EQ(count(initialising, kInitialisingColour) > 0, c.initialisingShown)
            << c.ready << c.muted;
        EXPECT_EQ(count(mutedArea, kMutedColour) > 0, c.mutedShown) << c.ready << c.muted;
    }
}

// PAUSED and MUTED each change pixels of their own: none that the other
// touches, and shown together each looks as it does alone. The same holds
// for PAUSED beside "Initializing audio...".
TEST_F(Frame, PausedOverlayNeverTouchesTheAudioOverlay) {
    loadScene(*session, clearScene);
    const auto frameWith = [&](bool ready, bool muted, bool pausedNow) {
        audio.audioReady = ready;
        audio.muted = muted;
        paused = pausedNow;
        return compose().copy();
    };
    const auto changed = [](const QImage& a, const QImage& b) {
        std::vector<QPoint> points;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) points.emplace_back(x, y);
        return points;
    };
    const QImage running = frameWith(true, false, false);
    const QRect field(QPoint(264, 16), QPoint(1247, 772));
    for (bool ready : {true, false}) {
        SCOPED_TRACE(ready);
        const QImage base = frameWith(ready, false, false);
        // The audio overlay: MUTED when ready, "Initializing audio..." otherwise.
        const QImage audioFlag = ready ? frameWith(true, true, false) : base;
        const std::vector<QPoint> audioPixels = changed(ready ? base : running, audioFlag);
        const QImage pausedOnly = frameWith(ready, false, true);
        const std::vector<QPoint> pausedPixels = changed(base, pausedOnly);
        ASSERT_FALSE(audioPixels.empty());
        ASSERT_FALSE(pausedPixels.empty());

        QImage expected = ready ? audioFlag : base;
        int pausedColour = 0;
        for (QPoint p : pausedPixels) {
            EXPECT_TRUE(field.contains(p)) << p.x() << "," << p.y();
            EXPECT_EQ(std::count(audioPixels.begin(), audioPixels.end(), p), 0)
                << p.x() << "," << p.y();
            expected.setPixel(p, pausedOnly.pixel(p));
            pausedColour += rgb(pausedOnly.pixel(p)) == rgb(kPausedColour);
        }
        EXPECT_GT(pausedColour, 0);
        EXPECT_EQ(frameWith(ready, ready, true), expected);
    }
}

TEST_F(Frame, PeakMeterWidthAndColourThresholdAt85) {
    struct Case { double peak; int width; QRgb colour; };
    const Case cases[] = {
        {0.0099, 0, 0}, {0.01, 1, kMeterColour}, {0.855, 102, kMeterColour},
        {0.86, 103, kMeterLoudColour}, {1.5, 120, kMeterLoudColour}, {-0.2, 0, 0},
    };
    const int y0 = H - 36;
    for (const Case& c : cases) {
        audio.peakLevel = c.peak;
        compose();
        for (int y = y0 + 12; y < y0 + 22; ++y) {
            for (int x = W - 136; x < W - 16; ++x) {
                const QRgb expected = x < W - 136 + c.width ? c.colour : kMeterBackColour;
                ASSERT_EQ(at(x, y), rgb(expected)) << c.peak << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(at(W - 137, y0 + 15), rgb(kStatusBackColour));
        EXPECT_EQ(at(W - 16, y0 + 15), rgb(kStatusBackColour));
        EXPECT_EQ(at(W - 100, y0 + 11), rgb(kStatusBackColour));
        EXPECT_EQ(at(W - 100, y0 + 22), rgb(kStatusBackColour));
    }
}

// What the status line must look like: its text drawn alone on the background.
QImage statusReference(const LabFonts& fonts, const QString& text) {
    QImage reference(W, H, QImage::Format_RGB32);
    reference.fill(QColor(kStatusBackColour));
    QPainter painter(&reference);
    drawTextAt(painter, 14, H - 36 + 10, fonts.smallFont, kStatusTextColour, text);
    return reference;
}

TEST_F(Frame, StatusLineShowsTheDemoScenesValues) {
    loadScene(*session, loadDemoScene);
    lab->scene.atmosphere.temperatureC = 17.8;  // as the first tick sets it
    audio.peakLevel = 0.0;
    compose();
    const QString expected = QStringLiteral(
        "Sources: 2  |  Listener: on  |  c = 345.1 m/s  |  T = 18 C  |  Peak 0%  |  "
        "WASD = move  |  Right-click = edit");
    ASSERT_EQ(expected.size(), 109);
    const QImage reference = statusReference(fonts, expected);
    const int y0 = H - 36;
    EXPECT_EQ(at(0, y0), rgb(kStatusEdgeColour));
    EXPECT_EQ(at(W - 1, y0), rgb(kStatusEdgeColour));
    for (int y = y0 + 1; y < H; ++y)
        for (int x = 0; x < W - 140; ++x)
            ASSERT_EQ(at(x, y), rgb(reference.pixel(x, y))) << x << "," << y;

    loadScene(*session, clearScene);
    compose();
    const QImage cleared = statusReference(
        fonts, QStringLiteral("Sources: 0  |  Listener: off  |  c = 345.1 m/s  |  T = 18 C  |  "
                              "Peak 0%  |  WASD = move  |  Right-click = edit"));
    for (int y = y0 + 1; y < H; ++y)
        for (int x = 0; x < W - 140; ++x) ASSERT_EQ(at(x, y), rgb(cleared.pixel(x, y)));
}

TEST_F(Frame, SidebarPanelSeparatorAndWholeTexts) {
    compose();
    EXPECT_EQ(at(100, 700), rgb(kPanelColour));
    EXPECT_EQ(at(247, 0), rgb(kSeparatorColour));
    EXPECT_EQ(at(247, 784), rgb(kSeparatorColour));
    EXPECT_EQ(at(247, 790), rgb(kStatusBackColour));
    EXPECT_EQ(at(248, 400), rgb(kBackgroundColour));
    EXPECT_GT(count(QRect(14, 12, 230, 22), kTitleColour), 20);

    // The subtitle, middle dot and all, exactly as drawn alone on the panel.
    QImage reference(W, H, QImage::Format_RGB32);
    reference.fill(QColor(kPanelColour));
    QPainter painter(&reference);
    drawTextAt(painter, 14, 38, fonts.smallFont, kSubtitleColour,
               QStringLiteral("2D wave sandbox \u00B7 real-time audio"));
    painter.end();
    int drawnColumns = 0;
    for (int x = 0; x < 247; ++x) {
        bool ink = false;
        for (int y = 38; y < 52; ++y) {
            ASSERT_EQ(at(x, y), rgb(reference.pixel(x, y))) << x << "," << y;
            ink |= at(x, y) != rgb(kPanelColour);
        }
        drawnColumns += ink;
    }
    EXPECT_GT(drawnColumns, 150);
}

TEST_F(Frame, HoverBandSurroundsTheHoveredControlOnly) {
    compose();
    EXPECT_EQ(count(QRect(0, 0, 248, H), kHoverColour), 0);

    interaction.hoveredControl = kFreqSlider;
    hoveredRect = Rect{14, 212, 234, 236};
    compose();
    EXPECT_EQ(count(QRect(11, 209, 226, 30), kHoverColour), 226 * 30);
    EXPECT_NE(at(10, 220), rgb(kHoverColour));
    EXPECT_NE(at(237, 220), rgb(kHoverColour));
    EXPECT_NE(at(100, 208), rgb(kHoverColour));
    EXPECT_NE(at(100, 239), rgb(kHoverColour));
}

// 960 interleaved frames: left and right each from its own function of the frame.
template <typename Left, typename Right>
std::vector<std::int16_t> scopeSamples(Left left, Right right) {
    std::vector<std::int16_t> samples(2 * kScopeFrames);
    for (int f = 0; f < kScopeFrames; ++f) {
        samples[2 * f] = left(f);
        samples[2 * f + 1] = right(f);
    }
    return samples;
}

struct ScopeTrace {
    // Per column of the trace, the highest and lowest row in the trace colour.
    std::vector<int> top, bottom;
    int levelWidth = 0;
    QRgb levelColour = 0;
};

struct ScopeFrame : FrameFixture {
    ScopeTrace trace(int channel, const Rect& area = kScopeArea) const {
        ScopeTrace t;
        const int boxTop = scopeTraceTop(channel, area);
        const int left = scopeTraceLeft(area);
        for (int x = left; x < left + kScopeTraceWidth; ++x) {
            int first = -1, last = -1;
            for (int y = boxTop; y < boxTop + kScopeTraceHeight; ++y) {
                if (at(x, y) != rgb(kListenerColour)) continue;
                if (first < 0) first = y;
                last = y;
            }
            t.top.push_back(first);
            t.bottom.push_back(last);
        }
        const int y = scopeLevelTop(channel, area) + kScopeLevelHeight / 2;
        while (t.levelWidth < kScopeTraceWidth && at(left + t.levelWidth, y) != rgb(kMeterBackColour))
            ++t.levelWidth;
        t.levelColour = at(left, y);
        return t;
    }
    // The title row holds the state's word, right-aligned, in the muted colour.
    int wordPixels(const Rect& area = kScopeArea) const {
        return count(QRect(area.left + 120, area.top, 100, 16), kMutedColour);
    }
};

TEST_F(ScopeFrame, FullScaleSquareAndHalfScaleSineGiveTheirRowsAndLevels) {
    const int centre0 = scopeCentreRow(0);
    const int centre1 = scopeCentreRow(1);
    // Left: full scale up for the first half, down for the second; right: a
    // half-scale sine of four periods.
    const std::vector<std::int16_t> samples = scopeSamples(
        [](int f) { return static_cast<std::int16_t>(f < kScopeFrames / 2 ? 32767 : -32767); },
        [](int f) {
            return static_cast<std::int16_t>(std::lround(16384 * std::sin(f * 4 * 2 * std::numbers::pi / kScopeFrames)));
        });
    scope = ScopeView{samples, ScopeState::Playing};
    compose();

    const ScopeTrace left = trace(0);
    for (int column = 0; column < kScopeTraceWidth; ++column) {
        // The jump falls in column 102 (frame 480 of 960 over 204 columns).
        const int expectedTop = column <= 102 ? centre0 - 23 : centre0 + 23;
        const int expectedBottom = column < 102 ? centre0 - 23 : centre0 + 23;
        ASSERT_EQ(left.top[column], expectedTop) << column;
        ASSERT_EQ(left.bottom[column], expectedBottom) << column;
    }
    EXPECT_EQ(left.levelWidth, kScopeTraceWidth);
    EXPECT_EQ(left.levelColour, rgb(kMeterLoudColour));

    // 16384 of 32767 reaches 11 rows from the centre either way; the line is
    // unbroken, each column touching the next.
    const ScopeTrace right = trace(1);
    EXPECT_EQ(*std::min_element(right.top.begin(), right.top.end()), centre1 - 11);
    EXPECT_EQ(*std::max_element(right.bottom.begin(), right.bottom.end()), centre1 + 11);
    for (int column = 1; column < kScopeTraceWidth; ++column) {
        ASSERT_LE(right.top[column], right.bottom[column - 1] + 1) << column;
        ASSERT_GE(right.bottom[column], right.top[column - 1] - 1) << column;
    }
    EXPECT_EQ(right.levelWidth, 50 * kScopeTraceWidth / 100);  // 16384 is 50 percent
    EXPECT_EQ(right.levelColour, rgb(kMeterColour));
    EXPECT_EQ(wordPixels(), 0);
}

TEST_F(ScopeFrame, SilenceAndEveryQuietStateLieFlatOnTheCentreLine) {
    const std::vector<std::int16_t> loud =
        scopeSamples([](int f) { return static_cast<std::int16_t>(f % 2 ? 30000 : -30000); },
                     [](int) { return std::int16_t{-32768}; });
    const std::vector<std::int16_t> silence(2 * kScopeFrames, 0);
    struct Case { const std::vector<std::int16_t>* samples; ScopeState state; bool word; };
    const Case cases[] = {
        {&silence, ScopeState::Playing, false},
        {&loud, ScopeState::Muted, true},
        {&loud, ScopeState::NoListener, true},
        {&loud, ScopeState::NoAudio, true},
    };
    for (const Case& c : cases) {
        scope = ScopeView{*c.samples, c.state};
        compose();
        for (int channel = 0; channel < 2; ++channel) {
            const ScopeTrace t = trace(channel);
            for (int column = 0; column < kScopeTraceWidth; ++column) {
                ASSERT_EQ(t.top[column], scopeCentreRow(channel)) << int(c.state) << " " << column;
                ASSERT_EQ(t.bottom[column], scopeCentreRow(channel)) << int(c.state) << " " << column;
            }
            EXPECT_EQ(t.levelWidth, 0) << int(c.state);
        }
        EXPECT_EQ(wordPixels() > 0, c.word) << int(c.state);
    }
}

TEST_F(ScopeFrame, FrameOutsideTheScopeIsTheFrameWithoutIt) {
    loadScene(*session, loadDemoScene);
    compose();
    const QImage without = frame.copy();
    const std::vector<std::int16_t> loud =
        scopeSamples([](int f) { return static_cast<std::int16_t>(f * 68 - 32000); },
                     [](int f) { return static_cast<std::int16_t>(32000 - f * 68); });
    scope = ScopeView{loud, ScopeState::Playing};
    compose();
    const QRect area = toQRect(kScopeArea);
    int changed = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (area.contains(x, y)) {
                changed += frame.pixel(x, y) != without.pixel(x, y);
                continue;
            }
            ASSERT_EQ(frame.pixel(x, y), without.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(changed, 2000);  // title, two boxes with their traces, two level bars
}

// The window sizes people meet: the program's smallest, a 1366 x 768 laptop
// under a 30-pixel panel, 1920 x 1080 at 150 % (1280 x 720 logical), one
// pixel either side of where the sidebar holds the scope, and the usual size.
// At each the scope stands whole above the status line, clear of the
// sidebar's controls and texts and of the field, and the frame draws all of
// it there and nothing of it anywhere else.
TEST_F(ScopeFrame, ShownWholeAtEveryWindowSize) {
    const ClientSize least = minimumClientSize(widestStatusTextWidth(fonts), sidebarTextsBottom(fonts));
    const ClientSize laptop = startClientSize({1366, 738}, least);
    const ClientSize scaled = startClientSize({1280, 720}, least);
    EXPECT_EQ(laptop, (ClientSize{1264, 699}));
    EXPECT_EQ(scaled, (ClientSize{1264, 681}));
    EXPECT_LT(least.height, scaled.height);
    const int justTall = kScopeArea.bottom + kStatusLineHeight;
    struct Case { ClientSize client; qreal dpr; bool inSidebar; };
    const Case cases[] = {
        {kPreferredClientSize, 1.0, true}, {{1264, justTall}, 1.0, true}, {{1264, justTall - 1}, 1.0, false},
        {laptop, 1.0, false},              {scaled, 1.5, false},          {least, 1.0, false},
        {least, 2.0, false},
    };
    // Left a full-scale square, up then down; right a steady 20000.
    const std::vector<std::int16_t> samples = scopeSamples(
        [](int f) { return static_cast<std::int16_t>(f < kScopeFrames / 2 ? 32767 : -32767); },
        [](int) { return std::int16_t{20000}; });
    scope = ScopeView{samples, ScopeState::Playing};

    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.client.width) + "x" + std::to_string(c.client.height) + " at " +
                     std::to_string(c.dpr));
        view.resize(c.client.width, c.client.height);
        ASSERT_TRUE(view.scopeRect.has_value());
        const Rect area = *view.scopeRect;
        const QRect box = toQRect(area);
        EXPECT_EQ(area == kScopeArea, c.inSidebar);
        EXPECT_EQ(box.size(), toQRect(kScopeArea).size());
        EXPECT_TRUE(QRect(0, 0, c.client.width, view.statusRect.top).contains(box));
        for (const SidebarControl& control : kSidebarControls) {
            const ControlRect& r = control.rect;  // with the hover band
            EXPECT_FALSE(box.intersects(QRect(r.x - 3, r.y - 3, r.width + 6, r.height + 6))) << control.objectName;
        }
        for (const QRect& text : fonts.sidebarTextBounds) {
            // Without the antialiasing's margin: "Scenes" ends where the sidebar's place begins.
            EXPECT_FALSE(box.intersects(text.adjusted(2, 2, -2, -2)));
        }
        EXPECT_FALSE(box.intersects(fieldViewBounds(view)));

        frame = QImage(QSize(c.client.width, c.client.height) * c.dpr, QImage::Format_RGB32);
        frame.setDevicePixelRatio(c.dpr);
        compose();
        const ScopeTrace left = trace(0, area);
        const int centre0 = scopeCentreRow(0, area);
        for (int column = 0; column < kScopeTraceWidth; ++column) {
            ASSERT_EQ(left.top[column], column <= 102 ? centre0 - 23 : centre0 + 23) << column;
            ASSERT_EQ(left.bottom[column], column < 102 ? centre0 - 23 : centre0 + 23) << column;
        }
        EXPECT_EQ(left.levelWidth, kScopeTraceWidth);
        const ScopeTrace right = trace(1, area);
        for (int column = 0; column < kScopeTraceWidth; ++column) {
            ASSERT_EQ(right.top[column], scopeCentreRow(1, area) - 14) << column;
            ASSERT_EQ(right.bottom[column], scopeCentreRow(1, area) - 14) << column;
        }
        EXPECT_EQ(right.levelWidth, 61 * kScopeTraceWidth / 100);
        // The panel behind it to its corners, and the title inked above the traces.
        for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            EXPECT_EQ(at(corner.x(), corner.y()), rgb(kPanelColour)) << corner.x() << "," << corner.y();
        EXPECT_GT(count(QRect(area.left, area.top, 110, 16), kPanelColour), 0);
        EXPECT_LT(count(QRect(area.left, area.top, 110, 16), kPanelColour), 110 * 16);
        // Moved, it leaves nothing at the sidebar's place.
        if (!c.inSidebar) {
            EXPECT_EQ(count(toQRect(kScopeArea), kListenerColour), 0);
        }
    }
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

// At twice the pixels the layout is the same in logical pixels, the cells
// stay solid blocks and the text uses the finer pixels instead of doubling them.
TEST_F(Frame, AtTwiceThePixelRatioTextIsFinerAndCellsStaySolid) {
    paintCellPattern(session->picture);
    QImage fine(2 * W, 2 * H, QImage::Format_RGB32);
    fine.setDevicePixelRatio(2.0);
    const FrameContext context{view, fonts, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt};
    testing::paintFrameNow(fine, lab->scene, session->picture.pixels, audio, context);
    const auto px = [&](int x, int y) { return rgb(fine.pixel(x, y)); };

    // The title: some 2 x 2 block of device pixels is not one colour.
    int mixedBlocks = 0;
    for (int y = 2 * 12; y < 2 * 34; y += 2)
        for (int x = 2 * 14; x < 2 * 200; x += 2)
            mixedBlocks += px(x, y) != px(x + 1, y) || px(x, y) != px(x, y + 1) ||
                           px(x, y) != px(x + 1, y + 1);
    EXPECT_GT(mixedBlocks, 20);

    // A cell's block, mapped at twice the size, is one colour throughout.
    for (CellCoord cell : {CellCoord{0, 0}, CellCoord{57, 31}, CellCoord{191, 115}}) {
        const Rect b = view.cellBlock(cell);
        const QRgb colour = cellColour(cell.x, cell.y);
        for (int y = 2 * b.top; y < 2 * b.bottom; ++y)
            for (int x = 2 * b.left; x < 2 * b.right; ++x) {
                const int lx = x / 2, ly = y / 2;
                if (onGridLine(lx, ly)) continue;
                ASSERT_EQ(px(x, y), colour) << x << "," << y;
            }
    }
    // The sidebar and the status line keep their logical places.
    EXPECT_EQ(px(2 * 247, 0), rgb(kSeparatorColour));
    EXPECT_EQ(px(2 * 247 + 1, 2 * 400 + 1), rgb(kSeparatorColour));
    EXPECT_EQ(px(2 * 100, 2 * (H - 36)), rgb(kStatusEdgeColour));
    EXPECT_EQ(px(2 * 100, 2 * (H - 36) - 1), rgb(kPanelColour));
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

// At 1.5 a logical pixel has no whole number of device pixels: each device
// pixel shows the cell of the logical pixel under its centre, so every cell
// is still one block of its own colour.
TEST_F(Frame, AtAFractionalRatioEachDevicePixelShowsItsLogicalCell) {
    paintCellPattern(session->picture);
    constexpr double kRatio = 1.5;
    QImage fine(W * 3 / 2, H * 3 / 2 + 1, QImage::Format_RGB32);
    fine.setDevicePixelRatio(kRatio);
    const FrameContext context{view, fonts, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt};
    testing::paintFrameNow(fine, lab->scene, session->picture.pixels, audio, context);
    const Rect& f = view.fieldRect;
    int checked = 0;
    for (int y = static_cast<int>(f.top * kRatio); y < static_cast<int>(f.bottom * kRatio); y += 7) {
        for (int x = static_cast<int>(f.left * kRatio); x < static_cast<int>(f.right * kRatio); ++x) {
            const int lx = static_cast<int>((x + 0.5) / kRatio);
            const int ly = static_cast<int>((y + 0.5) / kRatio);
            // The guide lines are painted in logical pixels and may reach a
            // device pixel either side.
            if (onGridLine(lx, ly) || onGridLine(lx - 1, ly - 1) || onGridLine(lx + 1, ly + 1)) continue;
            // The cell whose block (ViewGeometry::cellBlock) holds the logical pixel.
            const int column = ((lx - f.left + 1) * kGridWidth - 1) / view.effectiveWidth();
            const int row = ((ly - f.top + 1) * kGridHeight - 1) / view.effectiveHeight();
            const Rect block = view.cellBlock(CellCoord{column, row});
            ASSERT_TRUE(lx >= block.left && lx < block.right && ly >= block.top && ly < block.bottom);
            ASSERT_EQ(rgb(fine.pixel(x, y)), cellColour(column, row)) << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100000);
}

}  // namespace
}  // namespace varn
