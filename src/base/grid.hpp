#pragma once
// The field's grid: its size and how a cell is addressed.

namespace varn {

inline constexpr int kGridWidth = 192;
inline constexpr int kGridHeight = 116;
inline constexpr int kCellCount = kGridWidth * kGridHeight;  // 22272

struct CellCoord {
    int x = 0;
    int y = 0;
    friend bool operator==(const CellCoord&, const CellCoord&) = default;
};

constexpr int cellIndex(int x, int y) { return x + kGridWidth * y; }

}  // namespace varn
