#include "sim/lab.hpp"

namespace varn {

void prepareLab(Lab& lab) {
    fillEmpty(lab.grid);
    resetBuffers(lab.field, lab.pixels);
    buildToneTable(lab.tone);
}

}  // namespace varn
