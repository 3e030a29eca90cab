#pragma once
// The lab bench on the field: each probe as a numbered ring with its reading
// on a dark backing beside it, and the measuring line from end to end. Drawn
// over the picture, under the sources and the listener, and within the
// field view's bounds.

#include <optional>
#include <vector>

#include <QRegion>
#include <QString>

#include "base/grid.hpp"
#include "render/field_geometry.hpp"

class QPainter;

namespace varn {

struct LabFonts;

struct ProbeMark {
    CellCoord cell;
    QString text;  // "1: 72.4 dB"
    friend bool operator==(const ProbeMark&, const ProbeMark&) = default;
};

struct BenchMarks {
    std::vector<ProbeMark> probes;
    std::optional<Segment> line;  // between the centres of its end cells, client pixels
    friend bool operator==(const BenchMarks&, const BenchMarks&) = default;
    bool empty() const { return probes.empty() && !line; }
};

// The client pixels the marks may ink.
QRegion benchMarksBounds(const ViewGeometry& view, const LabFonts& fonts, const BenchMarks& marks);
void paintBenchMarks(QPainter& painter, const ViewGeometry& view, const LabFonts& fonts,
                     const BenchMarks& marks);

}  // namespace varn
