// The visible-waves view through the tick: what it lights, the wavelengths it
// draws, its exposure, its silence in the pickup and its restart of the field.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/session.hpp"
#include "app/tick.hpp"
#include "render/colour_ramp.hpp"
#include "sim/visual_waves.hpp"
#include "support/field_checks.hpp"

namespace varn {
namespace {

using testing::atRest;

int brightness(std::uint32_t pixel) {
    return static_cast<int>((pixel >> 16) & 0xFFu) + static_cast<int>((pixel >> 8) & 0xFFu) +
           static_cast<int>(pixel & 0xFFu);
}

std::unique_ptr<Session> sessionWith(ScenePreset preset, bool visibleWaves) {
    auto session = std::make_unique<Session>();
    prepareSession(*session);
    loadScene(*session, preset);
    setView(*session, visibleWaves ? ViewKind::VisibleWaves : ViewKind::HeatMap);
    return session;
}

void runTicks(Session& session, int ticks) {
    for (int t = 0; t < ticks; ++t) onTick(session, TickInputs{});
}

void clearWithOneSource(Scene& scene) {
    clearScene(scene);
    placeListener(scene.listener, {150, 90});
    addSource(scene.sources, 96, 58, 500, 0.7);
}

// Air cells brighter than the ramp's fourth step, in either hue (the cool hue
// has the warm one's channels exchanged, so the same sum), as a share of the
// air cells `counted` accepts.
template <typename Counted>
double litShare(const Session& session, Counted counted) {
    const int fourth = brightness(colourRamp().pixel[4]);
    int air = 0;
    int lit = 0;
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            const int i = cellIndex(x, y);
            if (session.lab.scene.grid[i].isWall || !counted(x, y)) continue;
            ++air;
            if (brightness(session.picture.pixels[i]) > fourth) ++lit;
        }
    }
    return static_cast<double>(lit) / air;
}

// A wave runs some 13.9 cells a second, so in two seconds it has reached only
// the 28 cells around its source: about a ninth of the field for one source.
// Within that reach the exposure must light most of it; a quarter of the whole
// field is lit once the rings have had four seconds to spread.
TEST(VisibleWaves, EveryBuiltInSceneLightsTheAirItsWavesHaveReached) {
    struct Case {
        const char* name;
        ScenePreset preset;
    };
    for (const Case& c : {Case{"clear + one source", clearWithOneSource}, Case{"open", loadOpenScene},
                          Case{"room", loadRoomScene}, Case{"corridor", loadCorridorScene},
                          Case{"demo", loadDemoScene}}) {
        SCOPED_TRACE(c.name);
        auto session = sessionWith(c.preset, true);
        runTicks(*session, 60);
        const double reach = fieldWaveSpeed(session->lab.scene.atmosphere, kTickDt) * 2.0;
        const SourceList& sources = session->lab.scene.sources;
        const auto withinReach = [&](int x, int y) {
            return std::any_of(sources.begin(), sources.end(), [&](const SoundSource& s) {
                return std::hypot(x - s.x, y - s.y) <= reach;
            });
        };
        EXPECT_GE(litShare(*session, withinReach), 0.5);
        runTicks(*session, 60);
        EXPECT_GE(litShare(*session, [](int, int) { return true; }), 0.25);
    }
}

// The ordinary picture of the same field stays in the ramp's darkest steps:
// what the view adds is the exposure, not just louder sources.
TEST(VisibleWaves, ExposureFillsTheRampForAQuietSourceAsForALoudOne) {
    double lit[2] = {};
    const double amplitudes[2] = {0.02, 1.0};
    for (int n = 0; n < 2; ++n) {
        auto session = sessionWith(loadOpenScene, true);
        setSourceTone(session->lab.scene.sources, 0, 440, amplitudes[n]);
        runTicks(*session, 120);
        lit[n] = litShare(*session, [](int, int) { return true; });
    }
    EXPECT_GE(lit[0], 0.3);
    EXPECT_NEAR(lit[0], lit[1], 0.05);
}

TEST(VisibleWaves, ExposureNeverBrightensRoundingNoise) {
    auto session = sessionWith(loadOpenScene, true);
    const std::uint32_t silent = colourRamp().pixel[0];
    PressureField& field = session->lab.field.current;
    // Noise of both signs; colouring it repeatedly lets the exposure settle on it.
    for (int frame = 0; frame < 90; ++frame) {
        for (int i = 0; i < kCellCount; ++i) field[i] = (i + frame) % 3 == 0 ? -1e-12 : 1e-12;
        colouriseWaves(session->lab, session->picture);
    }
    const auto& pixels = session->picture.pixels;
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), silent), kCellCount);

    // Nor the same noise after a real wave has set the exposure and died away.
    auto loud = sessionWith(loadOpenScene, true);
    runTicks(*loud, 90);
    PressureField& after = loud->lab.field.current;
    for (int frame = 0; frame < 300; ++frame) {
        std::fill(after.begin(), after.end(), 1e-12);
        colouriseWaves(loud->lab, loud->picture);
    }
    EXPECT_EQ(std::count(loud->picture.pixels.begin(), loud->picture.pixels.end(), silent),
              kCellCount);
}

// Zero crossings along the source's row, to its right, once the rings have
// spread: twice their mean spacing is the wavelength.
double measuredWavelength(double pitch) {
    auto session = sessionWith(loadOpenScene, true);
    setSourceTone(session->lab.scene.sources, 0, pitch, 0.72);
    runTicks(*session, 240);
    const PressureField& p = session->lab.field.current;
    const int y = 58;
    std::vector<double> crossings;
    for (int x = 54; x < 150; ++x) {
        const double a = p[cellIndex(x, y)];
        const double b = p[cellIndex(x + 1, y)];
        if ((a < 0.0) != (b < 0.0)) crossings.push_back(x + a / (a - b));
    }
    if (crossings.size() < 2) return 0.0;
    return 2.0 * (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

TEST(VisibleWaves, DrawnWavelengthFallsAsThePitchRises) {
    double previous = 1e9;
    for (const double pitch : {100.0, 200.0, 400.0, 800.0, 1600.0}) {
        SCOPED_TRACE(pitch);
        const double wavelength = measuredWavelength(pitch);
        EXPECT_LT(wavelength, previous);
        // And it is the wavelength the mapping promises, within the stencil's error.
        EXPECT_NEAR(wavelength, visualWavelength(pitch), 0.12 * visualWavelength(pitch));
        previous = wavelength;
    }
}

TEST(VisibleWaves, PickupIsLeftOutOfTheSoundButTheSourcesStay) {
    // The listener ten cells from the Open scene's source, well inside its rings.
    auto on = sessionWith(loadOpenScene, true);
    auto off = sessionWith(loadOpenScene, false);
    for (Session* s : {on.get(), off.get()}) {
        placeListener(s->lab.scene.listener, {58, 58});
        runTicks(*s, 60);
    }
    EXPECT_EQ(on->audio.publisher.lastPublished().pickupLeft, 0.0);
    EXPECT_EQ(on->audio.publisher.lastPublished().pickupRight, 0.0);
    ASSERT_NE(off->audio.publisher.lastPublished().pickupLeft, 0.0);  // so the check above can fail
    // The gains the mixer plays each source at are the view's business no more.
    ASSERT_EQ(on->audio.publisher.lastPublished().gains.size(), 1u);
    EXPECT_EQ(on->audio.publisher.lastPublished().gains[0].left, off->audio.publisher.lastPublished().gains[0].left);
    EXPECT_EQ(on->audio.publisher.lastPublished().gains[0].right, off->audio.publisher.lastPublished().gains[0].right);
    EXPECT_EQ(on->audio.publisher.lastPublished().sources[0].frequency, 440.0);
}

TEST(VisibleWaves, SwitchingRestartsTheFieldAndSettingItAgainChangesNothing) {
    auto session = sessionWith(loadDemoScene, false);
    runTicks(*session, 30);
    setView(*session, ViewKind::HeatMap);
    EXPECT_FALSE(atRest(session->lab.field));

    setView(*session, ViewKind::VisibleWaves);
    EXPECT_EQ(session->view.kind, ViewKind::VisibleWaves);
    EXPECT_TRUE(atRest(session->lab.field));
    EXPECT_TRUE(std::all_of(session->picture.pixels.begin(), session->picture.pixels.end(),
                            [](std::uint32_t p) { return p == 0u; }));
    EXPECT_EQ(session->picture.exposure.level, 0.0);
    for (const SoundSource& s : session->lab.scene.sources) EXPECT_EQ(s.phase, 0.0);
    EXPECT_EQ(session->lab.scene.sources.size(), 2u);

    runTicks(*session, 30);
    const PressureField held = session->lab.field.current;
    setView(*session, ViewKind::VisibleWaves);
    EXPECT_EQ(session->lab.field.current, held);

    setView(*session, ViewKind::HeatMap);
    EXPECT_EQ(session->view.kind, ViewKind::HeatMap);
    EXPECT_TRUE(atRest(session->lab.field));
}

// The view leaves the tone table's read position alone, so switching it off
// again gives the ordinary lab exactly as if the view had never been on.
TEST(VisibleWaves, SwitchedOffAgainTheLabRunsAsIfItHadNeverBeenOn) {
    auto visited = sessionWith(loadDemoScene, true);
    runTicks(*visited, 45);
    setView(*visited, ViewKind::HeatMap);
    auto plain = sessionWith(loadDemoScene, false);
    runTicks(*visited, 40);
    runTicks(*plain, 40);
    EXPECT_EQ(visited->lab.field.current, plain->lab.field.current);
    EXPECT_EQ(visited->picture.pixels, plain->picture.pixels);
}

}  // namespace
}  // namespace varn
