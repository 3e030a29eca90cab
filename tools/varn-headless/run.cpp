#include "run.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "app/session.hpp"
#include "app/tick.hpp"
#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "json_summary.hpp"
#include "lab_setup.hpp"
#include "output_files.hpp"
#include "pending_file.hpp"

namespace varn::headless {

namespace {

// 48000 frames a second over 30 ticks a second.
constexpr long long kFramesPerTick = kStreamSampleRate / 30;

}  // namespace

int reportFailure(const std::string& message) {
    std::fprintf(stderr, "varn-headless: %s\n", message.c_str());
    return kExitBadInput;
}

int runHeadless(const Options& options) {
    std::string error;
    std::string reason;

    // Every output gets its temporary file before any work, so an unwritable
    // path fails at once; all of them are removed again on any failure.
    PendingFile imageFile, fieldFile, audioFile;
    if (!options.imagePath.empty() && !imageFile.reserve("--image", options.imagePath, error))
        return reportFailure(error);
    if (!options.fieldPath.empty() && !fieldFile.reserve("--field", options.fieldPath, error))
        return reportFailure(error);
    if (!options.audioPath.empty() && !audioFile.reserve("--audio", options.audioPath, error))
        return reportFailure(error);

    auto session = std::make_unique<Session>();
    prepareSession(*session, options);
    AudioEngine& audio = session->audio;

    WavWriter wav;
    if (audioFile.reserved() && !wav.open(audioFile.tempPath(), reason))
        return reportFailure(audioFile.failure(reason));

    const TickInputs inputs = tickInputs(options);
    std::vector<std::int16_t> block(2 * kBlockFrames);
    long long blocksRendered = 0;
    for (long long t = 1; t <= options.ticks; ++t) {
        {
            std::lock_guard<std::mutex> lock(session->sceneLock);
            onTick(*session, inputs);
        }
        // The audio keeps pace with simulated time: 1600 frames per tick, in
        // whole 1024-frame blocks as the stream would ask for them.
        while (blocksRendered * kBlockFrames < t * kFramesPerTick) {
            renderAudioBlock(audio, block.data(), kBlockFrames, kStreamSampleRate);
            ++blocksRendered;
            if (wav.isOpen() && !wav.append(block.data(), kBlockFrames, reason))
                return reportFailure(audioFile.failure(reason));
        }
    }

    if (wav.isOpen() && !wav.close(reason)) return reportFailure(audioFile.failure(reason));
    if (imageFile.reserved() && !writeImagePng(session->picture.pixels, imageFile.tempPath(), reason))
        return reportFailure(imageFile.failure(reason));
    if (fieldFile.reserved() && !writeFieldF64(session->lab.field.current, fieldFile.tempPath(), reason))
        return reportFailure(fieldFile.failure(reason));

    for (PendingFile* file : {&imageFile, &fieldFile, &audioFile}) {
        if (file->reserved() && !file->commit(error)) return reportFailure(error);
    }

    if (options.json) {
        const std::string summary = jsonSummary(*session, options.ticks);
        std::fwrite(summary.data(), 1, summary.size(), stdout);
    }
    return 0;
}

}  // namespace varn::headless
