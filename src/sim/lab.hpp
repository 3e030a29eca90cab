#pragma once
// The scene and the pressure field it drives. The program owns one for the
// whole run; tests build a fresh one with `Lab lab;`.

#include "scene/scene.hpp"
#include "sim/acoustic_field.hpp"
#include "sim/field_buffers.hpp"
#include "sim/field_step.hpp"
#include "sim/tone_table.hpp"

namespace varn {

struct Lab {
    Scene scene;
    FieldBuffers field;
    ToneTable tone;
    StepCells stepCells;  // derived from scene.grid alone; see field_step.hpp
    // The acoustic view's field: empty, and untouched, until that view is chosen.
    AcousticField acoustic;
};

// The first steps before any scene: an empty grid, a field at rest and the
// tone table every source reads.
void prepareLab(Lab& lab);

}  // namespace varn
