// libFuzzer target: random edit sequences on a scene, stepped, with the
// invariants checked after every operation and every tick.

#include <cstdio>
#include <cstdlib>

#include "edit_sequence.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = varn::fuzz::runEditSequence(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "edit sequence broke an invariant: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
