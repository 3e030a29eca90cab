// The AudioWorklet's own WebAssembly instance: a mixer with its engine, fed
// the page's per-tick messages (sound_message.hpp), rendering the same
// 1024-frame blocks renderAudioBlock renders for the native programs. Plain
// C exports: the worklet instantiates this module without emscripten's glue.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "sound_message.hpp"

namespace {

struct WebSound {
    varn::AudioEngine audio;
    std::vector<double> message;
    std::vector<std::int16_t> block = std::vector<std::int16_t>(2 * varn::kBlockFrames);
};

}  // namespace

extern "C" {

WebSound* sound_new() { return new WebSound; }

void sound_delete(WebSound* sound) { delete sound; }

// Room for a message of `length` doubles, which the worklet fills before sound_apply.
double* sound_message(WebSound* sound, int length) {
    sound->message.resize(static_cast<std::size_t>(length));
    return sound->message.data();
}

// Applies the message just written; 0 when it was malformed.
int sound_apply(WebSound* sound) {
    return varn::web::applySoundMessage(sound->audio, sound->message.data(), sound->message.size()) ? 1 : 0;
}

// Renders the next block into sound_block's 2 * 1024 interleaved samples.
void sound_render(WebSound* sound) {
    varn::renderAudioBlock(sound->audio, sound->block.data(), varn::kBlockFrames, varn::kStreamSampleRate);
}

std::int16_t* sound_block(WebSound* sound) { return sound->block.data(); }

double sound_peak(WebSound* sound) { return sound->audio.peakLevel.load(); }

// The ears' frames the blocks have taken from the queue so far.
double sound_consumed(WebSound* sound) {
    return static_cast<double>(sound->audio.fieldFramesConsumed.load());
}

// The frames the queue could not give, played as silence.
double sound_underruns(WebSound* sound) {
    return static_cast<double>(sound->audio.fieldUnderruns.load());
}

}
