#pragma once
// The fixed two-second tone that drives the field.

#include <vector>

namespace varn {

struct ToneTable {
    std::vector<float> samples;  // empty until built, then 88200 values
    int toneSampleRate = 0;
    bool toneTableBuilt = false;
};

inline constexpr int kToneTableLength = 88200;

void buildToneTable(ToneTable& table);

}  // namespace varn
