/*
 * Turns bytes into editing operations on one long-lived Run and reports the first thing that
 * breaks, or an empty string. runEditSequence resets the Run, lets step draw operations and their
 * arguments from the ByteReader until the bytes or the tick budget run out, and closes with one
 * more tick. A tick does the work twice, through the shipped code and through the reference
 * versions on a copy, and compares the results. Its order matters, since the copies have to be
 * taken before the originals move on. Failures travel as a false return, with the text kept in
 * Run::failure.
 */
#include "edit_sequence.hpp"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/cell_menu_model.hpp"
#include "app/controls.hpp"
#include "app/interaction_state.hpp"
#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"
#include "app/tick.hpp"
#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "byte_reader.hpp"
#include "invariants/lab_invariants.hpp"
#include "reference/reference.hpp"
#include "render/field_geometry.hpp"
#include "scene/presets.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"
#include "support/fake_controls.hpp"
#include "support/published_snapshot.hpp"

namespace varn::fuzz {

namespace {

// A run touches at most this many ticks, so one input stays cheap.
constexpr int kMaxTicks = 48;

// Pointer positions and window sizes a real screen can report, with room to spare.
constexpr int kPointLo = -3000;
constexpr int kPointHi = 8000;
constexpr int kSizeHi = 5000;

// Sliders at any position of their 0..100 range, pickers at any selection
// including none (-1) and one past the end.
using SliderControls = testing::FakeControls;

const ToneTable& sharedTone() {
    static const ToneTable table = [] {
        ToneTable t;
        buildToneTable(t);
        return t;
    }();
    return table;
}

// lab and audio are references into this object's own session, so the struct cannot be assigned as
// a whole; startRun resets its parts in place instead.
struct Run {
    Session session;
    Lab& lab = session.lab;
    AudioEngine& audio = session.audio;
    // The plain versions of the tick's work run beside the shipped ones on a
    // copy of the same state; every tick must give the same bits.
    Lab plainLab;
    AudioEngine plainAudio;
    std::vector<std::int16_t> plainBlock = std::vector<std::int16_t>(2 * kBlockFrames);
    PixelBuffer plainPixels = PixelBuffer(kCellCount, 0u);
    InteractionState interaction;
    ViewGeometry view;
    SliderControls controls;
    TickInputs inputs;
    std::vector<std::int16_t> block = std::vector<std::int16_t>(2 * kBlockFrames);
    int ticks = 0;
    std::string failure;
};

// The low four bits map to the four flags in order: 5 sets the first and the third. Higher bits
// are ignored.
MoveKeys keysFrom(std::uint8_t bits) {
    return MoveKeys{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
}

// An empty finding passes. Otherwise the text is stored with the operation and the tick, and the
// false return stops the caller, so the first failure is the one kept.
bool check(Run& run, std::string found, const char* after) {
    if (found.empty()) return true;
    run.failure = found + " (after " + after + ", tick " + std::to_string(run.ticks) + ")";
    return false;
}

// Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while two NaNs of the same
// pattern count as equal. The sizes are compared first so that memcmp stays inside both vectors.
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The field step of this tick, done the plain way on a copy of the state it started from.
void plainStepFrom(Run& run) {
    // This has to run before onTick, while run.lab still holds the state the tick starts from.
    Lab& plain = run.plainLab;
    plain.scene.grid = run.lab.scene.grid;
    plain.scene.sources = run.lab.scene.sources;
    plain.scene.listener = run.lab.scene.listener;
    plain.field.previous = run.lab.field.previous;
    plain.field.current = run.lab.field.current;
    plain.field.next = run.lab.field.next;
    // The copy predates the tick, so the atmosphere and the held keys from the inputs are applied
    // to it here, before its field advances.
    setAtmosphere(plain.scene.atmosphere, run.inputs.temperatureC, run.inputs.humidity,
                  run.inputs.speedBoost);
    moveListener(plain.scene.listener, plain.scene.grid, run.inputs.keys);
    reference::advanceField(plain, kTickDt);
}

// Runs after both steps. The field is compared first; the colours and the pickup are then rebuilt
// from run.lab itself, so a difference there lies in the colouring or the publishing and not in
// the step.
std::string compareWithPlain(Run& run) {
    const Lab& lab = run.lab;
    const Lab& plain = run.plainLab;
    if (!sameBits(lab.field.current, plain.field.current)) return "the step differs from the plain step";
    if (!sameBits(lab.field.previous, plain.field.previous)) return "the rotation differs from the plain step";
    for (std::size_t i = 0; i < lab.scene.sources.size(); ++i)
        if (!sameBits(lab.scene.sources[i].samplePosition, plain.scene.sources[i].samplePosition) ||
            !sameBits(lab.scene.sources[i].phase, plain.scene.sources[i].phase))
            return "source " + std::to_string(i) + "'s drive position differs from the plain drive";
    reference::colouriseField(lab, run.plainPixels);
    if (!sameBits(run.session.picture.pixels, run.plainPixels)) return "the colours differ from the plain colouriser";
    AudioSnapshot published;
    reference::publish(lab, published);
    const AudioSnapshot& shipped = run.audio.publisher.lastPublished();
    if (!sameBits(published.pickupLeft, shipped.pickupLeft) ||
        !sameBits(published.pickupRight, shipped.pickupRight))
        return "the pickup differs from the plain pickup";
    if (published.gains.size() != shipped.gains.size()) return "the gain count differs";
    for (std::size_t i = 0; i < shipped.gains.size(); ++i)
        if (!sameBits(published.gains[i].left, shipped.gains[i].left) ||
            !sameBits(published.gains[i].right, shipped.gains[i].right))
            return "source " + std::to_string(i) + "'s gains differ from the plain gains";
    return {};
}

// The mixer's state handed to the plain mixer before both render a block.
void mirrorAudio(Run& run) {
    // Called after onTick, so the snapshot is this tick's, and before either mixer renders, since
    // rendering may advance the phases or use up a pending reset. Taken later, the plain mixer
    // could start from another state than the shipped one.
    AudioEngine& a = run.audio;
    AudioEngine& p = run.plainAudio;
    test::publishSnapshot(p, a.publisher.lastPublished());
    p.audioThreadState.phases() = a.audioThreadState.phases();
    p.phaseResetRequested.store(a.phaseResetRequested.load());
    p.masterVolume.store(a.masterVolume.load());
    p.muted.store(a.muted.load());
}

bool tick(Run& run) {
    ++run.ticks;
    plainStepFrom(run);
    onTick(run.session, run.inputs);
    mirrorAudio(run);
    renderAudioBlock(run.audio, run.block.data(), kBlockFrames, kStreamSampleRate);
    reference::renderAudioBlock(run.plainAudio, run.plainBlock.data(), kBlockFrames,
                                kStreamSampleRate);
    // The || chain stops at the first failed check, so the invariants are tested before the
    // comparison with the plain versions and run.failure is not overwritten.
    if (!check(run, invariants::checkScene(run.lab), "a tick") ||
        !check(run, invariants::checkFieldAfterStep(run.lab), "a tick") ||
        !check(run, invariants::checkSnapshot(run.audio.publisher.lastPublished()), "a tick") ||
        !check(run, invariants::checkBlock(run.block.data(), run.block.size(),
                                           run.audio.peakLevel.load()),
               "a tick's audio block") ||
        !check(run, compareWithPlain(run), "a tick"))
        return false;
    // As close as the mixer's tone kernel allows (one step at most).
    const std::string blockGap = reference::mixerBlockDifference(
        run.block.data(), run.plainBlock.data(), run.block.size(), run.audio.peakLevel.load(),
        run.plainAudio.peakLevel.load());
    if (!blockGap.empty())
        return check(run, "the block differs from the plain mixer's: " + blockGap, "a tick's audio block");
    return true;
}

constexpr std::array<ScenePreset, 5> kScenes{clearScene, loadOpenScene, loadRoomScene,
                                      loadCorridorScene, loadDemoScene};

constexpr std::array<int, 11> kCommands{kCommandNone,   kDeleteWall,       kMaterialConcrete,
                                        kMaterialGlass, kMaterialWood,     kThicknessThin,
                                        kThicknessMedium, kThicknessThick, kDeleteSource,
                                        kApplySliderValues, kDeleteListener};

constexpr std::array<int, 7> kSliders{kFreqSlider,       kAmpSlider,      kThicknessSlider,
                                      kTemperatureSlider, kHumiditySlider, kBoostSlider,
                                      kVolumeSlider};

// One operation; false when an invariant broke.
bool step(Run& run, ByteReader& in) {
    // The first byte picks the operation modulo 12: 0 to 10 are the numbered cases and 11 runs
    // ticks, so byte 23 runs ticks too. The string in what names the operation for the failure
    // text.
    Lab& lab = run.lab;
    const char* what = "";
    switch (in.byte() % 12) {
        case 0:
            what = "a press";
            onPointerDown(lab.scene, run.interaction, run.view, run.controls,
                          in.intIn(kPointLo, kPointHi), in.intIn(kPointLo, kPointHi));
            break;
        case 1: {
            what = "a move";
            const int x = in.intIn(kPointLo, kPointHi);
            const int y = in.intIn(kPointLo, kPointHi);
            // An even byte gives 0; an odd one takes a further byte for an id from kToolPicker to
            // kToolPicker + 15.
            const int control = in.byte() % 2 ? kToolPicker + in.byte() % 16 : 0;
            onPointerMove(lab.scene, run.interaction, run.view, run.controls, x, y, control);
            break;
        }
        case 2:
            what = "a release";
            onPointerUp(lab.scene, run.interaction, run.view, run.controls,
                        in.intIn(kPointLo, kPointHi), in.intIn(kPointLo, kPointHi));
            break;
        case 3:
            what = "a picker or slider change";
            run.controls.toolSelection = in.intIn(-1, static_cast<int>(kToolItems.size()));
            run.controls.materialSelection = in.intIn(-1, 3);
            run.controls.sliderPositions[kSliders[in.byte() % kSliders.size()]] = in.intIn(0, 100);
            run.inputs = tickInputsFrom(run.controls, run.inputs.keys);
            break;
        case 4:
            what = "a resize";
            run.view.resize(in.intIn(0, kSizeHi), in.intIn(0, kSizeHi));
            break;
        case 5: {
            what = "a menu command";
            const CellCoord cell{in.intIn(0, kGridWidth - 1), in.intIn(0, kGridHeight - 1)};
            const CellMenu menu = buildCellMenu(lab.scene, cell);
            // The menu stays open while ticks run (they may move the listener).
            const int ticksOpen = in.byte() % 4;
            // A failed tick has already stored its own message, so returning here skips the check
            // at the end of step.
            for (int i = 0; i < ticksOpen && run.ticks < kMaxTicks; ++i)
                if (!tick(run)) return false;
            // The command may be one this menu does not offer. On an odd byte, when the menu has
            // items, it is replaced by one of them; the empty test also keeps the modulo from
            // dividing by zero.
            int command = kCommands[in.byte() % kCommands.size()];
            if (!menu.items.empty() && in.byte() % 2) command = menu.items[in.byte() % menu.items.size()].id;
            applyCellMenuCommand(lab.scene, menu, command, run.controls);
            break;
        }
        case 6: {
            // Any material number and any finite thickness, on or off the grid:
            // the readers clamp what they use.
            what = "a direct cell write";
            // Reaches up to four cells beyond each edge: x runs from -4 to kGridWidth + 3.
            const int x = in.intIn(-4, kGridWidth + 3);
            const int y = in.intIn(-4, kGridHeight + 3);
            if (in.byte() % 4 == 0) {
                eraseWallCell(lab.scene.grid, x, y);
            } else {
                const auto material = static_cast<MaterialId>(in.u32());
                paintWallCell(lab.scene.grid, x, y, material, in.finiteDouble());
            }
            break;
        }
        case 7:
            what = "a scene button";
            loadScene(run.session, kScenes[in.byte() % kScenes.size()]);
            break;
        case 8:
            what = "atmosphere extremes";
            for (int id : {kTemperatureSlider, kHumiditySlider, kBoostSlider, kVolumeSlider}) {
                // About two thirds of the byte values land on an end of the slider: byte 3 gives
                // 0, byte 4 gives 100, byte 5 gives 5 and byte 200 gives 200 % 101 = 99.
                const std::uint8_t b = in.byte();
                run.controls.sliderPositions[id] = b % 3 == 0 ? 0 : b % 3 == 1 ? 100 : b % 101;
            }
            run.inputs = tickInputsFrom(run.controls, run.inputs.keys);
            break;
        case 9: {
            what = "a movement key";
            // Two key sets are drawn: one acts at once through onMovementKey, the other stays in
            // the inputs for the ticks that follow.
            const MoveKeys keys = keysFrom(in.byte());
            run.inputs.keys = keysFrom(in.byte());
            onMovementKey(lab.scene, keys);
            break;
        }
        case 10:
            what = "mute";
            run.audio.muted.store(!run.audio.muted.load());
            break;
        default: {
            what = "ticks";
            const int n = 1 + in.byte() % 8;
            for (int i = 0; i < n && run.ticks < kMaxTicks; ++i)
                if (!tick(run)) return false;
            return true;
        }
    }
    // After an edit the field is held to checkFieldFinite; checkFieldAfterStep is kept for tick,
    // where a step has just run.
    return check(run, invariants::checkScene(lab), what) &&
           check(run, invariants::checkFieldFinite(lab), what);
}

// One scene for every input, as the window keeps one for its whole run;
// each input starts from the window's start state.
Run& startRun() {
    static Run* const run = [] {
        auto* r = new Run;
        fillEmpty(r->lab.scene.grid);
        r->lab.tone = sharedTone();
        r->plainLab.tone = sharedTone();
        return r;
    }();
    Run& r = *run;
    // What the last input left is put back from here on. A part missed would make a result depend
    // on the inputs before it, so a failure might not show when its input is replayed alone.
    loadScene(r.session, loadDemoScene);
    r.session.statusRefreshCounter = 0;
    r.interaction = InteractionState{};
    r.view = ViewGeometry{};
    r.controls = SliderControls{};
    // Derived from the controls, so it has to follow their reset.
    r.inputs = tickInputsFrom(r.controls, MoveKeys{});
    AudioEngine& a = r.audio;
    a.audioThreadState.phases().clear();
    a.phaseResetRequested.store(false);
    test::publishSnapshot(a, AudioSnapshot{});
    a.masterVolume.store(0.92);
    a.muted.store(false);
    a.peakLevel.store(0.0);
    r.ticks = 0;
    r.failure.clear();
    return r;
}

}  // namespace

std::string runEditSequence(const std::uint8_t* data, std::size_t size, EditRunStats* stats) {
    Run& run = startRun();
    ByteReader in(data, size);
    int operations = 0;
    bool ok = true;
    // An empty input runs no operation and still takes the closing tick. An operation cut short by
    // the end of the bytes reads zeros for the rest of its arguments.
    while (ok && !in.empty() && run.ticks < kMaxTicks) {
        ok = step(run, in);
        ++operations;
    }
    // Whatever the edits left must also survive being stepped.
    ok = ok && tick(run);
    // Filled on failure too. If the budget of 48 was used up without one, the closing tick brings
    // the count to 49.
    if (stats) *stats = EditRunStats{operations, run.ticks};
    return run.failure;
}

}  // namespace varn::fuzz
