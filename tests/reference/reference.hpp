#pragma once
// The plain, formula-by-formula versions of the per-tick work: the field step,
// the colouriser, the gains and the mixer as first written, cell by cell and
// frame by frame. The program ships faster versions of each; the tests in this
// folder prove those give the same numbers as these.

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/snapshot.hpp"
#include "scene/wall_grid.hpp"
#include "render/colourise.hpp"
#include "sim/field_buffers.hpp"

namespace varn {
struct Lab;
struct AudioEngine;
}  // namespace varn

namespace varn::reference {

// Leakage into the interior air cell (x, y) from its interior wall neighbours.
double wallCoupling(const Lab& lab, int x, int y);

// Interior update, border over the whole grid, source drive and rotation.
void advanceField(Lab& lab, double dt);

// The pixels for lab's grid and current field, written into `pixels`.
void colouriseField(const Lab& lab, PixelBuffer& pixels);
// One air cell's pixel for the shaded, clamped level h.
std::uint32_t rampPixel(double h);

double lineTransmission(const WallGrid& grid, double ax, double ay, double bx, double by);
void computeSourceGains(AudioSnapshot& snapshot, const WallGrid& grid);

// What publishAudioSnapshot writes, into `snapshot` (no lock, no volume).
void publish(const Lab& lab, AudioSnapshot& snapshot);

// One block, frame by frame and source by source, on `audio` exactly as the
// shipped mixer uses it (phase reset, snapshot copy, phases, peak).
void renderAudioBlock(AudioEngine& audio, std::int16_t* out, int frames, int sampleRate);

// The shipped mixer's tones come from a shared sin/cos kernel, not from two
// sin calls, so its block may differ from the plain one where an exact sum
// sits right at a step: no sample by more than one step, the peak level by
// no more than one step of full scale (1/32760). What differs beyond that,
// or "" when the blocks are that close.
std::string mixerBlockDifference(const std::int16_t* shipped, const std::int16_t* plain,
                                 std::size_t samples, double shippedPeak, double plainPeak);

}  // namespace varn::reference
