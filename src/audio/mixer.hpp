#pragma once
// The block mixer: audio thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn {

struct AudioEngine;

// What the phasor loop needs of one source for a whole block.
struct MixVoice {
    // Its step lies in [0, 2π], so a phase that starts a chunk in [0, 2π]
    // stays there: the phasor loop may take it.
    bool steady = false;
    double cos4 = 1.0;     // the turn of four frames' steps
    double sin4 = 0.0;
    double cos8 = 1.0;     // and of eight
    double sin8 = 0.0;
    double amplitude = 0.0;
    double amplitude44 = 0.0;  // 0.44 · amplitude: the tone is sin φ · (cos φ · 0.44a + a)
    double gainL = 0.0;
    double gainR = 0.0;
};

// Rows of chunkPhases per source: the chunk's start and its first four frames.
inline constexpr std::size_t kChunkPhaseRows = 5;

// The mixer's working arrays, rewritten every block and sized with the source
// list. Their storage comes from the publishing thread (see MixerWorkspace),
// so a block only ever resizes them within their capacity.
struct MixerScratch {
    std::vector<double> steps;        // phase step per source
    std::vector<MixVoice> voices;
    // Per chunk of frames, row by row (a row holds one value per source):
    // the phase each source starts the chunk on, then its phase after each
    // of the chunk's first four frames.
    std::vector<double> chunkPhases;
};

// Everything the mixer keeps per source: each tone's running phase, which
// carries over from block to block, and the scratch arrays. The audio thread
// holds one; a bigger one is built by the publisher and traded in whole when a
// publication brings more sources than it has room for.
struct MixerWorkspace {
    std::vector<double> phases;
    MixerScratch scratch;

    // Room for `sources` sources in every array, all of them empty.
    static MixerWorkspace withRoomFor(std::size_t sources);
    // The most sources every array can take without allocating.
    std::size_t room() const;
};

// Fills 2 * frames interleaved samples (left, right) and stores peakLevel:
// the mixed sources, or while audio.fieldSoundOn the queued field sound.
void renderAudioBlock(AudioEngine& audio, std::int16_t* out, int frames, int sampleRate);

}  // namespace varn
