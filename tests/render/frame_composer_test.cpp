// The frame repainted where it changed against the whole frame painted
// afresh: the same pixels after every change, at pixel ratios 1, 1.5 and 2;
// and the fast stretch of the field picture against the per-pixel mapping.
// The same for the acoustic view's square cells, colour bar, scale bar and
// pointer readout.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "render/acoustic_colours.hpp"
#include "render/colourise.hpp"
#include "render/field_geometry.hpp"
#include "render/qt_colour_bar.hpp"
#include "render/qt_field_view.hpp"
#include "render/qt_frame.hpp"
#include "render/qt_frame_composer.hpp"
#include "render/qt_rect.hpp"
#include "render/qt_scale_bar.hpp"
#include "render/qt_scope.hpp"
#include "scene/entities.hpp"
#include "scene/presets.hpp"
#include "scene/scene.hpp"
#include "support/qt_test_app.hpp"

namespace varn {
namespace {

// QSize times a ratio rounds to whole pixels, so 821 rows at 1.5 become 1232. Setting the ratio on
// the image lets a painter work in logical coordinates while scanLine still addresses device
// pixels; the loops below have to convert between the two themselves.
QImage blankFrame(QSize client, qreal dpr) {
    QImage frame(client * dpr, QImage::Format_RGB32);
    frame.setDevicePixelRatio(dpr);
    frame.fill(Qt::magenta);  // nothing the frame paints
    return frame;
}

// Every cell its own colour.
void fillPattern(PixelBuffer& pixels, std::uint32_t salt) {
    // The multiplier is odd, so the product is one-to-one modulo 2^24, and the xor with the salt
    // keeps it so. No two cells share a colour, which means a stretch that picks the wrong cell
    // shows up as a wrong pixel. The mask leaves the top byte zero.
    for (int i = 0; i < kCellCount; ++i) pixels[i] = (static_cast<std::uint32_t>(i) * 2654435761u ^ salt) & 0xFFFFFFu;
}

// The first pixel at which two frames differ, as text; empty when they agree.
std::string firstDifference(const QImage& a, const QImage& b) {
    // Has to come before the loops, which index both images by the size of the first.
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The top byte of an RGB32 pixel carries no colour, so it is masked out of the
            // comparison.
            if ((pa[x] & 0xFFFFFFu) != (pb[x] & 0xFFFFFFu)) {
                return "device pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return {};
}

// ---- The field picture's stretch --------------------------------------------

// The mapping the frame has always had, one device pixel at a time.
void plainStretch(QImage& frame, const PixelBuffer& pixels, const ViewGeometry& view) {
    // Slow reference for stretchCells with stretched cells. It walks the device pixels whose
    // centres fall in the field, goes from each to its logical pixel and from there to the cell
    // whose block holds it.
    const int left = view.fieldRect.left;
    const int top = view.fieldRect.top;
    const int w = view.effectiveWidth();
    const int h = view.effectiveHeight();
    const double dpr = frame.devicePixelRatio();
    // A device pixel belongs to the logical pixel under its centre: at ratio 1.5, device pixels 0,
    // 1, 2 and 3 fall in logical 0, 1, 1 and 2.
    const auto logical = [dpr](int device) { return static_cast<int>(std::floor((device + 0.5) / dpr)); };
    // The inverse of the mapping above, giving the first device pixel of a logical one. At 1.5,
    // logical 2 starts at ceil(3 - 0.5) = 3. Using it for both loop bounds keeps the field's edges
    // in step with the cells inside.
    const auto firstDevice = [dpr](int l) { return static_cast<int>(std::ceil(l * dpr - 0.5)); };
    for (int y = std::max(firstDevice(top), 0); y < std::min(firstDevice(top + h), frame.height()); ++y) {
        for (int x = std::max(firstDevice(left), 0); x < std::min(firstDevice(left + w), frame.width()); ++x) {
            const long long dx = std::clamp(logical(x) - left, 0, w - 1);
            const long long dy = std::clamp(logical(y) - top, 0, h - 1);
            // Finds the last column whose left edge, w * c / 192 rounded down, is not past dx.
            // With w = 984, dx = 4 gives 959 / 984 = 0 and dx = 5 gives 1151 / 984 = 1, matching
            // the block edge at 5. Dividing dx * 192 by w directly would put pixel 5 in column 0.
            // In a field narrower than 192 pixels some columns get no pixel.
            const int column = static_cast<int>(((dx + 1) * kGridWidth - 1) / w);
            const int row = static_cast<int>(((dy + 1) * kGridHeight - 1) / h);
            reinterpret_cast<QRgb*>(frame.scanLine(y))[x] = 0xFF000000u | pixels[cellIndex(column, row)];
        }
    }
}

TEST(StretchCells, SameAsThePerPixelMappingAtEverySizeAndRatio) {
    PixelBuffer pixels(kCellCount);
    fillPattern(pixels, 0x123456);
    // The last size leaves a field of 120 by 186 pixels, narrower than the grid, so the stretch
    // also has to skip columns there and not just repeat them.
    const QSize clients[] = {{1264, 821}, {3840, 2160}, {1920, 1080}, {901, 677}, {400, 250}};
    for (const QSize client : clients) {
        for (const qreal dpr : {1.0, 1.25, 1.5, 2.0}) {
            SCOPED_TRACE(std::to_string(client.width()) + "x" + std::to_string(client.height()) +
                         " at " + std::to_string(dpr));
            ViewGeometry view;
            view.resize(client.width(), client.height());
            QImage fast = blankFrame(client, dpr);
            QImage plain = fast.copy();
            stretchCells(fast, pixels, view);
            plainStretch(plain, pixels, view);
            ASSERT_EQ(firstDifference(fast, plain), "");

            // Restricted to a region, it writes exactly the region's part.
            const QRegion within = QRegion(QRect(0, 0, 700, 301)) + QRect(fast.width() / 2, 17, 33, fast.height());
            // The region is in device pixels. Its second strip starts at row 17 with the full
            // height of the image, so it runs past the bottom edge, and at the smallest size the
            // first rectangle is larger than the image too. stretchCells has to clip both.
            QImage partial = blankFrame(client, dpr);
            stretchCells(partial, pixels, view, &within);
            QImage expected = blankFrame(client, dpr);
            // Builds the expected image by copying the region's part of the reference over a blank
            // one. Parts outside the field are copied as magenta, so the check also fails if the
            // restricted call writes there. QRect's bottom is inclusive, hence the <= in the row
            // loop; a part that is empty gives no rows.
            for (const QRect& r : within) {
                const QRect part = r & expected.rect();
                for (int y = part.top(); y <= part.bottom(); ++y)
                    std::copy_n(reinterpret_cast<const QRgb*>(plain.constScanLine(y)) + part.left(),
                                part.width(), reinterpret_cast<QRgb*>(expected.scanLine(y)) + part.left());
            }
            ASSERT_EQ(firstDifference(partial, expected), "");
        }
    }
}

// ---- The composed frame -----------------------------------------------------

// One frame's inputs, owned, changed step by step.
struct FrameState {
    Scene scene;
    PixelBuffer pixels = PixelBuffer(kCellCount, 0u);
    ViewGeometry view;
    std::optional<Rect> hovered;
    std::optional<Rect> drag;
    std::optional<Point> tooltip;
    bool paused = false;
    bool audioReady = true;
    bool muted = false;
    StatusValues status;
    // Two channels interleaved, 960 frames: frame f has its samples at 2 * f and 2 * f + 1.
    std::array<std::int16_t, 2 * 960> samples{};
    ScopeState scopeState = ScopeState::Playing;
    QSize client{1264, 821};
    // This and the members after it are empty at the start and are carried into the context by
    // contextOf alone. The first composed test builds its context by hand and leaves them out.
    std::optional<ColourBar> bar;
    std::optional<ScaleBar> scale;
    std::optional<PointerReadout> readout;
    BenchMarks bench;

    // The scene is loaded before the status is taken from it. Later steps may change the scene or
    // the status alone, since nothing here ties them together again.
    FrameState() {
        loadDemoScene(scene);
        view.resize(client.width(), client.height());
        fillPattern(pixels, 0);
        status = statusValues(scene, 0.3);
        setTone(0.0);
    }
    void setTone(double phase) {
        for (int f = 0; f < 960; ++f) {
            // The amplitudes 20000 and 9000 stay inside the 16 bit range. The two channels differ
            // in both height and frequency, so their traces cannot be mistaken for one another,
            // and a new phase moves both.
            samples[2 * f] = static_cast<std::int16_t>(20000 * std::sin(f * 0.05 + phase));
            samples[2 * f + 1] = static_cast<std::int16_t>(9000 * std::sin(f * 0.11 + phase));
        }
    }
    // Client size and view have to change together: the size decides how large the frame is, the
    // view where things lie in it.
    void resize(QSize size) {
        client = size;
        view.resize(size.width(), size.height());
    }
};

// A change is applied to the state left by the steps before it, so the order of a list is part of
// its meaning: a step that removes or edits something needs the earlier one that put it there.
struct Step {
    const char* what;
    std::function<void(FrameState&)> change;
};

// The steps a running window goes through, each one kind of change.
const std::vector<Step>& steps() {
    // The sizes are chosen for the scope's place. 1264 by 821 and 1500 by 900 are tall enough to
    // keep it in the sidebar. At 1300 by 760 it moves to the right of the field, which then ends
    // at 1048, so the steps from there on repaint around a scope in its other place.
    static const std::vector<Step> list = {
        {"a still picture", [](FrameState&) {}},
        {"a few cells change", [](FrameState& s) {
             // Single cells at the first and last index, a run of three in one row (500 is row 2,
             // column 116) and one on its own in between, so the changed blocks lie far apart.
             for (int i : {0, 1, 500, 501, 502, 9000, kCellCount - 1}) s.pixels[i] ^= 0x405060;
         }},
        {"a wave front: a band of rows", [](FrameState& s) {
             // The band's left end moves one column right with each row, from 60 in row 40 to 79
             // in row 59, so the changed area is not a plain rectangle.
             for (int y = 40; y < 60; ++y)
                 for (int x = 20 + y; x < 120; ++x) s.pixels[cellIndex(x, y)] += 0x010203;
         }},
        {"every cell changes", [](FrameState& s) { fillPattern(s.pixels, 0xABCDEF); }},
        {"new samples in the scope", [](FrameState& s) { s.setTone(1.3); }},
        {"the status text and meter", [](FrameState& s) {
             s.status.sourceCount = 7;
             s.status.peakLevel = 0.91;
         }},
        {"the meter alone", [](FrameState& s) { s.status.peakLevel = 0.42; }},
        {"a hovered control", [](FrameState& s) { s.hovered = Rect{14, 212, 234, 236}; }},
        {"another hovered control", [](FrameState& s) { s.hovered = Rect{14, 586, 70, 612}; }},
        {"no hovered control", [](FrameState& s) { s.hovered.reset(); }},
        {"the wall tooltip", [](FrameState& s) { s.tooltip = Point{700, 300}; }},
        {"the tooltip moves past the edge", [](FrameState& s) { s.tooltip = Point{1100, 760}; }},
        {"the tooltip goes", [](FrameState& s) { s.tooltip.reset(); }},
        {"a drag outline", [](FrameState& s) { s.drag = s.view.cellsOutline({10, 20}, {60, 70}); }},
        {"cells change under part of the outline", [](FrameState& s) {
             // Columns 55 to 79 lie on both sides of the outline's right edge at column 60.
             // Repainting these cells wipes a piece of the outline, which has to be drawn again
             // without disturbing the rest.
             for (int y = 25; y < 30; ++y)
                 for (int x = 55; x < 80; ++x) s.pixels[cellIndex(x, y)] ^= 0x00FF00;
         }},
        {"cells change across its top left corner", [](FrameState& s) {
             for (int y = 18; y < 23; ++y)
                 for (int x = 13; x < 16; ++x) s.pixels[cellIndex(x, y)] ^= 0x0000FF;
             // A second patch, in columns 5 to 7, clear of the outline's left edge at column 10.
             // It changes in the same step as the cells on the corner, so two separate areas have
             // to be handled together.
             for (int x = 5; x < 8; ++x) s.pixels[cellIndex(x, 40)] ^= 0x0000FF;
         }},
        {"the outline grows", [](FrameState& s) { s.drag = s.view.cellsOutline({10, 20}, {90, 100}); }},
        {"the outline goes", [](FrameState& s) { s.drag.reset(); }},
        {"paused", [](FrameState& s) { s.paused = true; }},
        {"muted and paused", [](FrameState& s) { s.muted = true; }},
        {"resumed", [](FrameState& s) { s.paused = false; }},
        {"the scope says muted", [](FrameState& s) { s.scopeState = ScopeState::Muted; }},
        {"no audio yet", [](FrameState& s) {
             s.audioReady = false;
             s.scopeState = ScopeState::NoAudio;
         }},
        {"audio again, unmuted", [](FrameState& s) {
             s.audioReady = true;
             s.muted = false;
             s.scopeState = ScopeState::Playing;
         }},
        {"the listener walks", [](FrameState& s) { s.scene.listener.x += 1; }},
        {"a source is added", [](FrameState& s) { addSource(s.scene.sources, 10, 100, 300, 0.5); }},
        {"a source is removed", [](FrameState& s) { s.scene.sources.erase(s.scene.sources.begin()); }},
        {"the listener goes", [](FrameState& s) { s.scene.listener.present = false; }},
        {"a larger window", [](FrameState& s) { s.resize({1500, 900}); }},
        {"cells change in the larger window", [](FrameState& s) {
             // Every third cell of one row, so the changed blocks have unchanged ones between
             // them.
             for (int x = 0; x < kGridWidth; x += 3) s.pixels[cellIndex(x, 77)] ^= 0x111111;
         }},
        {"too short for the scope's place in the sidebar", [](FrameState& s) { s.resize({1300, 760}); }},
        {"cells change beside the moved scope", [](FrameState& s) { s.pixels[cellIndex(191, 100)] ^= 0xFFFFFF; }},
        {"new samples in the moved scope", [](FrameState& s) { s.setTone(2.1); }},
        {"the moved scope says muted", [](FrameState& s) { s.scopeState = ScopeState::Muted; }},
        {"the tooltip over the moved scope", [](FrameState& s) { s.tooltip = Point{1000, 600}; }},
        {"the tooltip goes off it", [](FrameState& s) { s.tooltip.reset(); }},
    };
    return list;
}

// Shared by the composer and the whole-frame painter, so both are given the same inputs and a
// difference can only come from how they paint them.
FrameInputs inputsOf(const FrameState& s, const FrameContext& context) {
    return FrameInputs{s.scene, s.pixels, context, s.audioReady, s.muted, s.status};
}

class ComposedFrame : public ::testing::TestWithParam<qreal> {};

TEST_P(ComposedFrame, EqualsTheWholeFramePaintedAfreshAfterEveryChange) {
    const qreal dpr = GetParam();
    const LabFonts fonts = makeLabFonts();
    FrameState state;
    // One composer lives through all the steps, because what it repaints depends on the frame it
    // made before. A new one per step would paint everything and prove nothing about partial
    // repaints.
    FrameComposer composer;
    QImage previous;
    for (const Step& step : steps()) {
        SCOPED_TRACE(step.what);
        step.change(state);
        const FrameContext context{state.view, fonts, state.hovered, state.drag, state.tooltip,
                                   state.paused, ScopeView{state.samples, state.scopeState}};
        const FrameInputs inputs = inputsOf(state, context);
        const QRegion repainted = composer.compose(inputs, state.client, dpr);

        // The reference starts magenta and is painted in full, with no knowledge of earlier steps.
        // Anything stale in the composer's frame, such as a leftover tooltip, shows up as a
        // difference.
        QImage whole = blankFrame(state.client, dpr);
        paintFrame(whole, inputs);
        ASSERT_EQ(firstDifference(composer.frame(), whole), "");

        // What the window asks the screen for holds every pixel that changed.
        if (!previous.isNull() && previous.size() == whole.size()) {
            // Equal frames are not enough: a window copies just the returned region to the screen,
            // so a changed pixel outside it would stay old there. The region is converted to
            // device pixels first, as the frames are compared in those. After a resize the sizes
            // differ and there is no earlier pixel to compare with.
            const QRegion asked = devicePixels(repainted, dpr);
            for (int y = 0; y < whole.height(); ++y) {
                const auto* before = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
                const auto* after = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
                for (int x = 0; x < whole.width(); ++x)
                    if (before[x] != after[x]) {
                        ASSERT_TRUE(asked.contains(QPoint(x, y))) << x << "," << y;
                    }
            }
        }
        previous = whole;
    }
}

// The ratio 1.5 is the demanding one: logical edges can fall in the middle of a device pixel,
// where a region rounded the wrong way would lose a row or column.
INSTANTIATE_TEST_SUITE_P(PixelRatios, ComposedFrame, ::testing::Values(1.0, 1.5, 2.0));

TEST(ComposedFrameRegions, AStillFrameRepaintsNothingAndNewSamplesOnlyTheTraces) {
    const LabFonts fonts = makeLabFonts();
    FrameState state;
    FrameComposer composer;
    // The lambda takes the state and composer by reference, so a call sees the changes made since
    // the last one and is compared with the frame that call left behind.
    const auto compose = [&] {
        const FrameContext context{state.view, fonts, state.hovered, state.drag, state.tooltip,
                                   state.paused, ScopeView{state.samples, state.scopeState}};
        return composer.compose(inputsOf(state, context), state.client, 1.0);
    };
    // The first call has no earlier frame to build on and returns the whole client; the second,
    // with nothing changed, returns an empty region. The checks after this rely on that settled
    // state, and each one changes a single thing.
    EXPECT_EQ(compose(), QRegion(QRect(QPoint(0, 0), state.client)));
    EXPECT_TRUE(compose().isEmpty());

    state.setTone(0.7);
    EXPECT_EQ(compose(), QRegion(scopeTraceBounds()));

    // A peak that still reads the same percent changes nothing.
    state.status.peakLevel = 0.305;
    EXPECT_TRUE(compose().isEmpty());

    // One cell: its block and nothing else.
    state.pixels[cellIndex(5, 6)] ^= 1;
    // The flipped bit is the lowest of blue, the smallest change a colour can have. In this view
    // the block runs from 289 to 294 and from 55 to 61, so the expected region is 5 by 6 pixels.
    const Rect block = state.view.cellBlock({5, 6});
    EXPECT_EQ(compose(), QRegion(QRect(block.left, block.top, block.right - block.left,
                                       block.bottom - block.top)));
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

// ---- Square cells and the colour bar ----------------------------------------

// Square cells' stretch, one device pixel at a time: the device pixel takes
// the logical pixel under its centre, and that pixel the cell the click
// mapping finds there (which, with square cells, is the cell whose block
// holds it).
void plainSquareStretch(QImage& frame, const PixelBuffer& pixels, const ViewGeometry& view) {
    // The loops cover the picture's rectangle, not the field's. The margins around it stay magenta
    // in the reference, so a fast stretch that wrote into them would differ.
    const Rect p = view.pictureRect();
    const double dpr = frame.devicePixelRatio();
    const auto logical = [dpr](int device) { return static_cast<int>(std::floor((device + 0.5) / dpr)); };
    const auto firstDevice = [dpr](int l) { return static_cast<int>(std::ceil(l * dpr - 0.5)); };
    for (int y = std::max(firstDevice(p.top), 0); y < std::min(firstDevice(p.bottom), frame.height()); ++y) {
        for (int x = std::max(firstDevice(p.left), 0); x < std::min(firstDevice(p.right), frame.width()); ++x) {
            // The click mapping can serve as the reference here because with square cells it is
            // the exact inverse of the blocks. Stretched cells lack that property, which is why
            // plainStretch works the column and row out itself.
            const CellCoord c = view.clientToCell(logical(x), logical(y));
            reinterpret_cast<QRgb*>(frame.scanLine(y))[x] = 0xFF000000u | pixels[cellIndex(c.x, c.y)];
        }
    }
}

TEST(StretchCells, SquareCellsFillThePictureRectangleOnly) {
    PixelBuffer pixels(kCellCount);
    fillPattern(pixels, 0x654321);
    const QSize clients[] = {{1264, 821}, {2560, 1080}, {901, 1000}, {3840, 2160}};
    for (const QSize client : clients) {
        for (const qreal dpr : {1.0, 1.25, 1.5, 2.0}) {
            SCOPED_TRACE(std::to_string(client.width()) + "x" + std::to_string(client.height()) +
                         " at " + std::to_string(dpr));
            ViewGeometry view;
            // Set before resize, as the view is to be laid out with square cells from the start.
            view.squareCells = true;
            view.resize(client.width(), client.height());
            QImage fast = blankFrame(client, dpr);
            QImage plain = fast.copy();
            stretchCells(fast, pixels, view);
            plainSquareStretch(plain, pixels, view);
            ASSERT_EQ(firstDifference(fast, plain), "");
        }
    }
}

// Adds the bar, the scale, the readout and the bench's marks to the basic context. An optional
// left unset in the state stays unset here, so the same function serves views with and without
// them.
FrameContext contextOf(const FrameState& s, const LabFonts& fonts) {
    FrameContext context{s.view, fonts, s.hovered, s.drag, s.tooltip, s.paused,
                         ScopeView{s.samples, s.scopeState}};
    context.colourBar = s.bar;
    context.scaleBar = s.scale;
    context.pointerReadout = s.readout;
    context.benchMarks = s.bench;
    return context;
}

// The acoustic view's steps: square cells come and go, the bar appears,
// changes and goes, and what lies under it changes.
const std::vector<Step>& acousticSteps() {
    // The range step writes through the optional bar, so it has to follow a step that sets one.
    // The bar is shown over the picture, then in the margin of a wide window, then over the
    // picture again, which covers it both with and without cells beneath.
    static const std::vector<Step> list = {
        {"square cells", [](FrameState& s) { s.view.squareCells = true; }},
        {"the level bar", [](FrameState& s) { s.bar = levelColourBar(); }},
        {"cells change under the bar", [](FrameState& s) {
             // The lower right part of the grid, where the bar lies over the picture. Every second
             // column changes, so the bar has to be restored over many narrow strips.
             for (int y = 60; y < 116; ++y)
                 for (int x = 150; x < 192; x += 2) s.pixels[cellIndex(x, y)] ^= 0x203040;
         }},
        {"a source walks under the bar", [](FrameState& s) {
             addSource(s.scene.sources, 180, 100, 300, 0.5);
         }},
        {"the pressure bar", [](FrameState& s) { s.bar = pressureColourBar(); }},
        {"muted and paused", [](FrameState& s) {
             s.muted = true;
             s.paused = true;
         }},
        {"another range", [](FrameState& s) { s.bar->floorDb = 20.0; }},
        {"a wide window: the bar in the margin", [](FrameState& s) { s.resize({2560, 1080}); }},
        {"cells change by the margin", [](FrameState& s) {
             // Column 191 is the picture's last, next to the margin that holds the bar in this
             // wide window, so the repaint happens right beside the bar.
             for (int y = 0; y < 116; ++y) s.pixels[cellIndex(191, y)] ^= 0x0F0F0F;
         }},
        {"a drag outline", [](FrameState& s) { s.drag = s.view.cellsOutline({150, 70}, {191, 115}); }},
        {"the level bar again", [](FrameState& s) { s.bar = levelColourBar(); }},
        {"a small window", [](FrameState& s) { s.resize({1000, 700}); }},
        {"the bar goes", [](FrameState& s) { s.bar.reset(); }},
        {"stretched again", [](FrameState& s) { s.view.squareCells = false; }},
        {"a bar over stretched cells", [](FrameState& s) { s.bar = levelColourBar(); }},
    };
    return list;
}

// The scale bar and the pointer readout come, change, move and go.
const std::vector<Step>& unitSteps() {
    // Steps that move the pointer or change the scale write through the optionals and need them
    // set by an earlier step. The wide and the small window come while the scale bar is shown, so
    // its old place has to be cleared and its length worked out again.
    static const std::vector<Step> list = {
        {"square cells and the level bar", [](FrameState& s) {
             s.view.squareCells = true;
             s.bar = levelColourBar();
         }},
        {"the scale bar", [](FrameState& s) { s.scale = ScaleBar{0.044}; }},
        {"the pointer over the picture", [](FrameState& s) { s.readout = PointerReadout{{72, 23}, 0.044}; }},
        {"the pointer one cell on", [](FrameState& s) { s.readout->cell.x = 73; }},
        {"a longer readout", [](FrameState& s) { s.readout = PointerReadout{{191, 115}, 0.044}; }},
        {"cells change under both", [](FrameState& s) {
             for (int y = 90; y < 116; ++y)
                 for (int x = 0; x < 60; x += 3) s.pixels[cellIndex(x, y)] ^= 0x302010;
         }},
        {"a source under the bar", [](FrameState& s) { addSource(s.scene.sources, 8, 110, 300, 0.5); }},
        {"a drag outline over them", [](FrameState& s) { s.drag = s.view.cellsOutline({0, 80}, {40, 115}); }},
        {"the outline goes", [](FrameState& s) { s.drag.reset(); }},
        {"another scale: another length", [](FrameState& s) { s.scale->metresPerCell = 0.03; }},
        {"a wide window", [](FrameState& s) { s.resize({2560, 1080}); }},
        {"the pointer leaves", [](FrameState& s) { s.readout.reset(); }},
        {"the pointer back", [](FrameState& s) { s.readout = PointerReadout{{0, 0}, 0.03}; }},
        {"a small window", [](FrameState& s) { s.resize({901, 700}); }},
        {"the scale bar goes", [](FrameState& s) { s.scale.reset(); }},
        {"the readout goes", [](FrameState& s) { s.readout.reset(); }},
        {"both at once again", [](FrameState& s) {
             s.scale = ScaleBar{0.044};
             s.readout = PointerReadout{{100, 50}, 0.044};
         }},
        {"the heat map: neither, cells stretched", [](FrameState& s) {
             // Takes all the overlays away and changes the cell mapping in the same step, so the
             // old marks have to vanish while the picture below them moves.
             s.scale.reset();
             s.readout.reset();
             s.bar.reset();
             s.view.squareCells = false;
         }},
    };
    return list;
}

// The bench's probes and line come, read otherwise, move and go, over
// cells that change, in both views, and at the picture's right edge.
const std::vector<Step>& benchSteps() {
    // Probes are placed by cell and follow the view by themselves. The line holds points computed
    // from the view, so a step that changes the view has to compute them again.
    static const std::vector<Step> list = {
        {"a probe", [](FrameState& s) { s.bench.probes.push_back({{40, 30}, QStringLiteral("1: 72.4 dB")}); }},
        {"a second reads", [](FrameState& s) { s.bench.probes.push_back({{100, 60}, QStringLiteral("2: p = 0.0123")}); }},
        {"a reading changes", [](FrameState& s) { s.bench.probes[0].text = QStringLiteral("1: 8.1 dB"); }},
        {"cells change under them", [](FrameState& s) {
             // Rows 25 to 64 and columns 35 to 109 take in both probes, at (40, 30) and (100, 60),
             // so the repaint passes under their marks.
             for (int y = 25; y < 65; ++y)
                 for (int x = 35; x < 110; x += 2) s.pixels[cellIndex(x, y)] ^= 0x102030;
         }},
        {"a line", [](FrameState& s) {
             s.bench.line = Segment{s.view.cellCentre({20, 100}), s.view.cellCentre({150, 10})};
         }},
        {"square cells: everything moves", [](FrameState& s) {
             // The line is set after the new layout is in place; with the old end points it would
             // no longer run between the centres of the same two cells.
             s.view.squareCells = true;
             s.view.resize(s.client.width(), s.client.height());
             s.bench.line = Segment{s.view.cellCentre({20, 100}), s.view.cellCentre({150, 10})};
         }},
        {"a probe at the right edge reads to its left", [](FrameState& s) {
             s.bench.probes.push_back({{191, 58}, QStringLiteral("3: 100.0 dB")});
         }},
        {"the first probe goes", [](FrameState& s) { s.bench.probes.erase(s.bench.probes.begin()); }},
        {"the line goes", [](FrameState& s) { s.bench.line.reset(); }},
        {"all go", [](FrameState& s) { s.bench = BenchMarks{}; }},
    };
    return list;
}

// The composer after each step against the whole frame painted afresh, and
// what changed between two frames inside what the composer repainted.
void expectComposedEqualsAfresh(const std::vector<Step>& steps, qreal dpr) {
    // Returns nothing because the fatal gtest assertions it uses need a void function. Such a
    // failure ends this helper, not the calling test, so the callers do nothing after it.
    const LabFonts fonts = makeLabFonts();
    FrameState state;
    FrameComposer composer;
    QImage previous;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(state);
        const FrameContext context = contextOf(state, fonts);
        const FrameInputs inputs = inputsOf(state, context);
        const QRegion repainted = composer.compose(inputs, state.client, dpr);

        QImage whole = blankFrame(state.client, dpr);
        paintFrame(whole, inputs);
        ASSERT_EQ(firstDifference(composer.frame(), whole), "");

        // The reported region is tested against the two reference frames and not the composer's
        // own, so it has to cover what really changed between the steps.
        if (!previous.isNull() && previous.size() == whole.size()) {
            const QRegion asked = devicePixels(repainted, dpr);
            for (int y = 0; y < whole.height(); ++y) {
                const auto* before = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
                const auto* after = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
                for (int x = 0; x < whole.width(); ++x)
                    if (before[x] != after[x]) {
                        ASSERT_TRUE(asked.contains(QPoint(x, y))) << x << "," << y;
                    }
            }
        }
        previous = whole;
    }
}

class ComposedAcousticFrame : public ::testing::TestWithParam<qreal> {};

TEST_P(ComposedAcousticFrame, EqualsTheWholeFramePaintedAfreshAfterEveryChange) {
    expectComposedEqualsAfresh(acousticSteps(), GetParam());
}

TEST_P(ComposedAcousticFrame, EqualsTheWholeFrameAsTheUnitsComeMoveAndGo) {
    expectComposedEqualsAfresh(unitSteps(), GetParam());
}

TEST_P(ComposedAcousticFrame, EqualsTheWholeFrameAsTheBenchsMarksComeChangeAndGo) {
    expectComposedEqualsAfresh(benchSteps(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(PixelRatios, ComposedAcousticFrame, ::testing::Values(1.0, 1.5, 2.0));

// Reads a device pixel with its top byte set, so it can be compared with the opaque colours. The
// tests that use it paint at ratio 1, where logical and device coordinates agree.
QRgb pixelAt(const QImage& frame, int x, int y) { return frame.pixel(x, y) | 0xFF000000u; }

// Whether `colour` appears inside `r` of the frame.
bool shows(const QImage& frame, const QRect& r, QRgb colour) {
    // Both ends of a QRect are inclusive. An empty one gives no pixels and the answer false, so
    // callers check first that the bounds are not empty.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pixelAt(frame, x, y) == colour) return true;
    return false;
}

TEST(ColourBarPicture, OverThePictureOnABackingOrBesideItInTheMargin) {
    const LabFonts fonts = makeLabFonts();
    FrameState state;
    // One flat colour for the whole picture, so that the ramp's colours, when found inside the
    // bar's bounds, must come from the bar.
    std::fill(state.pixels.begin(), state.pixels.end(), 0x123456u);
    state.view.squareCells = true;
    state.muted = true;
    state.paused = true;
    for (const ColourBar& bar : {levelColourBar(), pressureColourBar()}) {
        state.bar = bar;
        // The first size has a picture as wide as the field, with space above and below. In the
        // second the picture is 1683 of 2280 pixels wide, which leaves almost 300 on either side
        // for the bar.
        for (const QSize size : {QSize{1264, 821}, QSize{2560, 1080}}) {
            SCOPED_TRACE(bar.title + " in " + std::to_string(size.width()));
            state.resize(size);
            const FrameContext context = contextOf(state, fonts);
            QImage frame = blankFrame(state.client, 1.0);
            paintFrame(frame, inputsOf(state, context));

            const Rect f = state.view.fieldRect;
            const Rect p = state.view.pictureRect();
            const QRect bounds = colourBarBounds(state.view, fonts, bar);
            ASSERT_FALSE(bounds.isEmpty());
            EXPECT_TRUE(toQRect(f).contains(bounds));
            EXPECT_FALSE(bounds.intersects(fieldFlagsBounds(state.view, fonts, {true, true, true}).boundingRect()));
            // Both ends of the ramp show, and the cool one beside the warm one.
            const bool level = bar.ramp == ColourBarRamp::Level;
            // The ramp's top at 100 dB and the black of its floor are both looked for, so a bar
            // drawn over half its range would fail.
            EXPECT_TRUE(shows(frame, bounds, opaque(level ? levelColour(100.0) : pressureColour(100.0, false))));
            EXPECT_TRUE(shows(frame, bounds, opaque(0x000000)));
            if (!level) {
                EXPECT_TRUE(shows(frame, bounds, opaque(pressureColour(100.0, true))));
            }

            // Tells the two layouts apart by the picture itself instead of by the window size, so
            // the branch follows the view's own geometry.
            if (p.right - p.left == f.right - f.left) {
                // No room beside the picture: the bar lies over its right edge.
                EXPECT_TRUE(bounds.intersects(toQRect(p)));
                EXPECT_TRUE(shows(frame, bounds, kColourBarBackColour));
                // The letterbox above and below the picture.
                EXPECT_EQ(pixelAt(frame, (p.left + p.right) / 2, f.top + 1), kLetterboxColour);
                EXPECT_EQ(pixelAt(frame, (p.left + p.right) / 2, f.bottom - 1), kLetterboxColour);
            } else {
                // The rectangle is widened by two pixels because the picture has a frame around
                // it, and the bar must stay clear of that as well.
                EXPECT_FALSE(bounds.intersects(toQRect(p).adjusted(-2, -2, 2, 2)));
                EXPECT_FALSE(shows(frame, bounds, kColourBarBackColour));
                EXPECT_EQ(pixelAt(frame, f.left + 1, (p.top + p.bottom) / 2), kLetterboxColour);
            }
            // The picture in its frame band.
            EXPECT_EQ(pixelAt(frame, p.left + 3, p.top + 3), opaque(0x123456));
            EXPECT_EQ(pixelAt(frame, p.left - 1, p.top + 3), kFrameColour);
        }
    }
}

TEST(ColourBarPicture, StaysInTheFieldClearOfTheFlagsAtAnyHeight) {
    const LabFonts fonts = makeLabFonts();
    // Counts the views that do show a bar. A field with no room for one gives empty bounds and is
    // skipped, so without this count the test would pass even if the bar never appeared. There are
    // 30 heights, two cell modes and two bars, 120 views in all.
    int shown = 0;
    for (const bool square : {false, true}) {
        for (int height = 200; height <= 1400; height += 41) {
            for (const ColourBar& bar : {levelColourBar(), pressureColourBar()}) {
                SCOPED_TRACE(std::to_string(height) + (square ? " square " : " stretched ") + bar.title);
                ViewGeometry view;
                view.squareCells = square;
                view.resize(1264, height);
                const QRect bounds = colourBarBounds(view, fonts, bar);
                if (bounds.isEmpty()) continue;
                ++shown;
                EXPECT_TRUE(toQRect(view.fieldRect).contains(bounds));
                for (const FieldFlagState flags : {FieldFlagState{true, true, true}, FieldFlagState{false, false, true}})
                    EXPECT_FALSE(fieldFlagsBounds(view, fonts, flags).intersects(bounds));
            }
        }
    }
    EXPECT_GT(shown, 40);
}

TEST(ColourBarPicture, NoBarForARangeItCannotTick) {
    const LabFonts fonts = makeLabFonts();
    ViewGeometry view;
    view.resize(1264, 821);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A reversed range, one of no length, a NaN at either end and one far too wide for ticks.
    // Comparisons with NaN are false, so a check written as floor >= ceiling alone would let the
    // NaN ranges through.
    const std::pair<double, double> ranges[] = {{100.0, 30.0}, {50.0, 50.0}, {nan, 100.0}, {30.0, nan}, {0.0, 1e300}};
    for (const auto& [low, high] : ranges) {
        ColourBar bar = levelColourBar();
        bar.floorDb = low;
        bar.ceilingDb = high;
        EXPECT_TRUE(colourBarBounds(view, fonts, bar).isEmpty()) << low << ".." << high;
    }
}

// The longest run of `colour` along any row inside `r`.
int longestRun(const QImage& frame, const QRect& r, QRgb colour) {
    // The count starts again at any other colour and at each new row, so short pieces of the same
    // colour, as in the label, do not add up to the bar's length.
    int longest = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int run = 0;
        for (int x = r.left(); x <= r.right(); ++x) {
            run = pixelAt(frame, x, y) == colour ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// The bar as painted is its round length at the picture's own cell size:
// metres / 0.044 cells, each the picture's width / 192 pixels.
TEST(ScaleBarPicture, ARoundLengthAtThePicturesCellSize) {
    const LabFonts fonts = makeLabFonts();
    FrameState state;
    std::fill(state.pixels.begin(), state.pixels.end(), 0x123456u);
    state.view.squareCells = true;
    state.scale = ScaleBar{0.044};
    const QSize sizes[] = {{1264, 821}, {901, 1000}, {1000, 700}, {2560, 1080}, {3840, 2160}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        state.resize(size);
        const double metres = scaleBarMetres(state.view, *state.scale);
        ASSERT_GT(metres, 0.0);
        const Rect p = state.view.pictureRect();
        // Metres to cells to pixels. In the 1264 by 821 window a cell is 984 / 192 = 5.125 pixels,
        // so at 0.044 m per cell one metre is about 116 pixels, between the limits of 60 and 160
        // checked below.
        const double expected = metres / 0.044 * (p.right - p.left) / kGridWidth;
        EXPECT_GE(expected, 60.0 - 0.5);
        EXPECT_LE(expected, 160.0 + 0.5);
        EXPECT_NEAR(scaleBarPixels(state.view, *state.scale), expected, 1.0);

        const FrameContext context = contextOf(state, fonts);
        QImage frame = blankFrame(state.client, 1.0);
        paintFrame(frame, inputsOf(state, context));
        const QRect bounds = scaleBarBounds(state.view, fonts, *state.scale);
        ASSERT_FALSE(bounds.isEmpty());
        // In the picture's lower-left quarter, on its backing.
        EXPECT_TRUE(toQRect(p).contains(bounds));
        EXPECT_LT(bounds.right(), (p.left + p.right) / 2);
        EXPECT_GT(bounds.top(), (p.top + p.bottom) / 2);
        EXPECT_TRUE(shows(frame, bounds, kColourBarBackColour));
        // Measures the painted bar itself, where the check before the painting only asked for its
        // computed length. The tolerance of one pixel allows for rounding at the ends.
        EXPECT_NEAR(longestRun(frame, bounds, kColourBarTextColour), expected, 1.0);
    }
}

TEST(ScaleBarPicture, TheRoundLengthThatFitsAndNoneForANonsenseScale) {
    ViewGeometry view;
    view.squareCells = true;
    view.resize(1264, 821);
    const Rect p = view.pictureRect();
    // Lets a case be given in pixels per metre: the scale is this value divided by it, so 100
    // pixels per metre here means 5.125 / 100 = 0.05125 m per cell.
    const double pixelsPerCell = static_cast<double>(p.right - p.left) / kGridWidth;
    // Metres per cell chosen so 1 m comes out too short or too long in turn.
    const struct {
        double pixelsPerMetre;
        double metres;
    } cases[] = {{100.0, 1.0}, {61.0, 1.0}, {159.0, 1.0}, {40.0, 2.0}, {200.0, 0.5}, {15.0, 5.0}, {500.0, 0.2}};
    // The bar has to be 60 to 160 pixels long: at 40 pixels per metre 1 m is too short and 2 m
    // gives 80, at 200 it is too long and 0.5 m gives 100. Near the limits two lengths fit, 1 m
    // and 2 m at 61, 0.5 m and 1 m at 159, and 1 m is expected both times.
    for (const auto& c : cases) {
        const ScaleBar bar{pixelsPerCell / c.pixelsPerMetre};
        EXPECT_DOUBLE_EQ(scaleBarMetres(view, bar), c.metres) << c.pixelsPerMetre << " px/m";
    }
    const LabFonts fonts = makeLabFonts();
    // The last value is positive and finite but still refused: 160 pixels would span about 31
    // cells, or 3e-8 m, too small for a useful label.
    for (const double bad : {0.0, -0.044, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 1e-9}) {
        EXPECT_TRUE(scaleBarBounds(view, fonts, ScaleBar{bad}).isEmpty()) << bad;
    }
}

// The readout needs just the cell and the scale, not the view, so it stays the same in any window.
// Half a cell is added before scaling because the centre is meant, not the corner: cell 0 reads
// 0.02 m and not zero. Row 0 is the top one, so y grows downwards.
TEST(PointerReadout, TheHoveredCellsCentreInMetres) {
    const struct {
        CellCoord cell;
        const char* text;
    } cases[] = {
        {{0, 0}, "x 0.02 m, y 0.02 m"},      // 0.5 x 0.044 = 0.022
        {{72, 23}, "x 3.19 m, y 1.03 m"},    // 3.19, 1.034
        {{191, 115}, "x 8.43 m, y 5.08 m"},  // 8.426, 5.082
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pointerReadoutText(PointerReadout{c.cell, 0.044}).toStdString(), c.text);
    }
}

}  // namespace
}  // namespace varn
