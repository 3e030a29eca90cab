#pragma once
// The three wall materials and their fixed physical properties.

#include <array>
#include <cstdint>

namespace varn {

// Stored as a plain integer: a cell may hold any value (see materialRow).
using MaterialId = std::int32_t;
enum MaterialKind : MaterialId { kConcrete = 0, kGlass = 1, kWood = 2 };

struct Material {
    const char* name;
    std::uint32_t colour;  // 0xRRGGBB
    double absorption;
    double transmission;
    double wallSpeed;
    double density;
    double impedance;
};

inline constexpr std::array<Material, 3> MaterialTable{{
    {"Concrete", 0x646C7E, 0.06, 0.08, 0.28, 2400, 9800000},
    {"Glass", 0x5AAADC, 0.03, 0.40, 0.78, 2500, 12000000},
    {"Wood", 0x82603E, 0.10, 0.24, 0.52, 650, 1800000},
}};

// Every reader picks a table row through this, so any stored value is safe.
constexpr const Material& materialRow(MaterialId m) {
    return MaterialTable[m > kWood ? kWood : (m < kConcrete ? kConcrete : m)];
}

}  // namespace varn
