#include "sim/field_buffers.hpp"

namespace varn {

void resetField(FieldBuffers& field) {
    // assign keeps the storage once it has the right size, so a clear never reallocates.
    field.previous.assign(kCellCount, 0.0);
    field.current.assign(kCellCount, 0.0);
    field.next.assign(kCellCount, 0.0);
}

}  // namespace varn
