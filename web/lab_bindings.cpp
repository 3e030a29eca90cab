// The page's lab: one Session driven as the window drives its own (the
// 33 ms tick, the sidebar's controls, the pointer tools, the cell menu, keys,
// undo, files), with the test hook's deterministic ticks beside it, which
// step as varn-headless does. Everything here calls the core; the page's
// JavaScript only draws and forwards events.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bench.hpp"
#include "app/cell_menu_model.hpp"
#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"
#include "app/step_with_sound.hpp"
#include "app/tick.hpp"
#include "app/undo_history.hpp"
#include "app/undoable_edits.hpp"
#include "base/json_text.hpp"
#include "base/number_text.hpp"
#include "base/slider_mapping.hpp"
#include "render/acoustic_colours.hpp"
#include "render/status_text.hpp"
#include "scene/scene_file.hpp"
#include "sim/acoustic_field.hpp"
#include "sound_message.hpp"

namespace varn::web {

namespace {

std::string jsonText(const std::string& s) { return jsonString(s); }

// JavaScript reads it back as the very double.
std::string jsonNumber(double v) { return shortestText(v); }

const char* kindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::Picker: return "picker";
        case ControlKind::Slider: return "slider";
        case ControlKind::Checkbox: return "checkbox";
        case ControlKind::Button: return "button";
    }
    return "button";
}

ScenePreset presetOf(int id) {
    switch (id) {
        case kClearButton: return &clearScene;
        case kOpenButton: return &loadOpenScene;
        case kRoomButton: return &loadRoomScene;
        case kCorridorButton: return &loadCorridorScene;
        case kDemoButton: return &loadDemoScene;
        default: return nullptr;
    }
}

constexpr std::size_t slot(ControlId id) { return static_cast<std::size_t>(id - kFirstControlId); }

// The sidebar as the page's HTML controls set it: pickers' selections and
// sliders' positions, read by the core whenever it needs a value.
class PageControls : public Controls {
public:
    PageControls() {
        for (const SidebarControl& control : kSidebarControls) positions_[slot(control.id)] = control.start;
    }
    int pickerSelection(ControlId picker) const override { return positions_[slot(picker)]; }
    double sliderValue(ControlId slider, double lo, double hi) const override {
        return varn::sliderValue(positions_[slot(slider)], 0, kSliderPositions, lo, hi);
    }
    int position(ControlId id) const { return positions_[slot(id)]; }
    void set(ControlId id, int position) { positions_[slot(id)] = position; }

private:
    std::array<int, kControlCount> positions_{};
};

// A slider's value as a run without a window takes it: the exact value it
// was last given (a file's atmosphere, or the start value varn-headless
// uses) while the slider still stands at the position that value put it at;
// the position's own value once it has been moved.
struct ExactValue {
    int position = 0;
    double value = 0.0;
};

}  // namespace

class WebLab {
public:
    WebLab() : session_(std::make_unique<Session>()) {
        prepareSession(*session_);
        varn::loadScene(*session_, loadDemoScene);
        for (const ControlId id : {kTemperatureSlider, kHumiditySlider, kBoostSlider, kVolumeSlider})
            exact_[slot(id)] = {sidebarControl(id).start, sliderStartValue(id)};
        restartRecording();
    }

    // ---- the sidebar table, for the page to build its controls from ----
    std::string sidebarJson() const {
        std::string out = "{\"positions\": " + std::to_string(kSliderPositions) + ", \"controls\": [";
        bool first = true;
        for (const SidebarControl& c : kSidebarControls) {
            if (!first) out += ",";
            first = false;
            out += "\n{\"id\": " + std::to_string(c.id) + ", \"kind\": \"" + kindName(c.kind) +
                   "\", \"name\": " + jsonText(c.objectName) + ", \"label\": " + jsonText(c.label) +
                   ", \"unit\": " + jsonText(c.unit) + ", \"lo\": " + jsonNumber(c.range.lo) +
                   ", \"hi\": " + jsonNumber(c.range.hi) + ", \"start\": " + std::to_string(c.start) +
                   ", \"tooltip\": " + jsonText(c.tooltip) + ", \"items\": [";
            for (std::size_t i = 0; i < c.items.size(); ++i)
                out += (i > 0 ? ", " : "") + jsonText(c.items[i]);
            out += "]}";
        }
        return out + "]}";
    }

    int position(int id) const { return controls_.position(static_cast<ControlId>(id)); }
    void setPosition(int id, int position) { controls_.set(static_cast<ControlId>(id), position); }
    std::string sliderText(int id) const {
        const auto slider = static_cast<ControlId>(id);
        return sliderValueText(slider, controlValue(controls_, slider));
    }
    void setMuted(bool muted) { session_->audio.muted.store(muted); }

    // ---- buttons, view, undo, files ----
    void pressButton(int id) {
        if (const ScenePreset preset = presetOf(id)) {
            loadSceneUndoable(*session_, history_, preset);
            // A built-in scene is no lesson: its notes would be wrong on it.
            notes_ = SceneNotes{};
        }
    }

    void setView(int kind) {
        setViewUndoable(*session_, history_, static_cast<ViewKind>(std::clamp(kind, 0, 3)));
        followView();
    }
    int view() const { return static_cast<int>(session_->view.kind); }

    bool undo() { return travel(&UndoHistory::undo); }
    bool redo() { return travel(&UndoHistory::redo); }

    // Opens a scene file's text as the window opens a file: refused whole
    // with the reader's line, or one undo step with the sliders set from its
    // atmosphere and the view it names. Returns the refusal, empty on success.
    std::string openText(const std::string& text) {
        Scene file;
        SceneNotes notes;
        std::string error;
        if (!parseSceneFile(text, file, notes, error)) return error;
        AtmosphereSliders sliders = atmosphereSliders();
        openSceneUndoable(*session_, history_, file, sliders, notes.view);
        setAtmosphereSliders(sliders);
        exact_[slot(kTemperatureSlider)] = {sliders.temperature, file.atmosphere.temperatureC};
        exact_[slot(kHumiditySlider)] = {sliders.humidity, file.atmosphere.humidity};
        exact_[slot(kBoostSlider)] = {sliders.boost, file.atmosphere.speedBoost};
        notes_ = notes;
        followView();
        return {};
    }

    // What Save writes: the scene with the atmosphere the sliders apply, and
    // a lesson's notes naming the view it is in now.
    std::string saveText() const {
        Scene saved;
        const Scene& scene = session_->lab.scene;
        saved.grid = scene.grid;
        saved.sources = scene.sources;
        saved.listener = scene.listener;
        saved.atmosphere = atmosphereAt(atmosphereSliders());
        SceneNotes notes = notes_;
        if (notes.view != SceneFileView::Unset) {
            const ViewKind kind = session_->view.kind;
            notes.view = kind == ViewKind::HeatMap        ? SceneFileView::Heat
                         : kind == ViewKind::VisibleWaves ? SceneFileView::Waves
                                                          : SceneFileView::Acoustic;
        }
        return sceneFileText(saved, notes);
    }

    // Names the scene as the edits made it, with the atmosphere sliders: the
    // page compares it with what it last opened or saved before it lets a
    // person leave with edits unsaved.
    std::string editState() const {
        const AtmosphereSliders s = atmosphereSliders();
        return std::to_string(history_.state()) + ":" + std::to_string(s.temperature) + "," +
               std::to_string(s.humidity) + "," + std::to_string(s.boost);
    }

    std::string notesJson() const {
        std::string out = "{\"title\": " + jsonText(notes_.title) +
                          ", \"explanation\": " + jsonText(notes_.explanation) + ", \"thingsToTry\": [";
        for (std::size_t i = 0; i < notes_.thingsToTry.size(); ++i)
            out += (i > 0 ? ", " : "") + jsonText(notes_.thingsToTry[i]);
        return out + "]}";
    }

    // ---- keys and the clock ----
    void setKeys(int mask) {
        keys_ = MoveKeys{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
    }
    // A press of W/A/S/D, repeats included, moves by the keys held now.
    void movementKey() { onMovementKey(session_->lab.scene, keys_); }
    void togglePause() { varn::togglePause(*session_); }
    void requestStep() { varn::requestStep(*session_); }
    bool paused() const { return session_->clock.paused; }

    // ---- the live clock ----
    // One 33 ms tick as the window takes it. With the worklet running
    // (`soundRunning`), it has taken `consumed` more of the ears' frames since
    // the last tick; the tick's message for it is then soundMessage().
    // Returns whether the status line is due for a refresh.
    bool liveTick(bool soundRunning, int consumed) {
        AudioEngine& audio = session_->audio;
        // The queue here mirrors the worklet's: what was sent and not yet
        // played, so the acoustic view's pacing (tick.cpp) reads its level.
        audio.audioReady.store(soundRunning);
        discardFrames(std::min(consumed, mirrored_));
        mirrored_ = std::max(0, mirrored_ - consumed);
        const TickRepaint repaint = onTick(*session_, tickInputsFrom(controls_, keys_));
        recording_.record(*session_, liveTicks_++);
        message_.clear();
        if (soundRunning) {
            const bool reset = audio.phaseResetRequested.exchange(false);
            message_ = tickMessage(reset);
            mirrored_ = audio.fieldSound.available();
        } else {
            discardFrames(audio.fieldSound.available());
            mirrored_ = 0;
        }
        return repaint.statusBar;
    }

    // Back to the live clock after the test hook's ticks: what those left in
    // the ears' queue was never sent to the worklet, so it goes.
    void resumeLive() {
        discardFrames(session_->audio.fieldSound.available());
        mirrored_ = 0;
    }

    emscripten::val soundMessage() const {
        return emscripten::val(emscripten::typed_memory_view(message_.size(), message_.data()));
    }

    // The worklet's last output level, for the status line and its meter.
    void setPeak(double peak) { session_->audio.peakLevel.store(peak); }

    // ---- the test hook's ticks ----
    // Starts the recorded sound afresh, the ears' queue as a run without a
    // device starts it: empty, but for the block of silence the acoustic
    // view puts ahead of its first samples (Session's setView).
    void restartRecording() {
        AudioEngine& audio = session_->audio;
        discardFrames(audio.fieldSound.available());
        if (isAcoustic(session_->view.kind)) {
            const std::vector<float> silence(2 * static_cast<std::size_t>(kBlockFrames), 0.0f);
            audio.fieldSound.write(silence.data(), kBlockFrames);
        }
        mirrored_ = 0;
        pace_ = SoundPace{};
        recorded_.clear();
        replay_.clear();
    }

    // `n` ticks as varn-headless takes them (stepWithSound), each picture
    // drawn, every block recorded, and for the worklet's replay what each
    // tick handed its blocks.
    void manualTicks(int n) {
        AudioEngine& audio = session_->audio;
        audio.audioReady.store(false);
        const TickInputs inputs = runInputs();
        for (int t = 0; t < n; ++t) {
            const bool reset = audio.phaseResetRequested.load();
            // stepWithSound's tick and catch-up, with the tick's message taken
            // between the two, before the blocks read the queue.
            onTick(*session_, inputs, TickPicture::Draw);
            pace_.ticks += 1;
            std::vector<double> message = tickMessage(reset);
            int blocks = 0;
            while (pace_.blocks * kBlockFrames < pace_.ticks * kFramesPerTick) {
                renderAudioBlock(audio, pace_.block.data(), kBlockFrames, kStreamSampleRate);
                pace_.blocks += 1;
                recorded_.insert(recorded_.end(), pace_.block.begin(), pace_.block.end());
                blocks += 1;
            }
            mirrored_ = audio.fieldSound.available();
            replay_.push_back({std::move(message), blocks});
        }
    }

    int replayTicks() const { return static_cast<int>(replay_.size()); }
    emscripten::val replayMessage(int tick) const {
        const std::vector<double>& m = replay_.at(static_cast<std::size_t>(tick)).message;
        return emscripten::val(emscripten::typed_memory_view(m.size(), m.data()));
    }
    int replayBlocks(int tick) const { return replay_.at(static_cast<std::size_t>(tick)).blocks; }

    emscripten::val sound() const {
        return emscripten::val(emscripten::typed_memory_view(recorded_.size(), recorded_.data()));
    }

    // What varn-headless --field writes: the field, or in the acoustic view
    // its pressure in pascals.
    emscripten::val field() {
        if (isAcoustic(session_->view.kind)) {
            acousticPressureMap(session_->lab.acoustic, map_);
        } else {
            map_ = session_->lab.field.current;
        }
        return emscripten::val(emscripten::typed_memory_view(map_.size(), map_.data()));
    }

    // 0x00RRGGBB per cell, row-major.
    emscripten::val pixels() const {
        const PixelBuffer& p = session_->picture.pixels;
        return emscripten::val(emscripten::typed_memory_view(p.size(), p.data()));
    }

    // ---- the field on the page and the pointer ----
    // The canvas' size in CSS pixels; pointer positions are relative to it.
    void setFieldSize(int width, int height) {
        view_.fieldRect = Rect{0, 0, std::max(width, 1), std::max(height, 1)};
        followView();
    }
    emscripten::val pictureRect() const {
        const Rect r = view_.pictureRect();
        emscripten::val out = emscripten::val::object();
        out.set("left", r.left);
        out.set("top", r.top);
        out.set("right", r.right);
        out.set("bottom", r.bottom);
        return out;
    }
    emscripten::val cellCentre(int x, int y) const {
        const Point p = view_.cellCentre(CellCoord{x, y});
        emscripten::val out = emscripten::val::object();
        out.set("x", p.x);
        out.set("y", p.y);
        return out;
    }
    emscripten::val cellAt(int px, int py) const {
        if (!view_.pointInField(px, py)) return emscripten::val::null();
        const CellCoord c = view_.clientToCell(px, py);
        emscripten::val out = emscripten::val::object();
        out.set("x", c.x);
        out.set("y", c.y);
        return out;
    }

    void pointerDown(int px, int py) {
        pointerDownUndoable(*session_, history_, interaction_, view_, controls_, px, py);
    }
    void pointerMove(int px, int py) {
        pointerMoveUndoable(*session_, history_, interaction_, view_, controls_, px, py);
    }
    // What the release did beyond the scene, for the page to say or show:
    // 1 a source refused (the scene holds as many as it can), 2 a probe
    // refused (the bench holds eight), 4 the bench changed (a probe placed,
    // a line drawn), which opens it.
    int pointerUp(int px, int py) {
        pointerUpUndoable(*session_, history_, interaction_, view_, controls_, px, py);
        int result = 0;
        if (interaction_.sourceRefused) result |= 1;
        interaction_.sourceRefused = false;
        Bench& bench = session_->bench;
        if (interaction_.probeAt) {
            if (addProbe(bench, *interaction_.probeAt)) result |= 4;
            else if (bench.probes.size() >= kMaxProbes) result |= 2;
            interaction_.probeAt.reset();
        }
        if (interaction_.lineDrawn) {
            bench.line = interaction_.lineDrawn;
            interaction_.lineDrawn.reset();
            result |= 4;
        }
        return result;
    }

    // The wall rectangle or line being dragged, in canvas pixels.
    emscripten::val overlays() const {
        const PointerOverlays o =
            pointerOverlays(interaction_, currentTool(controls_), view_);
        emscripten::val out = emscripten::val::object();
        if (o.dragOutline) {
            emscripten::val r = emscripten::val::object();
            r.set("left", o.dragOutline->left);
            r.set("top", o.dragOutline->top);
            r.set("right", o.dragOutline->right);
            r.set("bottom", o.dragOutline->bottom);
            out.set("outline", r);
        }
        if (o.dragLine) {
            emscripten::val l = emscripten::val::object();
            l.set("x0", o.dragLine->from.x);
            l.set("y0", o.dragLine->from.y);
            l.set("x1", o.dragLine->to.x);
            l.set("y1", o.dragLine->to.y);
            out.set("line", l);
        }
        return out;
    }

    // Where the sources and the listener are drawn, in canvas pixels.
    std::string markersJson() const {
        const Scene& scene = session_->lab.scene;
        std::string out = "{\"sources\": [";
        for (std::size_t i = 0; i < scene.sources.size(); ++i) {
            int cx = 0, cy = 0;
            view_.markerCentre(scene.sources[i].x, scene.sources[i].y, cx, cy);
            out += (i > 0 ? ", [" : "[") + std::to_string(cx) + ", " + std::to_string(cy) + "]";
        }
        out += "], \"listener\": ";
        if (scene.listener.present) {
            int cx = 0, cy = 0;
            view_.markerCentre(scene.listener.x, scene.listener.y, cx, cy);
            out += "[" + std::to_string(cx) + ", " + std::to_string(cy) + "]";
        } else {
            out += "null";
        }
        return out + "}";
    }

    // The right-click menu for the cell under the point: its items as JSON
    // (an empty list when there is nothing to offer); chooseMenuItem then
    // acts on exactly what was found there.
    std::string openCellMenu(int px, int py) {
        menu_.reset();
        if (!view_.pointInField(px, py)) return "[]";
        menu_ = buildCellMenu(session_->lab.scene, view_.clientToCell(px, py), &session_->bench);
        std::string out = "[";
        for (std::size_t i = 0; i < menu_->items.size(); ++i) {
            const CellMenuItem& item = menu_->items[i];
            out += (i > 0 ? ", " : "");
            out += item.isSeparator() ? std::string("null")
                                      : "{\"id\": " + std::to_string(item.id) + ", \"label\": " +
                                            jsonText(item.label) + "}";
        }
        return out + "]";
    }
    bool chooseMenuItem(int command) {
        if (!menu_) return false;
        const CellMenu menu = *menu_;
        menu_.reset();
        if (applyBenchCommand(session_->bench, menu, command)) return true;
        return applyCellMenuCommandUndoable(*session_, history_, menu, command, controls_);
    }

    // The acoustic view's colour bar: its title, scale, and the ramp's
    // colours (0x00RRGGBB) a tenth of a decibel apart from the floor up; for
    // the signed pressure the warm ramp, then the cool one. Null elsewhere.
    emscripten::val colourBar() const {
        const ViewKind kind = session_->view.kind;
        if (!isAcoustic(kind)) return emscripten::val::null();
        const ColourBar bar = kind == ViewKind::AcousticLevel ? levelColourBar() : pressureColourBar();
        const int steps = static_cast<int>((bar.ceilingDb - bar.floorDb) * 10.0 + 0.5);
        emscripten::val warm = emscripten::val::array();
        emscripten::val cool = emscripten::val::array();
        for (int i = 0; i <= steps; ++i) {
            const double db = bar.floorDb + i / 10.0;
            if (bar.ramp == ColourBarRamp::Level) {
                warm.call<void>("push", levelColour(db));
            } else {
                warm.call<void>("push", pressureColour(db, false));
                cool.call<void>("push", pressureColour(db, true));
            }
        }
        emscripten::val out = emscripten::val::object();
        out.set("title", bar.title);
        out.set("floor", bar.floorDb);
        out.set("ceiling", bar.ceilingDb);
        out.set("warm", warm);
        if (bar.ramp == ColourBarRamp::Pressure) out.set("cool", cool);
        return out;
    }

    // Metres per cell in the acoustic view, whose picture is to scale; 0 in
    // the others, which have no physical scale.
    double metresPerCell() const { return isAcoustic(session_->view.kind) ? kAcousticCellSize : 0.0; }

    // ---- the bench ----
    // What the bench panel shows now: the listener's reading, each probe's,
    // the graph along the measuring line, and slow motion.
    std::string benchJson() const {
        const Session& session = *session_;
        const Bench& bench = session.bench;
        const ViewKind view = session.view.kind;
        std::string out = "{\"listener\": ";
        const std::optional<Reading> heard = listenerReading(session);
        out += heard ? jsonText("Listener: " + readingText(*heard)) : jsonText("Listener: none in the field");
        out += ", \"probes\": [";
        for (std::size_t i = 0; i < bench.probes.size(); ++i) {
            const CellCoord cell = bench.probes[i];
            int cx = 0, cy = 0;
            view_.markerCentre(cell.x, cell.y, cx, cy);
            out += (i > 0 ? ", " : "") + std::string("{\"place\": ") + jsonText(cellPlace(view, cell)) +
                   ", \"reading\": " + jsonText(readingText(readCell(session, cell))) +
                   ", \"at\": [" + std::to_string(cx) + ", " + std::to_string(cy) + "]}";
        }
        out += "], \"line\": ";
        if (bench.line) {
            std::vector<LineSample> samples;
            sampleLine(session, *bench.line, samples);
            const Point from = view_.cellCentre(bench.line->from);
            const Point to = view_.cellCentre(bench.line->to);
            out += "{\"caption\": " +
                   jsonText("Along the line from " + cellPlace(view, bench.line->from) + " to " +
                            cellPlace(view, bench.line->to)) +
                   ", \"xLabel\": " + jsonText(std::string("distance (") + lineDistanceUnit(view) + ")") +
                   ", \"yLabel\": " + jsonText(isAcoustic(view) ? "level (dB)" : "pressure") +
                   ", \"ends\": [" + std::to_string(from.x) + ", " + std::to_string(from.y) + ", " +
                   std::to_string(to.x) + ", " + std::to_string(to.y) + "], \"points\": [";
            for (std::size_t i = 0; i < samples.size(); ++i)
                out += (i > 0 ? ", [" : "[") + jsonNumber(samples[i].distance) + ", " +
                       jsonNumber(samples[i].value) + "]";
            out += "]}";
        } else {
            out += "null";
        }
        out += ", \"slowMotion\": " + std::string(session.clock.slowMotion ? "true" : "false");
        const char* note = inSlowMotion(session)
                               ? "Slow motion: the sound is paused, as the field runs 400 times slower than it sounds."
                           : session.clock.slowMotion ? "Slow motion works in the Acoustic pressure view."
                                                      : "";
        return out + ", \"slowNote\": " + jsonText(note) + "}";
    }
    void setSlowMotion(bool on) { session_->clock.slowMotion = on; }
    // The bench's last ten seconds as the window exports them.
    std::string benchCsv() const { return recording_.csv(); }

    // ---- what the page shows and the tests read ----
    std::string statusLine() const {
        return statusText(statusValues(session_->lab.scene, session_->audio.peakLevel.load()));
    }

    std::string stateJson() const {
        const Scene& scene = session_->lab.scene;
        std::string out = "{\"sources\": [";
        for (std::size_t i = 0; i < scene.sources.size(); ++i) {
            const SoundSource& s = scene.sources[i];
            out += (i > 0 ? ", " : "") + std::string("{\"x\": ") + jsonNumber(s.x) + ", \"y\": " +
                   jsonNumber(s.y) + ", \"frequency\": " + jsonNumber(s.frequency) +
                   ", \"amplitude\": " + jsonNumber(s.amplitude) + "}";
        }
        out += "], \"listener\": ";
        out += scene.listener.present ? "{\"x\": " + jsonNumber(scene.listener.x) + ", \"y\": " +
                                            jsonNumber(scene.listener.y) + "}"
                                      : std::string("null");
        int walls = 0;
        for (const WallCell& cell : scene.grid) walls += cell.isWall ? 1 : 0;
        out += ", \"walls\": " + std::to_string(walls);
        out += ", \"canUndo\": " + std::string(history_.undoCount() > 0 || history_.stepOpen() ? "true" : "false");
        out += ", \"canRedo\": " + std::string(history_.redoCount() > 0 ? "true" : "false");
        out += ", \"paused\": " + std::string(session_->clock.paused ? "true" : "false");
        return out + "}";
    }

private:
    struct ReplayTick {
        std::vector<double> message;
        int blocks = 0;
    };

    // Where a cell is, for people: "cell 12, 40", or in the acoustic view,
    // whose cells have a size, its centre in metres.
    static std::string cellPlace(ViewKind view, CellCoord cell) {
        char text[64];
        if (!isAcoustic(view)) {
            std::snprintf(text, sizeof text, "cell %d, %d", cell.x, cell.y);
        } else {
            std::snprintf(text, sizeof text, "x %.2f m, y %.2f m", (cell.x + 0.5) * kAcousticCellSize,
                          (cell.y + 0.5) * kAcousticCellSize);
        }
        return text;
    }

    void followView() {
        // The acoustic view draws square cells, as its picture is to scale.
        view_.squareCells = isAcoustic(session_->view.kind);
    }

    AtmosphereSliders atmosphereSliders() const {
        return {controls_.position(kTemperatureSlider), controls_.position(kHumiditySlider),
                controls_.position(kBoostSlider)};
    }
    void setAtmosphereSliders(const AtmosphereSliders& sliders) {
        controls_.set(kTemperatureSlider, sliders.temperature);
        controls_.set(kHumiditySlider, sliders.humidity);
        controls_.set(kBoostSlider, sliders.boost);
    }

    bool travel(bool (UndoHistory::*direction)(Session&, AtmosphereSliders&)) {
        AtmosphereSliders sliders = atmosphereSliders();
        if (!(history_.*direction)(*session_, sliders)) return false;
        setAtmosphereSliders(sliders);
        followView();
        return true;
    }

    double runValue(ControlId id) const {
        const ExactValue& exact = exact_[slot(id)];
        return controls_.position(id) == exact.position ? exact.value : controlValue(controls_, id);
    }
    TickInputs runInputs() const {
        TickInputs inputs;
        inputs.temperatureC = runValue(kTemperatureSlider);
        inputs.humidity = runValue(kHumiditySlider);
        inputs.speedBoost = runValue(kBoostSlider);
        inputs.volume = runValue(kVolumeSlider);
        return inputs;
    }

    void discardFrames(int frames) {
        float scratch[2 * 256];
        while (frames > 0) {
            const int got = session_->audio.fieldSound.read(scratch, std::min(frames, 256));
            if (got == 0) break;
            frames -= got;
        }
    }

    // What the mixer needs after this tick: its flags and volume, the
    // snapshot the tick published (none in the acoustic view) and the ears'
    // frames queued since the last message. The queue is read whole and
    // written back, so the blocks that follow still find every frame.
    std::vector<double> tickMessage(bool resetPhases) {
        AudioEngine& audio = session_->audio;
        const bool fieldSound = audio.fieldSoundOn.load();
        const int queued = audio.fieldSound.available();
        frames_.resize(2 * static_cast<std::size_t>(queued));
        const int got = audio.fieldSound.read(frames_.data(), queued);
        audio.fieldSound.write(frames_.data(), got);
        const int fresh = std::clamp(got - mirrored_, 0, got);
        unsigned flags = 0;
        if (resetPhases) flags |= kResetPhases;
        if (fieldSound) flags |= kFieldSoundOn;
        if (audio.muted.load()) flags |= kMuted;
        const AudioSnapshot* snapshot = fieldSound ? nullptr : &audio.publisher.lastPublished();
        return encodeSoundMessage(flags, audio.masterVolume.load(), snapshot,
                                  frames_.data() + 2 * static_cast<std::size_t>(got - fresh), fresh);
    }

    std::unique_ptr<Session> session_;
    UndoHistory history_;
    InteractionState interaction_;
    ViewGeometry view_;
    PageControls controls_;
    std::array<ExactValue, kControlCount> exact_{};
    SceneNotes notes_;
    MoveKeys keys_;
    std::optional<CellMenu> menu_;
    int mirrored_ = 0;  // frames of the ears' queue already in a message
    SoundPace pace_;
    BenchRecording recording_;
    long long liveTicks_ = 0;
    std::vector<std::int16_t> recorded_;
    std::vector<ReplayTick> replay_;
    std::vector<double> message_;
    std::vector<double> map_;
    std::vector<float> frames_;
};

}  // namespace varn::web

EMSCRIPTEN_BINDINGS(varn_lab) {
    using varn::web::WebLab;
    emscripten::class_<WebLab>("Lab")
        .constructor<>()
        .function("sidebarJson", &WebLab::sidebarJson)
        .function("position", &WebLab::position)
        .function("setPosition", &WebLab::setPosition)
        .function("sliderText", &WebLab::sliderText)
        .function("setMuted", &WebLab::setMuted)
        .function("pressButton", &WebLab::pressButton)
        .function("setView", &WebLab::setView)
        .function("view", &WebLab::view)
        .function("undo", &WebLab::undo)
        .function("redo", &WebLab::redo)
        .function("openText", &WebLab::openText)
        .function("saveText", &WebLab::saveText)
        .function("notesJson", &WebLab::notesJson)
        .function("editState", &WebLab::editState)
        .function("setKeys", &WebLab::setKeys)
        .function("movementKey", &WebLab::movementKey)
        .function("togglePause", &WebLab::togglePause)
        .function("requestStep", &WebLab::requestStep)
        .function("paused", &WebLab::paused)
        .function("liveTick", &WebLab::liveTick)
        .function("soundMessage", &WebLab::soundMessage)
        .function("resumeLive", &WebLab::resumeLive)
        .function("setPeak", &WebLab::setPeak)
        .function("restartRecording", &WebLab::restartRecording)
        .function("manualTicks", &WebLab::manualTicks)
        .function("replayTicks", &WebLab::replayTicks)
        .function("replayMessage", &WebLab::replayMessage)
        .function("replayBlocks", &WebLab::replayBlocks)
        .function("sound", &WebLab::sound)
        .function("field", &WebLab::field)
        .function("pixels", &WebLab::pixels)
        .function("setFieldSize", &WebLab::setFieldSize)
        .function("pictureRect", &WebLab::pictureRect)
        .function("cellCentre", &WebLab::cellCentre)
        .function("cellAt", &WebLab::cellAt)
        .function("pointerDown", &WebLab::pointerDown)
        .function("pointerMove", &WebLab::pointerMove)
        .function("pointerUp", &WebLab::pointerUp)
        .function("overlays", &WebLab::overlays)
        .function("markersJson", &WebLab::markersJson)
        .function("openCellMenu", &WebLab::openCellMenu)
        .function("chooseMenuItem", &WebLab::chooseMenuItem)
        .function("colourBar", &WebLab::colourBar)
        .function("benchJson", &WebLab::benchJson)
        .function("setSlowMotion", &WebLab::setSlowMotion)
        .function("benchCsv", &WebLab::benchCsv)
        .function("metresPerCell", &WebLab::metresPerCell)
        .function("statusLine", &WebLab::statusLine)
        .function("stateJson", &WebLab::stateJson);
}
