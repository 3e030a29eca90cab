#pragma once
// An output device for tests: it "plays" queued buffers in order against a
// clock that only the test advances, and records every call the stream makes.
// The stream owns (and finally destroys) the device; the test keeps the shared
// FakeDeviceLog, which outlives it. Everything shared sits behind one mutex,
// because the test thread advances the clock while the audio thread polls.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/output_device.hpp"

namespace varn::testing {

enum class FakeOp { Open, Prepare, Write, Finished, Reset, Unprepare, Close };

struct FakeCall {
    FakeOp op;
    int index = -1;                     // header index, by order of first prepare
    bool result = false;                // Open and Finished: what was returned
    std::uint32_t bytes = 0;            // Write: header.bytes
    const std::int16_t* data = nullptr; // Write: header.data
    int nonzeroSamples = 0;             // Write: samples in the buffer that are not 0
    std::int16_t firstLeft = 0;         // Write: sample 0
    std::int16_t firstRight = 0;        // Write: sample 1
};

class FakeDeviceLog {
public:
    bool openSucceeds = true;  // set before the stream starts

    // Lets the device play this many frames of what is queued.
    void advance(std::uint64_t frames) {
        std::lock_guard lock(mutex_);
        clock_ += frames;
    }

    // Waits until pred(calls) holds; false after the timeout.
    bool waitFor(const std::function<bool(const std::vector<FakeCall>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(calls_); });
    }
    bool waitForCount(FakeOp op, int count) {
        return waitFor([&](const std::vector<FakeCall>& calls) { return countOf(calls, op) >= count; });
    }
    bool waitUntilDestroyed() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return destroyed_; });
    }

    // Stops the audio thread at the start of its next polling pass (its poll
    // of header 0) until release(), so that clock steps land between passes.
    void holdNextPass() {
        std::lock_guard lock(mutex_);
        holdRequested_ = true;
    }
    bool waitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        holdRequested_ = false;
        changed_.notify_all();
    }

    // Runs on the audio thread right after every write, outside the lock.
    std::function<void(int index)> onWrite;

    std::vector<FakeCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool isOpen() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    bool destroyed() const {
        std::lock_guard lock(mutex_);
        return destroyed_;
    }

    static int countOf(const std::vector<FakeCall>& calls, FakeOp op) {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const FakeCall& c) { return c.op == op; }));
    }

private:
    friend class FakeOutputDevice;

    struct Queued {
        BufferHeader* header;
        std::uint64_t endFrame;  // clock value at which it has played completely
    };

    void record(const FakeCall& call) {
        calls_.push_back(call);
        changed_.notify_all();
    }
    int indexOf(const BufferHeader& header) {
        auto it = std::find(known_.begin(), known_.end(), &header);
        if (it != known_.end()) return static_cast<int>(it - known_.begin());
        known_.push_back(&header);
        return static_cast<int>(known_.size()) - 1;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FakeCall> calls_;
    std::vector<const BufferHeader*> known_;
    std::vector<Queued> queue_;
    std::uint64_t clock_ = 0;
    std::uint64_t queuedEnd_ = 0;
    bool open_ = false;
    bool destroyed_ = false;
    bool holdRequested_ = false;
    bool held_ = false;
};

class FakeOutputDevice final : public OutputDevice {
public:
    explicit FakeOutputDevice(std::shared_ptr<FakeDeviceLog> log) : log_(std::move(log)) {}
    ~FakeOutputDevice() override {
        std::lock_guard lock(log_->mutex_);
        log_->destroyed_ = true;
        log_->changed_.notify_all();
    }

    bool open() override {
        std::lock_guard lock(log_->mutex_);
        log_->open_ = log_->openSucceeds;
        log_->record({FakeOp::Open, -1, log_->openSucceeds});
        return log_->openSucceeds;
    }
    void prepare(BufferHeader& header) override {
        std::lock_guard lock(log_->mutex_);
        header.flags |= kBufferPrepared;
        log_->record({FakeOp::Prepare, log_->indexOf(header)});
    }
    void write(BufferHeader& header) override {
        int index = 0;
        {
            std::lock_guard lock(log_->mutex_);
            FakeCall call{FakeOp::Write, index = log_->indexOf(header)};
            call.bytes = header.bytes;
            call.data = header.data;
            const std::size_t samples = header.bytes / sizeof(std::int16_t);
            call.nonzeroSamples = static_cast<int>(
                std::count_if(header.data, header.data + samples, [](std::int16_t s) { return s != 0; }));
            call.firstLeft = header.data[0];
            call.firstRight = header.data[1];
            // A buffer written after the queue ran dry starts playing now.
            const std::uint64_t start = std::max(log_->queuedEnd_, log_->clock_);
            log_->queuedEnd_ = start + header.bytes / 4;
            log_->queue_.push_back({&header, log_->queuedEnd_});
            header.flags = (header.flags & ~kBufferDone) | kBufferQueued;
            log_->record(call);
        }
        if (log_->onWrite) log_->onWrite(index);
    }
    bool finished(BufferHeader& header) override {
        std::unique_lock lock(log_->mutex_);
        const int index = log_->indexOf(header);
        if (index == 0 && log_->holdRequested_) {
            log_->held_ = true;
            log_->changed_.notify_all();
            log_->changed_.wait(lock, [&] { return !log_->holdRequested_; });
            log_->held_ = false;
        }
        auto& queue = log_->queue_;
        auto played = std::find_if(queue.begin(), queue.end(),
                                   [&](const FakeDeviceLog::Queued& q) { return q.endFrame > log_->clock_; });
        for (auto it = queue.begin(); it != played; ++it)
            it->header->flags = (it->header->flags | kBufferDone) & ~kBufferQueued;
        queue.erase(queue.begin(), played);
        const bool done = (header.flags & kBufferDone) != 0;
        log_->record({FakeOp::Finished, index, done});
        return done;
    }
    void reset() override {
        std::lock_guard lock(log_->mutex_);
        for (auto& q : log_->queue_) q.header->flags = (q.header->flags | kBufferDone) & ~kBufferQueued;
        log_->queue_.clear();
        log_->queuedEnd_ = log_->clock_;
        log_->record({FakeOp::Reset});
    }
    void unprepare(BufferHeader& header) override {
        std::lock_guard lock(log_->mutex_);
        header.flags &= ~kBufferPrepared;
        log_->record({FakeOp::Unprepare, log_->indexOf(header)});
    }
    void close() override {
        std::lock_guard lock(log_->mutex_);
        log_->open_ = false;
        log_->record({FakeOp::Close});
    }

private:
    std::shared_ptr<FakeDeviceLog> log_;
};

}  // namespace varn::testing
