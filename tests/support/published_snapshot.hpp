#pragma once
// For tests that set what the mixer hears directly, without a Lab: hands a
// whole snapshot over through the publisher, as a tick does.

#include "audio/audio_engine.hpp"

namespace varn::test {

inline void publishSnapshot(AudioEngine& audio, const AudioSnapshot& snapshot) {
    audio.publisher.beginPublication() = snapshot;
    audio.publisher.finishPublication();
}

// The last publication with `change` applied, published again.
template <typename Change>
void republish(AudioEngine& audio, Change change) {
    AudioSnapshot s = audio.publisher.lastPublished();
    change(s);
    publishSnapshot(audio, s);
}

}  // namespace varn::test
