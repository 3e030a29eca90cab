/*
 * Turns the state of a running session into what the bench shows and exports. Listener readings,
 * line samples and the trace's cell columns all go through readCell, so they agree on the quantity
 * the current view calls for. Recording a tick gathers the bench's cells, compares them with those
 * of the rows kept, and formats one row as text. Header and rows match by column order alone, so
 * traceHeader and appendTraceRow must change together.
 */
#include "app/bench.hpp"

#include <algorithm>
#include <cmath>

#include "app/session.hpp"
#include "app/wall_shapes.hpp"
#include "base/number_text.hpp"
#include "scene/entities.hpp"
#include "sim/acoustic_field.hpp"

namespace varn {

bool addProbe(Bench& bench, CellCoord cell) {
    if (bench.probes.size() >= kMaxProbes) return false;
    if (std::find(bench.probes.begin(), bench.probes.end(), cell) != bench.probes.end()) return false;
    bench.probes.push_back(cell);
    return true;
}

std::optional<std::size_t> findProbeNear(const Bench& bench, CellCoord cell) {
    for (std::size_t i = 0; i < bench.probes.size(); ++i) {
        const CellCoord p = bench.probes[i];
        if (std::hypot(p.x - cell.x, p.y - cell.y) <= kNearDistance) return i;
    }
    return std::nullopt;
}

void removeProbe(Bench& bench, std::size_t index) {
    // An index past the end is ignored. An erase moves the later probes down by one, so indices
    // found earlier no longer fit them.
    if (index >= bench.probes.size()) return;
    bench.probes.erase(bench.probes.begin() + static_cast<std::ptrdiff_t>(index));
}

Reading readCell(const Session& session, CellCoord cell) {
    // Keeps the array index in range: a cell off the grid reads the nearest edge cell, so x = -3
    // reads column 0.
    const int x = std::clamp(cell.x, 0, kGridWidth - 1);
    const int y = std::clamp(cell.y, 0, kGridHeight - 1);
    if (isAcoustic(session.view.kind)) return {acousticLevelDb(session.lab.acoustic, x, y), true};
    return {session.lab.field.current[static_cast<std::size_t>(cellIndex(x, y))], false};
}

std::optional<Reading> listenerReading(const Session& session) {
    const Listener& listener = session.lab.scene.listener;
    if (!listener.present) return std::nullopt;
    return readCell(session, CellCoord{static_cast<int>(std::lround(listener.x)),
                                       static_cast<int>(std::lround(listener.y))});
}

std::string readingText(const Reading& reading) {
    if (reading.decibels) return fixedText(reading.value, 1) + " dB";
    return "p = " + fixedText(reading.value, 4);
}

void sampleLine(const Session& session, const BenchLine& line, std::vector<LineSample>& out) {
    out.clear();
    const double unit = isAcoustic(session.view.kind) ? kAcousticCellSize : 1.0;
    for (const CellCoord cell : wallLineCells(line.from, line.to)) {
        // Straight distance from the start, not a count of steps: from (0, 0) the cell (3, 4) lies
        // at 5 before scaling.
        const double along = std::hypot(cell.x - line.from.x, cell.y - line.from.y);
        out.push_back(LineSample{cell, along * unit, readCell(session, cell).value});
    }
}

const char* lineDistanceUnit(ViewKind view) { return isAcoustic(view) ? "m" : "cells"; }

std::string traceHeader(ViewKind view, const std::vector<CellCoord>& cells) {
    std::string text = "tick,time,pickup_left,pickup_right,peak";
    const char* column = isAcoustic(view) ? ",level_" : ",p_";
    for (const CellCoord& cell : cells)
        text += column + std::to_string(cell.x) + "_" + std::to_string(cell.y);
    text += '\n';
    return text;
}

void appendTraceRow(std::string& out, const Session& session, long long tick,
                    const std::vector<CellCoord>& cells) {
    const bool acoustic = isAcoustic(session.view.kind);
    const AudioSnapshot& published = session.audio.publisher.lastPublished();
    // The acoustic view's ears in place of the pickup: their pressure in Pa after the tick.
    const AcousticRun& run = session.acoustic;
    const bool heard = acoustic && run.steps > 0;
    // The ears lie as left and right pairs, one pair a step, and the newest pair is read: after 3
    // steps, last is 4 and the values are ears[4] and ears[5]. Before the first step both are
    // given as 0.
    const std::size_t last = heard ? 2 * static_cast<std::size_t>(run.steps - 1) : 0;
    const double left = acoustic ? (heard ? run.ears[last] : 0.0) : published.pickupLeft;
    const double right = acoustic ? (heard ? run.ears[last + 1] : 0.0) : published.pickupRight;
    out += std::to_string(tick);
    for (const double value : {static_cast<double>(tick) / kTicksPerSecond, left, right,
                               session.audio.peakLevel.load()}) {
        out += ',';
        out += shortestText(value);
    }
    for (const CellCoord& cell : cells) {
        out += ',';
        out += shortestText(readCell(session, cell).value);
    }
    out += '\n';
}

std::vector<CellCoord> benchCells(const Bench& bench) {
    std::vector<CellCoord> cells = bench.probes;
    if (bench.line) {
        // Duplicates are kept, so a probe standing on the line gives its cell two columns.
        for (const CellCoord cell : wallLineCells(bench.line->from, bench.line->to)) cells.push_back(cell);
    }
    return cells;
}

void BenchRecording::record(const Session& session, long long tick) {
    std::vector<CellCoord> cells = benchCells(session.bench);
    if (cells != cells_ || session.view.kind != view_) {
        rows_.clear();
        cells_ = std::move(cells);
        view_ = session.view.kind;
    }
    // Tested after the comparison, so taking away the last probe or the line also drops the old
    // rows.
    if (cells_.empty()) return;
    if (rows_.size() == kBenchRecordingTicks) rows_.pop_front();
    std::string row;
    appendTraceRow(row, session, tick, cells_);
    rows_.push_back(std::move(row));
}

std::string BenchRecording::csv() const {
    // Uses the cells and view of the rows kept, not the bench's present ones, so the columns fit
    // even if the bench changed since the last recorded tick.
    std::string text = traceHeader(view_, cells_);
    for (const std::string& row : rows_) text += row;
    return text;
}

}  // namespace varn
