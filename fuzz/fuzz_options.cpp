// libFuzzer target: varn-headless's command line, parsed, checked and, when
// accepted, applied to a scene that is then stepped once.

#include <cstdio>
#include <cstdlib>

#include "command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = varn::fuzz::runCommandLine(varn::fuzz::argumentsFrom(data, size));
    if (!failure.empty()) {
        std::fprintf(stderr, "command line broke a promise: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
