/*
 * Carries a run from its options to an exit code. runHeadless reserves the output files, steps the
 * session tick by tick while sound blocks go to the WAV file and the recorder, closes both and
 * hands over to finishRun, which writes what depends on the final state. These steps share one
 * OutputSet, and its commit comes last, so an early return before it leaves the named files as
 * they were. Failures travel as Failure values, true when something went wrong, until
 * reportFailure prints them.
 */
#include "run.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "app/session.hpp"
#include "app/step_with_sound.hpp"
#include "acoustic_outputs.hpp"
#include "json_summary.hpp"
#include "lab_setup.hpp"
#include "output_files.hpp"
#include "pending_file.hpp"
#include "progress_bar.hpp"
#include "recordings.hpp"
#include "base/stop_signal.hpp"

namespace varn::headless {

int reportFailure(const std::string& message) {
    return reportFailure(Failure{kExitBadInput, message});
}

int reportFailure(const Failure& failure) {
    std::fprintf(stderr, "varn-headless: %s\n", failure.message.c_str());
    return failure.exitCode;
}

int reportStopped(int signal) {
    std::fprintf(stderr, "varn-headless: stopped by %s; no output file was changed\n",
                 stopSignalName(signal));
    return kExitSignalBase + signal;
}

Failure writeStdout(const std::string& text, int* errorOut) {
    // Cleared first, so a number left by an earlier call is not taken for this write's; if it is
    // still zero after a failure, the plain "write error" text is used.
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    // fwrite may leave the text in the stdio buffer, so a full disk can show up first at the
    // flush. errno is read right after, before another call can change it.
    if (std::fflush(stdout) != 0 || written != text.size() || std::ferror(stdout)) {
        const int error = errno;
        if (errorOut != nullptr) *errorOut = error;
        return {kExitWriteFailed, std::string("standard output: cannot write (") +
                                      (error != 0 ? std::strerror(error) : "write error") + ")"};
    }
    return {};
}

int runHeadless(const Options& options) {
    installStopHandlers();
    std::string reason;

    // Every output gets its temporary file before any work, so an unwritable
    // path fails at once; all of them are removed again on any failure.
    OutputSet outputs;
    if (const Failure failed = outputs.reserve(outputPaths(options)))
        return reportFailure(failed);
    // Declared after outputs so that it is destroyed first: it keeps a reference to the set, and
    // its video thread may write to one of the set's files until the destructor joins it.
    TickRecorder recorder(options, outputs);
    if (const Failure failed = recorder.open()) return reportFailure(failed);

    auto session = std::make_unique<Session>();
    prepareSession(*session, options);
    if (const Failure failed = checkImpulseResponseScene(*session, options))
        return reportFailure(failed);

    PendingFile* const audioFile = outputs.find("--audio");
    WavWriter wav;
    if (audioFile != nullptr && !wav.open(audioFile->fd(), reason))
        return reportFailure(audioFile->writeFailure(reason));

    const TickInputs inputs = tickInputs(options);
    SoundPace pace;
    ProgressBar progress(options.ticks, !options.quiet);
    // The bar's line is cleared before any message, which then stands alone.
    const auto fail = [&](const Failure& failed) {
        progress.clear();
        return reportFailure(failed);
    };
    // The picture is coloured only for the ticks whose picture is read: each
    // one for the recordings, the last one for --image.
    const bool everyPicture = recorder.readsPictures();
    for (long long t = 1; t <= options.ticks; ++t) {
        if (const int signal = stopSignal()) {
            progress.clear();
            return reportStopped(signal);
        }
        Failure heardFailure;
        // The callback only answers whether to go on, so the cause stays in heardFailure for the
        // return after the step. A block that fails in the WAV file is not passed on to the
        // recorder.
        const auto heard = [&](const std::int16_t* block) {
            if (wav.isOpen() && !wav.append(block, kBlockFrames, reason)) {
                heardFailure = audioFile->writeFailure(reason);
            } else {
                heardFailure = recorder.addSound(block, kBlockFrames);
            }
            return !heardFailure;
        };
        // With 300 ticks and neither frames nor video, only tick 300 is drawn; with either, all
        // 300 are.
        if (!stepWithSound(*session, inputs, pace, heard,
                           everyPicture || t == options.ticks ? TickPicture::Draw : TickPicture::Skip))
            return fail(heardFailure);
        if (const Failure failed = recorder.recordTick(*session, t)) return fail(failed);
        progress.update(t);
    }
    progress.clear();

    if (wav.isOpen() && !wav.close(reason)) return reportFailure(audioFile->writeFailure(reason));
    // Trace rows short of a full piece are still in memory and the encoding thread may be behind;
    // both are completed here, before finishRun finishes the files.
    if (const Failure failed = recorder.close()) return reportFailure(failed);
    return finishRun(*session, options.ticks, options, outputs);
}

int finishRun(Session& session, long long ticks, const Options& options, OutputSet& outputs) {
    if (const int signal = stopSignal()) return reportStopped(signal);
    std::string reason;
    const bool acoustic = isAcoustic(session.view.kind);
    std::optional<ImpulseResponseOutput> response;
    // Measured once, since both the acoustic files and the JSON summary use the result; it stays
    // empty when irPath is.
    if (!options.irPath.empty()) response = measureImpulseResponse(session, options);
    if (const int signal = stopSignal()) return reportStopped(signal);
    PendingFile* const imageFile = outputs.find("--image");
    PendingFile* const fieldFile = outputs.find("--field");
    if (imageFile != nullptr &&
        !writeImagePng(scaledPicture(session.picture.pixels, pictureScale(options)), imageFile->fd(), reason))
        return reportFailure(imageFile->writeFailure(reason));
    if (acoustic) {
        if (const Failure failed = writeAcousticOutputs(session, response ? &*response : nullptr, outputs))
            return reportFailure(failed);
    } else if (fieldFile != nullptr && !writeFieldF64(session.lab.field.current, fieldFile->fd(), reason)) {
        return reportFailure(fieldFile->writeFailure(reason));
    }
    if (PendingFile* const saveFile = outputs.find("--save");
        saveFile != nullptr &&
        !writeSceneFile(session.lab.scene, runAtmosphere(tickInputs(options)), saveFile->fd(), reason))
        return reportFailure(saveFile->writeFailure(reason));
    if (const Failure failed = outputs.finish()) return reportFailure(failed);
    if (const int signal = stopSignal()) return reportStopped(signal);

    // The summary, or the output named "-", goes out before the renames, so
    // a failed standard output also leaves the named files as they were.
    if (options.json) {
        if (const Failure failed = writeStdout(
                jsonSummary(session, ticks, acousticSummaryKeys(session, response ? &*response : nullptr))))
            return reportFailure(failed);
    }
    if (const Failure failed = outputs.sendToStdout()) return reportFailure(failed);
    // The last test here: once the commit has begun, reporting a stop could break its message's
    // promise that no output file was changed.
    if (const int signal = stopSignal()) return reportStopped(signal);
    if (const Failure failed = outputs.commit()) return reportFailure(failed);
    return 0;
}

}  // namespace varn::headless
