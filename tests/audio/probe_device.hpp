#pragma once
// A sound device for the real-time tests: it waits by sleeping and counts
// the locks and allocations of the audio thread between its opening and its
// closing, so that any it sees are the stream's own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "audio/lock_count.hpp"
#include "audio/output_device.hpp"
#include "support/counting_new.hpp"

namespace varn {

// What the device saw of the audio thread between its opening and closing.
struct DeviceProbe {
    std::atomic<int> granted{0};  // blocks the test lets the device take
    std::atomic<int> written{0};
    std::atomic<bool> woken{false};
    std::atomic<long> locksWhileOpen{-1};
    std::atomic<long> allocationsWhileOpen{-1};
};

// A device that waits by sleeping, so that any lock or allocation on the
// audio thread between open and close is the stream's own.
class ProbeDevice : public OutputDevice {
public:
    explicit ProbeDevice(std::shared_ptr<DeviceProbe> probe) : probe_(std::move(probe)) {}
    bool open() override {
        locksAtOpen_ = testing::locksOnThisThread();
        allocationsAtOpen_ = countedAllocationsOnThisThread();
        return true;
    }
    std::string openError() const override { return {}; }
    bool waitWritable() override {
        while (!probe_->woken.load()) {
            int granted = probe_->granted.load();
            if (granted > 0 && probe_->granted.compare_exchange_weak(granted, granted - 1)) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return false;
    }
    void write(const std::int16_t*) override { probe_->written.fetch_add(1); }
    void wake() override { probe_->woken = true; }
    void close() override {
        probe_->locksWhileOpen = testing::locksOnThisThread() - locksAtOpen_;
        probe_->allocationsWhileOpen = countedAllocationsOnThisThread() - allocationsAtOpen_;
    }

private:
    std::shared_ptr<DeviceProbe> probe_;
    long locksAtOpen_ = 0;         // audio thread only
    long allocationsAtOpen_ = 0;   // audio thread only
};

}  // namespace varn
