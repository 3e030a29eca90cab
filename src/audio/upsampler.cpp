#include "audio/upsampler.hpp"

#include <algorithm>

namespace varn {

void Upsampler4::reset() { window_.fill(0.0); }

void Upsampler4::process(const float* __restrict in, int inFrames, int inStride, float* __restrict out,
                         int outStride) {
    using upsampler_design::kCoefficients;
    using upsampler_design::kPhaseTaps;
    double* const window = window_.data();
    for (int done = 0; done < inFrames;) {
        const int count = std::min(kChunk, inFrames - done);
        for (int k = 0; k < count; ++k) window[kHistory + k] = in[static_cast<long>(done + k) * inStride];
        for (int k = 0; k < count; ++k) {
            // Four independent sums, one per phase, side by side: the compiler
            // may put them in vector lanes, and every sum still adds its
            // terms oldest first, the same on every machine.
            double acc[kUpsampleFactor] = {0.0, 0.0, 0.0, 0.0};
            const double* x = window + k;
            for (int j = 0; j < kPhaseTaps; ++j) {
                const double v = x[j];
                for (int p = 0; p < kUpsampleFactor; ++p) acc[p] = acc[p] + kCoefficients[j][p] * v;
            }
            float* o = out + static_cast<long>(kUpsampleFactor) * (done + k) * outStride;
            for (int p = 0; p < kUpsampleFactor; ++p) o[static_cast<long>(p) * outStride] = static_cast<float>(acc[p]);
        }
        std::copy(window + count, window + count + kHistory, window);
        done += count;
    }
}

}  // namespace varn
