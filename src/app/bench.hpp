#pragma once
// The lab bench: probes and a measuring line placed in the field, what they
// read, and their values as trace rows. Kept beside the scene, not in it:
// a bench is how a lesson looks at a scene, so saving, undo and the sound
// never see it.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/view_kind.hpp"
#include "base/grid.hpp"

namespace varn {

struct Session;

inline constexpr std::size_t kMaxProbes = 8;

// A measuring line from one cell to another, both ends included.
struct BenchLine {
    CellCoord from{0, 0};
    CellCoord to{0, 0};
    friend bool operator==(const BenchLine&, const BenchLine&) = default;
};

struct Bench {
    std::vector<CellCoord> probes;  // in the order placed, at most kMaxProbes
    std::optional<BenchLine> line;
};

// Places a probe at `cell`; false when the bench already holds kMaxProbes or
// a probe stands there already.
bool addProbe(Bench& bench, CellCoord cell);
// The first probe within a cell of `cell` (as near as a source must be for
// the right-click menu), in the order placed.
std::optional<std::size_t> findProbeNear(const Bench& bench, CellCoord cell);
void removeProbe(Bench& bench, std::size_t index);

// What a bench reads in each view: the level in dB SPL in the acoustic view,
// where a pressure sample would catch a steady tone at one phase; the field's
// pressure in the others.
struct Reading {
    double value = 0.0;
    bool decibels = false;
};
Reading readCell(const Session& session, CellCoord cell);
// What the bench reads at the listener's cell; nullopt with no listener.
std::optional<Reading> listenerReading(const Session& session);
// "72.4 dB" or "p = 0.0123".
std::string readingText(const Reading& reading);

// The line's cells (wallLineCells) and how far each lies from the start: in
// metres in the acoustic view, whose cells have a size, in cells elsewhere.
struct LineSample {
    CellCoord cell;
    double distance = 0.0;
    double value = 0.0;
};
void sampleLine(const Session& session, const BenchLine& line, std::vector<LineSample>& out);
// The distance unit sampleLine used for `view`: "m" or "cells".
const char* lineDistanceUnit(ViewKind view);

// The trace's CSV, as varn-headless --trace writes it: a header, then one row
// a tick of the tick number, its time, the listener's left and right (the
// pickup, or the acoustic view's ears in Pa), the peak level and one column
// per cell (level_X_Y in the acoustic view, p_X_Y elsewhere).
std::string traceHeader(ViewKind view, const std::vector<CellCoord>& cells);
void appendTraceRow(std::string& out, const Session& session, long long tick,
                    const std::vector<CellCoord>& cells);

// The bench's cells in trace order: the probes, then the line's cells.
std::vector<CellCoord> benchCells(const Bench& bench);

// The last kBenchRecordingTicks trace rows of the bench's cells, for the
// window to export. A change of the cells or the view starts it afresh, since
// the columns then mean something else.
inline constexpr std::size_t kBenchRecordingTicks = 300;  // ten seconds

class BenchRecording {
public:
    // Appends the row of `tick` (after the tick ran); records nothing while
    // the bench has no cells.
    void record(const Session& session, long long tick);
    // The header and the rows kept, oldest first; just the header before any row.
    std::string csv() const;
    std::size_t rows() const { return rows_.size(); }

private:
    ViewKind view_ = ViewKind::HeatMap;
    std::vector<CellCoord> cells_;
    std::deque<std::string> rows_;
};

}  // namespace varn
