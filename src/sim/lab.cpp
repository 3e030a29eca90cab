/*
 * Readies a Lab in place, leaving its stepCells and acoustic field untouched.
 */
#include "sim/lab.hpp"

namespace varn {

void prepareLab(Lab& lab) {
    fillEmpty(lab.scene.grid);
    resetField(lab.field);
    buildToneTable(lab.tone);
}

}  // namespace varn
