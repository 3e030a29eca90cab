/*
 * Turns each input sample into four output samples, as four weighted sums over the same 24 newest
 * inputs. The last 23 inputs stay in the window between chunks and calls, so a stream split over
 * several process() calls comes out as from one. upsampleRecording() runs a fresh filter over each
 * channel, skips the delay and interleaves the two.
 */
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
            // With 23 older inputs in front, x[23] is input k itself and x[0] the oldest in reach.
            const double* x = window + k;
            for (int j = 0; j < kPhaseTaps; ++j) {
                const double v = x[j];
                for (int p = 0; p < kUpsampleFactor; ++p) acc[p] = acc[p] + kCoefficients[j][p] * v;
            }
            float* o = out + static_cast<long>(kUpsampleFactor) * (done + k) * outStride;
            for (int p = 0; p < kUpsampleFactor; ++p) o[static_cast<long>(p) * outStride] = static_cast<float>(acc[p]);
        }
        // Keeps the last 23 inputs for the next chunk. With count = 5 the ranges overlap, which
        // std::copy allows because the destination starts first.
        std::copy(window + count, window + count + kHistory, window);
        done += count;
    }
}

std::vector<float> upsampleRecording(const std::vector<float>& left, const std::vector<float>& right) {
    constexpr int kDelaySteps = kUpsamplerDelayFrames / kUpsampleFactor;
    static_assert(kDelaySteps * kUpsampleFactor == kUpsamplerDelayFrames);
    const std::size_t steps = left.size();
    std::vector<float> frames(2 * kUpsampleFactor * steps);
    // The 12 trailing zeros push out the last 48 delayed outputs, so channel[n + 48] exists for
    // every n.
    std::vector<float> padded(steps + kDelaySteps, 0.0f);
    std::vector<float> channel(kUpsampleFactor * padded.size());
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& in = c == 0 ? left : right;
        // Cleared again, or a right channel shorter than left would end in left's samples.
        std::fill(padded.begin(), padded.end(), 0.0f);
        std::copy(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min(steps, in.size())), padded.begin());
        Upsampler4 filter;
        filter.process(padded.data(), static_cast<int>(padded.size()), 1, channel.data(), 1);
        for (std::size_t n = 0; n < kUpsampleFactor * steps; ++n)
            frames[2 * n + c] = channel[n + kUpsamplerDelayFrames];
    }
    return frames;
}

}  // namespace varn
