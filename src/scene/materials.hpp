#pragma once
// The three wall materials and their fixed physical properties.

#include <array>
#include <cstdint>

namespace varn {

using MaterialId = std::int32_t;  // 0 Concrete, 1 Glass, 2 Wood

struct Material {
    const char* name;
    std::uint32_t colour;  // 0x00BBGGRR, red in the lowest byte
    double absorption;
    double transmission;
    double wallSpeed;
    double density;
    double impedance;
};

inline constexpr std::array<Material, 3> MaterialTable{{
    {"Concrete", 0x7E6C64, 0.06, 0.08, 0.28, 2400, 9800000},
    {"Glass", 0xDCAA5A, 0.03, 0.40, 0.78, 2500, 12000000},
    {"Wood", 0x3E6082, 0.10, 0.24, 0.52, 650, 1800000},
}};

// Every reader picks a table row through this, so any stored value is safe.
constexpr const Material& materialRow(MaterialId m) {
    return MaterialTable[m > 2 ? 2 : (m < 0 ? 0 : m)];
}

}  // namespace varn
