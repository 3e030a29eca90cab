#include "app/undo_history.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "app/session.hpp"

namespace varn {

namespace {

// Bit for bit, so a thickness that changed in its last digit is a change.
bool sameCell(const WallCell& a, const WallCell& b) {
    return a.isWall == b.isWall && a.material == b.material &&
           std::bit_cast<std::uint64_t>(a.thickness) == std::bit_cast<std::uint64_t>(b.thickness);
}

// What a person set: walking phases and read positions are the run's.
bool sameSource(const SoundSource& a, const SoundSource& b) {
    return a.x == b.x && a.y == b.y && a.frequency == b.frequency && a.amplitude == b.amplitude;
}

bool sameSources(const SourceList& a, const SourceList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameSource);
}

bool sameListener(const Listener& a, const Listener& b) {
    return a.present == b.present && (!a.present || (a.x == b.x && a.y == b.y));
}

template <typename Run>
void appendCell(std::vector<Run>& runs, int index, const WallCell& cell) {
    if (!runs.empty()) {
        Run& last = runs.back();
        if (last.first + last.count == index && sameCell(last.cell, cell) && last.count < 0xFFFF) {
            ++last.count;
            return;
        }
    }
    runs.push_back({cell, static_cast<std::uint16_t>(index), 1});
}

// The sources a step brings back, playing on where they still play: a source
// that is there now with the same place and tone keeps its drive's phase and
// read position, so undoing an edit of one source does not jolt the others.
// Edits change one stretch of the list (an append, a removal, a retune), so
// the sources before and after it are matched by position from either end.
void carryDrive(SourceList& restored, const SourceList& now) {
    // True when the pair is one source, whose drive then carries over.
    const auto carry = [](SoundSource& r, const SoundSource& n) {
        if (!sameSource(r, n)) return false;
        r.phase = n.phase;
        r.samplePosition = n.samplePosition;
        return true;
    };
    std::size_t head = 0;
    while (head < restored.size() && head < now.size() && carry(restored[head], now[head])) ++head;
    std::size_t tail = 0;
    while (tail < restored.size() - head && tail < now.size() - head &&
           carry(restored[restored.size() - 1 - tail], now[now.size() - 1 - tail]))
        ++tail;
}

}  // namespace

std::size_t UndoHistory::Step::bytes() const {
    return sizeof(Step) + walls.capacity() * sizeof(CellRun) +
           (sources ? sources->capacity() * sizeof(SoundSource) : 0);
}

void UndoHistory::note(const Session& session, unsigned parts) {
    const Scene& scene = session.lab.scene;
    const unsigned fresh = parts & ~openParts_;
    if (fresh & kEditWalls) baseGrid_.assign(scene.grid.begin(), scene.grid.end());
    if (fresh & kEditSources) baseSources_ = scene.sources;
    if (fresh & kEditListener) baseListener_ = scene.listener;
    if (fresh & kEditView) baseView_ = session.view.kind;
    openParts_ |= parts;
}

void UndoHistory::begin(const Session& session, unsigned parts, const AtmosphereSliders* sliders) {
    if (open_) end(session);
    open_ = true;
    openParts_ = 0;
    note(session, parts);
    baseSliders_.reset();
    if (sliders != nullptr) baseSliders_ = *sliders;
}

void UndoHistory::widen(const Session& session, unsigned parts) {
    if (open_) note(session, parts);
}

bool UndoHistory::end(const Session& session, const AtmosphereSliders* sliders) {
    if (!open_) return false;
    open_ = false;
    const unsigned parts = std::exchange(openParts_, 0u);
    const Scene& scene = session.lab.scene;

    Step step;
    step.restartsField = (parts & kEditRestartsField) != 0;
    if (parts & kEditWalls) {
        for (int i = 0; i < kCellCount; ++i) {
            if (!sameCell(baseGrid_[i], scene.grid[i])) appendCell(step.walls, i, baseGrid_[i]);
        }
        step.walls.shrink_to_fit();
    }
    if ((parts & kEditSources) && !sameSources(baseSources_, scene.sources)) {
        step.sources = std::move(baseSources_);
        baseSources_ = {};
    }
    if ((parts & kEditListener) && !sameListener(baseListener_, scene.listener)) {
        step.listener = baseListener_;
    }
    if ((parts & kEditView) && baseView_ != session.view.kind) {
        step.view = baseView_;
    }
    if (baseSliders_ && sliders != nullptr && *baseSliders_ != *sliders) step.sliders = baseSliders_;

    if (step.walls.empty() && !step.sources && !step.listener && !step.view && !step.sliders)
        return false;
    step.state = ++lastState_;
    undo_.push_back(std::move(step));
    redo_.clear();
    trim();
    return true;
}

void UndoHistory::apply(Step& step, Session& session, AtmosphereSliders& sliders) {
    Scene& scene = session.lab.scene;
    if (!step.walls.empty()) {
        std::vector<CellRun> now;
        now.reserve(step.walls.size());
        for (const CellRun& run : step.walls) {
            for (int i = run.first; i < run.first + run.count; ++i) {
                // Through the grid's edit call, so what derives from the walls follows.
                WallCell& cell = editWallCell(scene.grid, i % kGridWidth, i / kGridWidth);
                appendCell(now, i, cell);
                cell = run.cell;
            }
        }
        now.shrink_to_fit();
        step.walls = std::move(now);
    }
    if (step.sources) {
        SourceList restored = std::move(*step.sources);
        if (!step.restartsField) carryDrive(restored, scene.sources);
        step.sources = std::move(scene.sources);
        scene.sources = std::move(restored);
    }
    if (step.listener) std::swap(*step.listener, scene.listener);
    if (step.sliders) std::swap(*step.sliders, sliders);
    if (step.view) {
        const ViewKind now = session.view.kind;
        setView(session, *step.view);
        step.view = now;
    }
    if (step.restartsField) restartField(session);
}

bool UndoHistory::undo(Session& session, AtmosphereSliders& sliders) {
    return travel(undo_, redo_, session, sliders);
}

bool UndoHistory::redo(Session& session, AtmosphereSliders& sliders) {
    return travel(redo_, undo_, session, sliders);
}

bool UndoHistory::travel(std::deque<Step>& from, std::deque<Step>& to, Session& session,
                         AtmosphereSliders& sliders) {
    // An open step is the newest action: it ends first, and as a new step
    // it leaves nothing to redo.
    if (open_) end(session, &sliders);
    if (from.empty()) return false;
    to.push_back(std::move(from.back()));
    from.pop_back();
    apply(to.back(), session, sliders);
    trim();
    return true;
}

std::size_t UndoHistory::bytes() const {
    std::size_t total = 0;
    for (const Step& step : undo_) total += step.bytes();
    for (const Step& step : redo_) total += step.bytes();
    return total;
}

void UndoHistory::trim() {
    // The farthest from now go first: the oldest to undo, then the last to redo.
    auto dropFarthest = [this] {
        if (!undo_.empty()) {
            // What is left to undo now starts from the state this step made.
            oldestState_ = undo_.front().state;
            undo_.pop_front();
        } else {
            redo_.pop_front();
        }
    };
    while (undo_.size() + redo_.size() > kMaxSteps) dropFarthest();
    while (undo_.size() + redo_.size() > 1 && bytes() > kMaxBytes) dropFarthest();
}

void UndoHistory::clear() {
    oldestState_ = ++lastState_;
    undo_.clear();
    redo_.clear();
    open_ = false;
    openParts_ = 0;
}

}  // namespace varn
