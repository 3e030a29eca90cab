#pragma once
// The three pressure arrays of the time step.

#include <utility>
#include <vector>

#include "base/grid.hpp"

namespace varn {

using PressureField = std::vector<double>;  // kCellCount values, indexed like the WallGrid

struct FieldBuffers {
    PressureField previous = PressureField(kCellCount, 0.0);
    PressureField current = PressureField(kCellCount, 0.0);
    PressureField next = PressureField(kCellCount, 0.0);

    // previous <- current <- next <- previous; only the storage handles move.
    void rotate() {
        std::swap(previous, current);
        std::swap(current, next);
    }
};

// All three at rest, keeping their storage.
void resetField(FieldBuffers& field);

}  // namespace varn
