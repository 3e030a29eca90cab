#pragma once
// The fixed two-second tone that drives the field, and the drive itself.

#include <vector>

namespace varn {

struct ToneTable {
    std::vector<float> samples;  // empty until built, then 88200 values
    int toneSampleRate = 0;
    bool toneTableBuilt = false;
};

inline constexpr int kToneTableLength = 88200;

void buildToneTable(ToneTable& table);

struct Lab;
// Adds every source's drive into lab.field.next and advances its read position.
void driveSources(Lab& lab, double dt);

}  // namespace varn
