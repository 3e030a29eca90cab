// Alone in its file, so that nothing else in the library comes with it: a
// test program that defines activeSimdLevel() itself links its own in place
// of this one (see tests/support/simd_levels.hpp).
#include "base/simd_level.hpp"

namespace varn {

SimdLevel activeSimdLevel() { return detectedSimdLevel(); }

}  // namespace varn
