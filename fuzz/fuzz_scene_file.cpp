// libFuzzer target: the scene file reader, on any bytes, with what it accepts
// written back and read again.

#include <cstdio>
#include <cstdlib>

#include "scene_file_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = varn::fuzz::runSceneFile(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "scene file reader broke a promise: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
