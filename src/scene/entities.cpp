#include "scene/entities.hpp"

#include <cmath>

#include "base/clamp.hpp"

namespace varn {

namespace {

bool isNear(double ex, double ey, CellCoord cell) {
    return std::hypot(ex - cell.x, ey - cell.y) <= kNearDistance;
}

}  // namespace

void addSource(SourceList& sources, double x, double y, double frequency, double amplitude) {
    sources.push_back(SoundSource{x, y, frequency, amplitude, 0.0, 0.0});
}

bool placeSource(SourceList& sources, Listener& listener, CellCoord cell, double frequency,
                 double amplitude) {
    if (sources.size() >= kMaxSources) return false;
    addSource(sources, cell.x, cell.y, frequency, amplitude);
    // A first source is useless without someone to hear it; an existing listener stays put.
    if (!listener.present) placeListener(listener, kDefaultListenerCell);
    return true;
}

void deleteSource(SourceList& sources, std::size_t index) {
    if (index >= sources.size()) return;
    sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(index));
}

void setSourceTone(SourceList& sources, std::size_t index, double frequency, double amplitude) {
    if (index >= sources.size()) return;
    // Phase and read position are kept so the tone carries on without a click.
    sources[index].frequency = frequency;
    sources[index].amplitude = amplitude;
}

std::optional<std::size_t> findSourceNear(const SourceList& sources, CellCoord cell) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (isNear(sources[i].x, sources[i].y, cell)) return i;
    }
    return std::nullopt;
}

bool isListenerNear(const Listener& listener, CellCoord cell) {
    return listener.present && isNear(listener.x, listener.y, cell);
}

void placeListener(Listener& listener, CellCoord cell) {
    listener.x = cell.x;
    listener.y = cell.y;
    listener.present = true;
}

void deleteListener(Listener& listener) { listener.present = false; }

void moveListener(Listener& listener, const WallGrid& grid, MoveKeys keys) {
    if (!listener.present) return;
    const int dx = (keys.right ? 1 : 0) - (keys.left ? 1 : 0);
    const int dy = (keys.down ? 1 : 0) - (keys.up ? 1 : 0);
    if (dx == 0 && dy == 0) return;
    const int nx = clamp(static_cast<int>(std::trunc(listener.x)) + dx, 0, kGridWidth - 1);
    const int ny = clamp(static_cast<int>(std::trunc(listener.y)) + dy, 0, kGridHeight - 1);
    // The whole step is refused: sliding along one axis of a blocked diagonal
    // would let the listener slip through the corner between two walls.
    if (grid[cellIndex(nx, ny)].isWall) return;
    listener.x = nx;
    listener.y = ny;
}

void setAtmosphere(Atmosphere& atmosphere, double temperatureC, double humidity, double speedBoost) {
    atmosphere.temperatureC = temperatureC;
    atmosphere.humidity = humidity;
    atmosphere.speedBoost = speedBoost;
}

}  // namespace varn
