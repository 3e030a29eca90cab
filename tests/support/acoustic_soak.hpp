#pragma once
// How long the acoustic view's soaks run, in simulated seconds: ten minutes
// unless VARN_ACOUSTIC_SOAK_SECONDS says otherwise (the test script runs
// twenty seconds of them; at least two).

#include <algorithm>
#include <cstdlib>

namespace varn::testing {

inline double acousticSoakSeconds() {
    const char* text = std::getenv("VARN_ACOUSTIC_SOAK_SECONDS");
    return text != nullptr && *text != '\0' ? std::max(2.0, std::atof(text)) : 600.0;
}

}  // namespace varn::testing
