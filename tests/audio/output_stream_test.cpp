// The audio thread's life on a device whose clock the test drives: priming,
// refilling in header order, shutdown at any point, and a device that fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/output_device.hpp"
#include "audio/output_stream.hpp"
#include "audio/fake_output_device.hpp"

namespace varn {
namespace {

using testing::FakeCall;
using testing::FakeDeviceLog;
using testing::FakeOp;
using testing::FakeOutputDevice;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Compact form of a call sequence: "O+ P0 W0 F0- F1+ R U0 C".
std::string describe(const std::vector<FakeCall>& calls, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < calls.size(); ++i) {
        const FakeCall& c = calls[i];
        if (!out.empty()) out += ' ';
        switch (c.op) {
        case FakeOp::Open: out += c.result ? "O+" : "O-"; break;
        case FakeOp::Prepare: out += "P" + std::to_string(c.index); break;
        case FakeOp::Write: out += "W" + std::to_string(c.index); break;
        case FakeOp::Finished: out += "F" + std::to_string(c.index) + (c.result ? "+" : "-"); break;
        case FakeOp::Reset: out += "R"; break;
        case FakeOp::Unprepare: out += "U" + std::to_string(c.index); break;
        case FakeOp::Close: out += "C"; break;
        }
    }
    return out;
}

// What the mixer makes of a constant pickup p at the default volume 0.92.
std::int16_t dcSample(double p) {
    const double y = 0.92 * (p * 1.15);
    return static_cast<std::int16_t>((1.5 - (y * 0.5) * y) * y * 30000.0);
}

std::vector<FakeCall> writesOf(const std::vector<FakeCall>& calls, std::size_t from = 0) {
    std::vector<FakeCall> out;
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].op == FakeOp::Write) out.push_back(calls[i]);
    return out;
}

class OutputStreamTest : public ::testing::Test {
protected:
    void SetUp() override { setPickup(0.5, -0.25); }
    void TearDown() override { stopAudio(audio); }

    // A constant pickup and no sources: every rendered sample is the same
    // non-zero value per channel, so a written buffer shows how much of it
    // the mixer filled and from which snapshot.
    void setPickup(double left, double right) {
        std::lock_guard lock(audio.snapshotLock);
        audio.snapshot.pickupLeft = left;
        audio.snapshot.pickupRight = right;
    }
    void start() { startAudio(audio, std::make_unique<FakeOutputDevice>(log)); }

    // Every written buffer is a whole 1024-frame block in its own storage.
    void expectWholeBlocks(const std::vector<FakeCall>& writes) {
        for (const FakeCall& w : writes) {
            ASSERT_GE(w.index, 0);
            ASSERT_LT(w.index, kStreamBufferCount);
            EXPECT_EQ(w.bytes, 4096u);
            EXPECT_EQ(w.nonzeroSamples, 2048);
            EXPECT_EQ(w.data, audio.sampleBuffers[w.index].data());
        }
        for (const auto& buffer : audio.sampleBuffers) EXPECT_EQ(buffer.size(), 2048u);
    }

    void expectClosedCleanly() {
        EXPECT_EQ(audio.outputDevice, nullptr);
        EXPECT_TRUE(log->destroyed());
        EXPECT_FALSE(log->isOpen());
        for (const BufferHeader& h : audio.waveHeaders) EXPECT_EQ(h.flags & kBufferPrepared, 0u);
    }

    AudioEngine audio;
    std::shared_ptr<FakeDeviceLog> log = std::make_shared<FakeDeviceLog>();
};

TEST_F(OutputStreamTest, PrimesFourBlocksThenPollsAndClosesEverythingOnShutdown) {
    start();
    ASSERT_TRUE(log->waitFor([](const auto& calls) {
        return FakeDeviceLog::countOf(calls, FakeOp::Finished) >= 8;  // two whole passes
    }));
    EXPECT_TRUE(audio.audioReady);
    stopAudio(audio);

    const auto calls = log->calls();
    const std::string seq = describe(calls);
    EXPECT_THAT(seq, StartsWith("O+ P0 W0 P1 W1 P2 W2 P3 W3 F0-"));
    // Nothing played, so every pass only asked, in header order.
    EXPECT_THAT(seq, HasSubstr("W3 F0- F1- F2- F3- F0- F1- F2- F3-"));
    EXPECT_THAT(seq, EndsWith("F3- R U0 U1 U2 U3 C"));
    EXPECT_EQ(FakeDeviceLog::countOf(calls, FakeOp::Write), 4);
    expectWholeBlocks(writesOf(calls));
    for (const FakeCall& w : writesOf(calls)) {
        EXPECT_EQ(w.firstLeft, dcSample(0.5));
        EXPECT_EQ(w.firstRight, dcSample(-0.25));
    }
    expectClosedCleanly();
}

TEST_F(OutputStreamTest, ShutdownWhilePrimingStillQueuesAllFourThenClosesAtOnce) {
    log->onWrite = [this](int index) {
        if (index == 0) audio.audioRunning = false;
    };
    start();
    audio.audioThread.join();  // ends by itself: the loop never runs

    const auto calls = log->calls();
    EXPECT_EQ(describe(calls), "O+ P0 W0 P1 W1 P2 W2 P3 W3 R U0 U1 U2 U3 C");
    EXPECT_TRUE(audio.audioReady);
    expectWholeBlocks(writesOf(calls));
    expectClosedCleanly();
}

TEST_F(OutputStreamTest, DeviceThatDoesNotOpenEndsTheThreadWithoutRetrying) {
    log->openSucceeds = false;
    start();
    // The device is let go while audioRunning is still true: the thread gave
    // up by itself and the join below has nothing to wait for.
    ASSERT_TRUE(log->waitUntilDestroyed());
    EXPECT_TRUE(audio.audioRunning);
    stopAudio(audio);

    EXPECT_EQ(describe(log->calls()), "O-");
    EXPECT_FALSE(audio.audioReady);
    EXPECT_EQ(audio.outputDevice, nullptr);
    for (const auto& buffer : audio.sampleBuffers) EXPECT_TRUE(buffer.empty());
}

TEST_F(OutputStreamTest, RefillsEveryFinishedBufferInOnePassInHeaderOrder) {
    start();
    ASSERT_TRUE(log->waitForCount(FakeOp::Finished, 4));

    // Buffers 0, 1 and 2 finish between two passes, and the scene changes.
    log->holdNextPass();
    ASSERT_TRUE(log->waitHeld());
    setPickup(0.25, 0.25);
    log->advance(3 * 1024);
    std::size_t mark = log->calls().size();
    log->release();
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4 + 3));
    ASSERT_TRUE(log->waitFor([&](const auto& calls) { return calls.size() > mark + 7; }));
    auto calls = log->calls();
    EXPECT_THAT(describe(calls, mark), StartsWith("F0+ W0 F1+ W1 F2+ W2 F3- F0-"));
    for (const FakeCall& w : writesOf(calls, mark)) EXPECT_EQ(w.firstLeft, dcSample(0.25));  // the snapshot at refill time

    // Now the device plays 3 (queued before the refills) and then 0: the
    // pass still refills in header order, 0 before 3.
    log->holdNextPass();
    ASSERT_TRUE(log->waitHeld());
    log->advance(2 * 1024);
    mark = log->calls().size();
    log->release();
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4 + 3 + 2));
    ASSERT_TRUE(log->waitFor([&](const auto& calls) { return calls.size() > mark + 6; }));
    calls = log->calls();
    EXPECT_THAT(describe(calls, mark), StartsWith("F0+ W0 F1- F2- F3+ W3 F0-"));

    stopAudio(audio);
    calls = log->calls();
    EXPECT_EQ(FakeDeviceLog::countOf(calls, FakeOp::Write), 9);
    expectWholeBlocks(writesOf(calls));
    expectClosedCleanly();
}

TEST_F(OutputStreamTest, SteadyStateRefillsEachBlockAsItPlays) {
    start();
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4));
    // The clock moves on from this thread while the audio thread polls; each
    // block played comes back as one refill, so the queue cycles 0, 1, 2, 3.
    constexpr int kBlocks = 40;
    for (int i = 0; i < kBlocks; ++i) {
        for (int step = 0; step < 4; ++step) log->advance(256);
        ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4 + i + 1)) << i;
    }
    stopAudio(audio);

    const auto writes = writesOf(log->calls());
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(4 + kBlocks));
    for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].index, static_cast<int>(i % 4)) << i;
    expectWholeBlocks(writes);
    expectClosedCleanly();
}

}  // namespace
}  // namespace varn
