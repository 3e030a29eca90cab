#include "audio/alsa_output_device.hpp"

#include <alsa/asoundlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace varn {

namespace {

constexpr unsigned kChannels = 2;
constexpr std::uint64_t kQueueFrames = std::uint64_t{kBlockFrames} * kStreamBufferCount;
constexpr std::uint64_t kBytesPerFrame = kChannels * sizeof(std::int16_t);
// While the device is lost, queued buffers still finish at the stream's own
// pace, and every second the device is tried again.
constexpr std::int64_t kReopenIntervalNs = 1'000'000'000;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// alsa-lib prints its own complaints (a missing card, an unreachable sound
// server) on stderr; the caller reports a failed open in its own words.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

struct Granted {
    long period = 0;
    long buffer = 0;
};

// Sets up an opened PCM for the stream format; on failure names the step.
int configure(snd_pcm_t* pcm, Granted& granted, const char*& failedStep) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = 0;
    failedStep = "no usable configuration";
    if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) return err;
    failedStep = "interleaved access refused";
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return err;
    failedStep = "16-bit little-endian samples refused";
    if ((err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0) return err;
    failedStep = "2 channels refused";
    if ((err = snd_pcm_hw_params_set_channels(pcm, hw, kChannels)) < 0) return err;
    snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    failedStep = "48000 Hz refused";
    if ((err = snd_pcm_hw_params_set_rate(pcm, hw, kStreamSampleRate, 0)) < 0) return err;

    // One period per block and four of them, when the device agrees; other
    // sizes work too because played blocks are counted in frames.
    snd_pcm_uframes_t period = kBlockFrames;
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    snd_pcm_uframes_t buffer = period * kStreamBufferCount;
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    failedStep = "hardware parameters refused";
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return err;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    granted.period = static_cast<long>(period);
    granted.buffer = static_cast<long>(buffer);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    failedStep = "software parameters refused";
    if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0) return err;
    // Start once the whole queue is in (or the ring is full), so the first
    // block is not already starved while the others are being rendered.
    snd_pcm_sw_params_set_start_threshold(pcm, sw, std::min<snd_pcm_uframes_t>(buffer, kQueueFrames));
    // The poll descriptors report the PCM writable once a whole block has
    // left the queue: in a ring larger than the queue, once the ring holds
    // no more than the queue less a block.
    const snd_pcm_uframes_t leftQueue =
        std::max<snd_pcm_uframes_t>(kBlockFrames, buffer > kQueueFrames - kBlockFrames
                                                      ? buffer - (kQueueFrames - kBlockFrames)
                                                      : 0);
    snd_pcm_sw_params_set_avail_min(pcm, sw, std::min(buffer, leftQueue));
    if ((err = snd_pcm_sw_params(pcm, sw)) < 0) return err;
    return 0;
}

}  // namespace

AlsaOutputDevice::AlsaOutputDevice(std::string pcmName)
    : pcmName_(std::move(pcmName)), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      kept_(kQueueFrames * kChannels, 0) {
    pollFds_.reserve(8);
}

AlsaOutputDevice::~AlsaOutputDevice() {
    close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool AlsaOutputDevice::open() {
    snd_lib_error_set_handler(quietAlsaError);
    // ALSA reads its configuration once per process, and what "default"
    // means can depend on whether a sound server ran at that moment (a hook
    // that routes it to the server only then). After a failed open, read it
    // afresh, so that a server started after the program is found.
    if (lastOpenFailed_) snd_config_update_free_global();
    lastOpenFailed_ = true;
    openError_.clear();
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, pcmName_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        openError_ = "cannot open ALSA device \"" + pcmName_ + "\": " + snd_strerror(err);
        return false;
    }
    Granted granted;
    const char* failedStep = "";
    err = configure(pcm, granted, failedStep);
    if (err < 0) {
        openError_ = "ALSA device \"" + pcmName_ + "\": " + failedStep + ": " + snd_strerror(err);
        snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    lastOpenFailed_ = false;
    periodFrames_ = granted.period;
    bufferFrames_ = granted.buffer;
    lost_ = false;
    return true;
}

void AlsaOutputDevice::write(const std::int16_t* block) {
    const std::uint64_t at = queuedFrames_ % kQueueFrames;
    std::copy(block, block + kBlockFrames * kChannels, kept_.begin() + static_cast<std::ptrdiff_t>(at * kChannels));
    queuedFrames_ += kBlockFrames;
    pump();
}

void AlsaOutputDevice::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool AlsaOutputDevice::takeWake() {
    std::uint64_t count = 0;
    return ::read(wakeFd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

// How long to sleep at most before looking again. With a PCM its descriptors
// wake the thread; the limit only matters when they stay silent (a sound
// server that stopped answering), so it lies well past the time the block
// needs to play. While the device is lost, the queue plays at the stream's
// own pace and the next reopen is due every second.
int AlsaOutputDevice::sleepMs() const {
    const std::uint64_t unplayed = queuedFrames_ - consumedFrames_;
    const std::uint64_t toPlay = unplayed + kBlockFrames > kQueueFrames ? unplayed + kBlockFrames - kQueueFrames : 0;
    const std::int64_t playMs = static_cast<std::int64_t>((toPlay * 1000 + kStreamSampleRate - 1) / kStreamSampleRate);
    if (!lost_) return static_cast<int>(playMs + 20);
    const std::int64_t reopenMs = std::max<std::int64_t>(0, (nextReopenNs_ - nowNs() + 999'999) / 1'000'000);
    return static_cast<int>(std::max<std::int64_t>(1, std::min(playMs, reopenMs)));
}

bool AlsaOutputDevice::waitWritable() {
    while (true) {
        if (takeWake()) return false;
        pump();
        if (queuedFrames_ - consumedFrames_ + kBlockFrames <= kQueueFrames) return true;

        pollFds_.assign(1, pollfd{wakeFd_, POLLIN, 0});
        int pcmFds = pcm_ ? snd_pcm_poll_descriptors_count(pcm_) : 0;
        if (pcmFds > 0) {
            pollFds_.resize(1 + static_cast<std::size_t>(pcmFds));
            pcmFds = snd_pcm_poll_descriptors(pcm_, pollFds_.data() + 1, static_cast<unsigned>(pcmFds));
            pollFds_.resize(1 + static_cast<std::size_t>(std::max(pcmFds, 0)));
        }
        const int ready = ::poll(pollFds_.data(), pollFds_.size(), sleepMs());
        if (ready > 0 && pcmFds > 0) {
            // Lets the plugin clear its own wake-up state; an error shows up
            // in the next pump as a failed avail.
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm_, pollFds_.data() + 1, static_cast<unsigned>(pcmFds), &revents);
        }
    }
}

void AlsaOutputDevice::close() {
    if (pcm_) snd_pcm_close(pcm_);
    pcm_ = nullptr;
    lost_ = false;
    queuedFrames_ = pushedFrames_ = consumedFrames_ = 0;
}

long AlsaOutputDevice::delayFrames() {
    snd_pcm_sframes_t delay = 0;
    if (!pcm_ || snd_pcm_delay(pcm_, &delay) < 0) return -1;
    return static_cast<long>(delay);
}

bool AlsaOutputDevice::recover(long err) {
    if (snd_pcm_recover(pcm_, static_cast<int>(err), 1) == 0) {
        // An underrun or a suspend empties the ring: what was in it is gone.
        consumedFrames_ = pushedFrames_;
        return true;
    }
    // The device itself went away (a sound server that quit, a card pulled).
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    lost_ = true;
    consumedFrames_ = pushedFrames_;
    pushedFrames_ = queuedFrames_;
    lostSinceNs_ = nowNs();
    nextReopenNs_ = lostSinceNs_ + kReopenIntervalNs;
    return false;
}

void AlsaOutputDevice::pump() {
    if (lost_) {
        const std::int64_t now = nowNs();
        const std::int64_t frames = (now - lostSinceNs_) * kStreamSampleRate / 1'000'000'000;
        if (frames > 0) {
            lostSinceNs_ += frames * 1'000'000'000 / kStreamSampleRate;
            consumedFrames_ = std::min(queuedFrames_, consumedFrames_ + static_cast<std::uint64_t>(frames));
        }
        pushedFrames_ = queuedFrames_;
        if (now < nextReopenNs_) return;
        nextReopenNs_ = now + kReopenIntervalNs;
        if (!open()) return;
        // The part of the queue not yet played goes to the new device.
        pushedFrames_ = consumedFrames_;
    }
    if (!pcm_) return;

    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail < 0) {
        if (!recover(avail)) return;
        avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) return;
    }
    // Whatever left the ring has been consumed by the device.
    const std::uint64_t inRing =
        static_cast<std::uint64_t>(bufferFrames_ - std::min<long>(avail, bufferFrames_));
    if (pushedFrames_ - consumedFrames_ > inRing) consumedFrames_ = pushedFrames_ - inRing;

    while (avail > 0 && pushedFrames_ < queuedFrames_) {
        // Up to the end of what is queued, or of the kept frames' ring.
        const std::uint64_t at = pushedFrames_ % kQueueFrames;
        const std::uint64_t frames = std::min({queuedFrames_ - pushedFrames_, kQueueFrames - at,
                                               static_cast<std::uint64_t>(avail)});
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, kept_.data() + at * kChannels, frames);
        if (written == -EAGAIN) break;
        if (written < 0) {
            recover(written);
            break;
        }
        pushedFrames_ += static_cast<std::uint64_t>(written);
        avail -= written;
        if (static_cast<std::uint64_t>(written) < frames) break;
    }
    // With the whole queue in the ring and the start threshold still not met
    // (a queue shorter than the ring after a recovery or a reopen), nothing
    // would ever play: start by hand.
    if (pcm_ && pushedFrames_ == queuedFrames_ && pushedFrames_ > consumedFrames_ &&
        snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
        snd_pcm_start(pcm_);
    }
}

}  // namespace varn
