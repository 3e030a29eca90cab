#pragma once
// An output device for tests: it "plays" queued blocks in order against a
// clock that only the test advances, and records every call the stream makes.
// The stream owns (and finally destroys) the device; the test keeps the shared
// FakeDeviceLog, which outlives it. Everything shared sits behind one mutex,
// because the test thread advances the clock while the audio thread waits.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/output_device.hpp"

namespace varn::testing {

enum class FakeOp { Open, Write, Wait, Close };

struct FakeCall {
    FakeOp op;
    int index = -1;                     // Write: block index, by order of first use of its memory
    bool result = false;                // Open and Wait: what was returned
    std::uint32_t bytes = 0;            // Write: bytes in the block
    const std::int16_t* data = nullptr; // Write: where the block was
    int nonzeroSamples = 0;             // Write: samples in the block that are not 0
    std::int16_t firstLeft = 0;         // Write: sample 0
    std::int16_t firstRight = 0;        // Write: sample 1
};

class FakeDeviceLog {
public:
    // Set before the stream starts: opens that fail before one succeeds
    // (negative: every one fails), and the reason they give.
    int failingOpens = 0;
    std::string openError = "the fake device is switched off";

    // Lets the device play this many frames of what is queued.
    void advance(std::uint64_t frames) {
        std::lock_guard lock(mutex_);
        clock_ += frames;
        changed_.notify_all();
    }

    // From now on, a call of this kind (Open, Wait or Close) does not return
    // until unstall(), and wake() does not reach it: a device inside a sound
    // server that stopped answering.
    void stall(FakeOp op) {
        std::lock_guard lock(mutex_);
        stalled_ = op;
        stalling_ = true;
    }
    void unstall() {
        std::lock_guard lock(mutex_);
        stalling_ = false;
        changed_.notify_all();
    }
    // Waits until the audio thread sits in the stalled call.
    bool waitStalled() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return inStall_; });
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

    void record(const FakeCall& call) {
        calls_.push_back(call);
        changed_.notify_all();
    }
    int indexOf(const std::int16_t* block) {
        auto it = std::find(known_.begin(), known_.end(), block);
        if (it != known_.end()) return static_cast<int>(it - known_.begin());
        known_.push_back(block);
        return static_cast<int>(known_.size()) - 1;
    }
    void holdIfStalled(std::unique_lock<std::mutex>& lock, FakeOp op) {
        if (!stalling_ || stalled_ != op) return;
        inStall_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !stalling_; });
        inStall_ = false;
    }
    // Blocks written and not yet played at the current clock.
    int unplayed() const {
        return static_cast<int>(std::count_if(ends_.begin(), ends_.end(), [&](std::uint64_t end) { return end > clock_; }));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FakeCall> calls_;
    std::vector<const std::int16_t*> known_;
    std::vector<std::uint64_t> ends_;  // clock value at which each block written has played
    std::uint64_t clock_ = 0;
    std::uint64_t queuedEnd_ = 0;
    bool open_ = false;
    bool destroyed_ = false;
    bool woken_ = false;
    FakeOp stalled_ = FakeOp::Open;
    bool stalling_ = false;
    bool inStall_ = false;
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
        std::unique_lock lock(log_->mutex_);
        log_->holdIfStalled(lock, FakeOp::Open);
        const bool ok = log_->failingOpens == 0;
        if (log_->failingOpens > 0) --log_->failingOpens;
        log_->open_ = ok;
        log_->record({FakeOp::Open, -1, ok});
        return ok;
    }
    std::string openError() const override {
        std::lock_guard lock(log_->mutex_);
        return log_->openError;
    }
    bool waitWritable() override {
        std::unique_lock lock(log_->mutex_);
        log_->holdIfStalled(lock, FakeOp::Wait);
        log_->changed_.wait(lock, [&] { return log_->woken_ || log_->unplayed() < kStreamBufferCount; });
        const bool writable = !log_->woken_;
        log_->woken_ = false;
        log_->record({FakeOp::Wait, -1, writable});
        return writable;
    }
    void write(const std::int16_t* block) override {
        int index = 0;
        {
            std::lock_guard lock(log_->mutex_);
            FakeCall call{FakeOp::Write, index = log_->indexOf(block)};
            call.bytes = kBlockFrames * 2 * sizeof(std::int16_t);
            call.data = block;
            call.nonzeroSamples = static_cast<int>(
                std::count_if(block, block + kBlockFrames * 2, [](std::int16_t s) { return s != 0; }));
            call.firstLeft = block[0];
            call.firstRight = block[1];
            // A block written after the queue ran dry starts playing now.
            const std::uint64_t start = std::max(log_->queuedEnd_, log_->clock_);
            std::erase_if(log_->ends_, [&](std::uint64_t end) { return end <= log_->clock_; });
            log_->queuedEnd_ = start + kBlockFrames;
            log_->ends_.push_back(log_->queuedEnd_);
            log_->record(call);
        }
        if (log_->onWrite) log_->onWrite(index);
    }
    void wake() override {
        std::lock_guard lock(log_->mutex_);
        log_->woken_ = true;
        log_->changed_.notify_all();
    }
    void close() override {
        std::unique_lock lock(log_->mutex_);
        log_->holdIfStalled(lock, FakeOp::Close);
        log_->open_ = false;
        log_->ends_.clear();
        log_->queuedEnd_ = log_->clock_;
        log_->record({FakeOp::Close});
    }

private:
    std::shared_ptr<FakeDeviceLog> log_;
};

}  // namespace varn::testing
