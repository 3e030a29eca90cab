#include "audio/alsa_output_device.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace varn {

namespace {

constexpr unsigned kChannels = 2;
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
    // sizes work too because finished buffers are counted in frames.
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
    const snd_pcm_uframes_t queueFrames = kBlockFrames * kStreamBufferCount;
    snd_pcm_sw_params_set_start_threshold(pcm, sw, std::min(buffer, queueFrames));
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if ((err = snd_pcm_sw_params(pcm, sw)) < 0) return err;
    return 0;
}

}  // namespace

AlsaOutputDevice::AlsaOutputDevice(std::string pcmName) : pcmName_(std::move(pcmName)) {
    queue_.reserve(kStreamBufferCount * 2);
}

AlsaOutputDevice::~AlsaOutputDevice() { close(); }

bool AlsaOutputDevice::open() {
    snd_lib_error_set_handler(quietAlsaError);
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
    periodFrames_ = granted.period;
    bufferFrames_ = granted.buffer;
    lost_ = false;
    return true;
}

void AlsaOutputDevice::prepare(BufferHeader& header) { header.flags |= kBufferPrepared; }

void AlsaOutputDevice::unprepare(BufferHeader& header) { header.flags &= ~kBufferPrepared; }

void AlsaOutputDevice::write(BufferHeader& header) {
    const std::uint64_t frames = header.bytes / kBytesPerFrame;
    queue_.push_back(Queued{&header, queuedFrames_, queuedFrames_ + frames});
    queuedFrames_ += frames;
    header.flags = (header.flags & ~kBufferDone) | kBufferQueued;
    pump();
}

bool AlsaOutputDevice::finished(BufferHeader& header) {
    pump();
    // Buffers play in the order they were queued.
    std::size_t done = 0;
    while (done < queue_.size() && queue_[done].endFrame <= consumedFrames_) {
        BufferHeader& h = *queue_[done].header;
        h.flags = (h.flags | kBufferDone) & ~kBufferQueued;
        ++done;
    }
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(done));
    return (header.flags & kBufferDone) != 0;
}

void AlsaOutputDevice::reset() {
    if (pcm_) snd_pcm_drop(pcm_);
    for (Queued& q : queue_) q.header->flags = (q.header->flags | kBufferDone) & ~kBufferQueued;
    queue_.clear();
    pushedFrames_ = consumedFrames_ = queuedFrames_;
}

void AlsaOutputDevice::close() {
    if (pcm_) snd_pcm_close(pcm_);
    pcm_ = nullptr;
    lost_ = false;
    queue_.clear();
}

long AlsaOutputDevice::delayFrames() {
    snd_pcm_sframes_t delay = 0;
    if (!pcm_ || snd_pcm_delay(pcm_, &delay) < 0) return -1;
    return static_cast<long>(delay);
}

void AlsaOutputDevice::markConsumed() { consumedFrames_ = pushedFrames_; }

bool AlsaOutputDevice::recover(long err) {
    if (err == -EBADFD) {
        // Dropped by reset(): playing again needs a fresh prepare.
        if (snd_pcm_prepare(pcm_) == 0) return true;
    } else if (snd_pcm_recover(pcm_, static_cast<int>(err), 1) == 0) {
        // An underrun or a suspend empties the ring: what was in it is gone.
        markConsumed();
        return true;
    }
    // The device itself went away (a sound server that quit, a card pulled).
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    lost_ = true;
    markConsumed();
    pushedFrames_ = queuedFrames_;
    lostSinceNs_ = nowNs();
    nextReopenNs_ = lostSinceNs_ + kReopenIntervalNs;
    return false;
}

bool AlsaOutputDevice::reopen() {
    std::string keepError = openError_;
    const std::uint64_t queued = queuedFrames_, consumed = consumedFrames_;
    const bool ok = open();
    openError_ = std::move(keepError);
    if (!ok) return false;
    // The part of the queue not yet played goes to the new device.
    queuedFrames_ = queued;
    consumedFrames_ = consumed;
    pushedFrames_ = consumed;
    return true;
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
        if (!reopen()) return;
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

    for (const Queued& q : queue_) {
        if (avail <= 0) break;
        if (q.endFrame <= pushedFrames_) continue;
        const std::uint64_t offset = pushedFrames_ - q.firstFrame;
        const std::uint64_t frames =
            std::min<std::uint64_t>(q.endFrame - pushedFrames_, static_cast<std::uint64_t>(avail));
        const snd_pcm_sframes_t written =
            snd_pcm_writei(pcm_, q.header->data + offset * kChannels, frames);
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
    if (pushedFrames_ == queuedFrames_ && pushedFrames_ > consumedFrames_ &&
        snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
        snd_pcm_start(pcm_);
    }
}

}  // namespace varn
