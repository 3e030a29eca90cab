#pragma once
// Undo and redo of a person's edits, one step per action.
//
// A step keeps only what its action changed, as the other side of the change:
// the wall cells that differ (as runs of neighbouring cells with one value),
// the source list, the listener, the view and the atmosphere sliders, each
// only when the action changed it. Undoing a step swaps what it keeps with
// what the scene holds now, so the same step redoes it afterwards. Between
// steps the listener may walk (A/D/W/S is navigation, never a step); a step
// that never touched the listener leaves it where it walked to.
//
// Memory: at most kMaxSteps steps and kMaxBytes of them together; past
// either the oldest steps go first. A step of walls holds one 24-byte run per
// stretch of changed cells in a row with one old value, so at most 22272 runs
// (522 KiB) even when every cell changed to a different value, and a few
// dozen bytes for a stroke or a rectangle; a step that changed the source
// list holds the whole list at 48 bytes a source. 100 steps of the largest
// wall changes take under 52 MiB, so the byte cap only shortens the history
// for source lists of many thousands, which only files can bring. While a
// step is open the history also keeps one copy of what it may change (the
// grid: 348 KiB), reused from step to step.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "app/view_kind.hpp"
#include "scene/entities.hpp"
#include "scene/wall_grid.hpp"

namespace varn {

struct Session;

// The three atmosphere sliders' positions (0..kSliderPositions). Opening a
// file sets them, so its step carries them back.
struct AtmosphereSliders {
    int temperature = 0;
    int humidity = 0;
    int boost = 0;
    friend bool operator==(const AtmosphereSliders&, const AtmosphereSliders&) = default;
};

// What an action may change, named when its step opens.
enum EditParts : unsigned {
    kEditWalls = 1u << 0,
    kEditSources = 1u << 1,
    kEditListener = 1u << 2,
    kEditView = 1u << 3,  // the visible-waves view
    kEditScene = kEditWalls | kEditSources | kEditListener,
    // The action restarted the field (a scene button, a file): undoing and
    // redoing it restart it again. Every other step leaves the field running.
    kEditRestartsField = 1u << 4,
};

class UndoHistory {
public:
    static constexpr std::size_t kMaxSteps = 100;
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

    // Opens a step for an action about to change `parts` of the session,
    // noting them as they stand; a step still open is ended first. With
    // `sliders`, the atmosphere sliders are part of the step too.
    void begin(const Session& session, unsigned parts, const AtmosphereSliders* sliders = nullptr);
    // Adds `parts` to the open step, noted as they stand now: a gesture
    // whose last event may change more than its first did.
    void widen(const Session& session, unsigned parts);
    // Closes the open step. A step that changed nothing is dropped; one that
    // did becomes the newest to undo and forgets every step to redo. Returns
    // whether a step was kept.
    bool end(const Session& session, const AtmosphereSliders* sliders = nullptr);
    bool stepOpen() const { return open_; }

    // Undoes the newest step (ending an open one first), or redoes the step
    // undone last. `sliders` holds the atmosphere sliders' positions now and,
    // after a step that carries them, the positions to set. Returns whether
    // there was a step.
    bool undo(Session& session, AtmosphereSliders& sliders);
    bool redo(Session& session, AtmosphereSliders& sliders);

    std::size_t undoCount() const { return undo_.size(); }
    // Names the scene's state as the steps made it: equal only when undo and
    // redo have brought the scene back to the same step, and different after
    // any new step (an open one counts once it ends). The window compares it
    // with the state it last saved or opened.
    std::uint64_t state() const { return undo_.empty() ? oldestState_ : undo_.back().state; }
    std::size_t redoCount() const { return redo_.size(); }
    // What the kept steps take in memory, the open step's copy not included.
    std::size_t bytes() const;
    void clear();

private:
    struct CellRun {
        WallCell cell;
        std::uint16_t first = 0;  // cell index
        std::uint16_t count = 0;
    };
    // The other side of one action: what undoing it puts back.
    struct Step {
        std::vector<CellRun> walls;
        std::optional<SourceList> sources;
        std::optional<Listener> listener;
        std::optional<ViewKind> view;
        std::optional<AtmosphereSliders> sliders;
        bool restartsField = false;
        std::uint64_t state = 0;  // the scene's state once this step is done
        std::size_t bytes() const;
    };

    void note(const Session& session, unsigned parts);
    static void apply(Step& step, Session& session, AtmosphereSliders& sliders);
    // Applies the newest step of `from` and moves it to `to`.
    bool travel(std::deque<Step>& from, std::deque<Step>& to, Session& session,
                AtmosphereSliders& sliders);
    void trim();

    std::deque<Step> undo_;  // newest at the back
    std::deque<Step> redo_;  // next to redo at the back
    std::uint64_t lastState_ = 0;    // the newest state handed out
    std::uint64_t oldestState_ = 0;  // the state before the oldest step kept

    // The open step's parts as they stood when noted.
    bool open_ = false;
    unsigned openParts_ = 0;
    std::vector<WallCell> baseGrid_;
    SourceList baseSources_;
    Listener baseListener_;
    ViewKind baseView_ = ViewKind::HeatMap;
    std::optional<AtmosphereSliders> baseSliders_;
};

}  // namespace varn
