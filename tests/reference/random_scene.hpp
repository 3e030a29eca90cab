#pragma once
// Seeded random scenes for the equivalence tests: walls of every material and
// of stored materials outside the table, walls on the border ring, stacked
// sources and sources on or beyond the border, every kind of atmosphere, with
// or without a tone table, and the grid edits a person can make between steps.

#include <cstdint>
#include <random>

#include "scene/presets.hpp"
#include "sim/lab.hpp"

namespace varn {
struct AudioEngine;
}

namespace varn::reference {

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t bits() { return engine_(); }
    // Uniform in [0, 1), the same on every platform (no library distribution).
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int intIn(int lo, int hi) { return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1)); }
    bool chance(double p) { return unit() < p; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[engine_() % N];
    }

private:
    std::mt19937_64 engine_;
};

// A preset as the program loads one, for a lab and an engine outside a
// session: the field at rest and the oscillators restarted.
void loadPreset(ScenePreset preset, Lab& lab, AudioEngine& audio);

// Fills `lab` (a fresh Lab) with a random scene; `audio` receives what the
// presets and the clear send to it.
void buildRandomScene(Random& rng, Lab& lab, AudioEngine& audio);

// One random edit of the kind the window, the menu or the presets make.
// `describe` names it for failure messages.
struct SceneEdit {
    int kind = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    MaterialId material = 0;
    double thickness = 0.0;
    int command = 0;
};
SceneEdit randomEdit(Random& rng);
void applyEdit(const SceneEdit& edit, Lab& lab, AudioEngine& audio);
const char* describe(const SceneEdit& edit);

// Everything the step, the colouriser and the gains read, copied into `to`.
void copyScene(const Lab& from, Lab& to);

// Bit-for-bit comparison; the index of the first difference, or -1.
int firstDifference(const PressureField& a, const PressureField& b);

}  // namespace varn::reference
