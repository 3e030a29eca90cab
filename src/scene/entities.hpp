#pragma once
// Sources, the listener and the atmosphere, and the small operations on them.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/grid.hpp"
#include "scene/wall_grid.hpp"

namespace varn {

struct SoundSource {
    double x = 0;
    double y = 0;
    double frequency = 0;
    double amplitude = 0;
    double phase = 0;           // sine drives only: no tone table, or the visible-waves view
    double samplePosition = 0;  // read position in the tone table
};

using SourceList = std::vector<SoundSource>;

// The most sources a scene may hold. The audio thread mixes from storage the
// publishing side sizes for it, so every way into a scene (file, command
// line, window) refuses more than this as bad input.
inline constexpr std::size_t kMaxSources = 65536;

struct Listener {
    bool present = false;
    double x = 0;
    double y = 0;
};

inline constexpr CellCoord kDefaultListenerCell{96, 58};

struct Atmosphere {
    double temperatureC = 18.0;
    double humidity = 0.7;
    double speedBoost = 3.0;
};

struct MoveKeys {
    bool left = false;   // A
    bool right = false;  // D
    bool up = false;     // W
    bool down = false;   // S
};

// Distance at which a source or the listener counts as near a cell.
inline constexpr double kNearDistance = 1.8;

void addSource(SourceList& sources, double x, double y, double frequency, double amplitude);
// Adds a source at `cell`, and the listener at its default cell if there is
// none yet. Refused (false, nothing changed) when the scene already holds
// kMaxSources sources.
bool placeSource(SourceList& sources, Listener& listener, CellCoord cell, double frequency,
                 double amplitude);
void deleteSource(SourceList& sources, std::size_t index);
void setSourceTone(SourceList& sources, std::size_t index, double frequency, double amplitude);
std::optional<std::size_t> findSourceNear(const SourceList& sources, CellCoord cell);
bool isListenerNear(const Listener& listener, CellCoord cell);
void placeListener(Listener& listener, CellCoord cell);
void deleteListener(Listener& listener);
void moveListener(Listener& listener, const WallGrid& grid, MoveKeys keys);
void setAtmosphere(Atmosphere& atmosphere, double temperatureC, double humidity, double speedBoost);

}  // namespace varn
