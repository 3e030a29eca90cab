// The audio thread's life on a device whose clock the test drives: priming,
// sleeping until a block has played, refilling in order, opening a device
// that is not there yet, and shutdown at any point, a device stuck in its
// sound server included.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/output_device.hpp"
#include "audio/output_stream.hpp"
#include "audio/fake_output_device.hpp"
#include "support/published_snapshot.hpp"

namespace varn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FakeCall;
using testing::FakeDeviceLog;
using testing::FakeOp;
using testing::FakeOutputDevice;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::StartsWith;

// Compact form of a call sequence: "O+ W0 W1 Y+ W2 Y- C" (Y: a wait).
std::string describe(const std::vector<FakeCall>& calls, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < calls.size(); ++i) {
        const FakeCall& c = calls[i];
        if (!out.empty()) out += ' ';
        switch (c.op) {
        case FakeOp::Open: out += c.result ? "O+" : "O-"; break;
        case FakeOp::Write: out += "W" + std::to_string(c.index); break;
        case FakeOp::Wait: out += c.result ? "Y+" : "Y-"; break;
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
    void TearDown() override {
        log->unstall();
        stopAudio(audio);
    }

    // A constant pickup and no sources: every rendered sample is the same
    // non-zero value per channel, so a written block shows how much of it
    // the mixer filled and from which snapshot.
    void setPickup(double left, double right) {
        test::republish(audio, [&](AudioSnapshot& s) {
            s.pickupLeft = left;
            s.pickupRight = right;
        });
    }
    void start() {
        startAudio(audio, std::make_unique<FakeOutputDevice>(log), [this](const std::string& why) {
            std::lock_guard lock(reportsLock);
            reports.push_back(why);
        });
    }
    std::vector<std::string> reported() {
        std::lock_guard lock(reportsLock);
        return reports;
    }

    // Every written block is a whole 1024-frame block in its own storage.
    void expectWholeBlocks(const std::vector<FakeCall>& writes) {
        for (const FakeCall& w : writes) {
            ASSERT_GE(w.index, 0);
            ASSERT_LT(w.index, kStreamBufferCount);
            EXPECT_EQ(w.bytes, 4096u);
            EXPECT_EQ(w.nonzeroSamples, 2048);
            EXPECT_EQ(w.data, audio.audioThreadState.sampleBuffers[w.index].data());
        }
        for (const auto& buffer : audio.audioThreadState.sampleBuffers) EXPECT_EQ(buffer.size(), 2048u);
    }

    void expectClosedCleanly() {
        EXPECT_FALSE(audio.audioThread.joinable());
        EXPECT_TRUE(log->destroyed());
        EXPECT_FALSE(log->isOpen());
    }

    AudioEngine audio;
    std::shared_ptr<FakeDeviceLog> log = std::make_shared<FakeDeviceLog>();
    std::mutex reportsLock;
    std::vector<std::string> reports;
};

TEST_F(OutputStreamTest, PrimesFourBlocksThenSleepsUntilOneHasPlayedAndClosesOnShutdown) {
    start();
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4));
    // With nothing played the thread sleeps: no call at all in the meantime.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(describe(log->calls()), "O+ W0 W1 W2 W3");
    EXPECT_TRUE(audio.audioReady);
    EXPECT_TRUE(reported().empty());
    EXPECT_TRUE(stopAudio(audio));

    const auto calls = log->calls();
    EXPECT_EQ(describe(calls), "O+ W0 W1 W2 W3 Y- C");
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
    ASSERT_TRUE(log->waitUntilDestroyed());  // ends by itself: the loop never runs
    EXPECT_EQ(describe(log->calls()), "O+ W0 W1 W2 W3 C");
    EXPECT_TRUE(audio.audioReady);
    expectWholeBlocks(writesOf(log->calls()));
    EXPECT_TRUE(stopAudio(audio));
    expectClosedCleanly();
}

TEST_F(OutputStreamTest, RefillsEachBlockAsItPlaysInOrderWithTheSnapshotOfThatMoment) {
    start();
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4));

    // Three blocks play at once, after the scene changed: three refills in
    // order 0, 1, 2, each after a wait that found room, and then a wait.
    setPickup(0.25, 0.25);
    std::size_t mark = log->calls().size();
    log->advance(3 * 1024);
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4 + 3));
    EXPECT_EQ(describe(log->calls(), mark), "Y+ W0 Y+ W1 Y+ W2");
    for (const FakeCall& w : writesOf(log->calls(), mark)) EXPECT_EQ(w.firstLeft, dcSample(0.25));

    // The order carries on where it stopped: 3 next, then 0.
    mark = log->calls().size();
    log->advance(2 * 1024);
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4 + 3 + 2));
    EXPECT_EQ(describe(log->calls(), mark), "Y+ W3 Y+ W0");

    // Part of a block is not enough to wake the thread.
    mark = log->calls().size();
    log->advance(1023);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log->calls().size(), mark);
    log->advance(1);
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4 + 3 + 2 + 1));
    EXPECT_EQ(describe(log->calls(), mark), "Y+ W1");

    EXPECT_TRUE(stopAudio(audio));
    expectWholeBlocks(writesOf(log->calls()));
    // Stopped in its wait, or just before it.
    EXPECT_THAT(describe(log->calls()), AnyOf(EndsWith("W1 Y- C"), EndsWith("W1 C")));
    expectClosedCleanly();
}

TEST_F(OutputStreamTest, SteadyStateWakesOncePerBlockPlayed) {
    start();
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4));
    // The clock moves on from this thread in quarter blocks; each block played
    // comes back as one wait and one refill, so the queue cycles 0, 1, 2, 3.
    constexpr int kBlocks = 40;
    for (int i = 0; i < kBlocks; ++i) {
        for (int step = 0; step < 4; ++step) log->advance(256);
        ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4 + i + 1)) << i;
    }
    EXPECT_TRUE(stopAudio(audio));

    const auto calls = log->calls();
    const auto writes = writesOf(calls);
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(4 + kBlocks));
    for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].index, static_cast<int>(i % 4)) << i;
    // No wait came back without a block to refill (the one stopAudio ended aside).
    const auto roomFound = std::count_if(calls.begin(), calls.end(),
                                         [](const FakeCall& c) { return c.op == FakeOp::Wait && c.result; });
    EXPECT_EQ(roomFound, kBlocks);
    expectWholeBlocks(writes);
    expectClosedCleanly();
}

// The scope's handover, read as the window reads it: polled, never waited on.
const ScopeBlock& scopeBlockNumber(AudioEngine& audio, std::uint64_t sequence) {
    const auto deadline = Clock::now() + 5s;
    while (audio.scope.latest().sequence < sequence && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return audio.scope.latest();
}

TEST_F(OutputStreamTest, ScopeGetsTheTailOfEveryBlockAsWrittenMutedOnesSilent) {
    audio.masterVolume = 0.6;
    setPickup(1.5, -0.7);  // far enough into the soft clip to bend it
    start();
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4));
    const ScopeBlock& primed = scopeBlockNumber(audio, 4);
    ASSERT_EQ(primed.sequence, 4u);
    // The last 960 frames of block 3, sample for sample as the device got them.
    const std::vector<std::int16_t>& written = audio.audioThreadState.sampleBuffers[3];
    EXPECT_TRUE(std::equal(primed.samples.begin(), primed.samples.end(),
                           written.end() - 2 * kScopeFrames));
    EXPECT_NE(primed.samples[0], 0);

    audio.muted = true;
    log->advance(1024);
    const ScopeBlock& muted = scopeBlockNumber(audio, 5);
    ASSERT_EQ(muted.sequence, 5u);
    EXPECT_TRUE(std::all_of(muted.samples.begin(), muted.samples.end(),
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_TRUE(stopAudio(audio));
    EXPECT_EQ(writesOf(log->calls()).back().nonzeroSamples, 0);
}

TEST_F(OutputStreamTest, DeviceThatDoesNotOpenIsTriedEverySecondAndReportedOnce) {
    log->failingOpens = 2;
    const auto started = Clock::now();
    start();
    ASSERT_TRUE(log->waitFor([](const auto& calls) { return calls.size() >= 2; }));
    EXPECT_FALSE(audio.audioReady);
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_THAT(describe(log->calls()), StartsWith("O- O- O+ W0 W1 W2 W3"));
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 4.0);
    // Set right after the fourth block went in.
    for (int i = 0; i < 100 && !audio.audioReady; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(audio.audioReady);
    EXPECT_EQ(reported(), std::vector<std::string>{"the fake device is switched off"});
    EXPECT_TRUE(stopAudio(audio));
    expectClosedCleanly();
}

TEST_F(OutputStreamTest, StopWhileWaitingToTryTheDeviceAgainEndsAtOnce) {
    log->failingOpens = -1;
    start();
    ASSERT_TRUE(log->waitForCount(FakeOp::Open, 1));
    const auto asked = Clock::now();
    EXPECT_TRUE(stopAudio(audio));
    EXPECT_LT(Clock::now() - asked, 500ms);
    EXPECT_EQ(describe(log->calls()), "O-");
    EXPECT_FALSE(audio.audioReady);
    expectClosedCleanly();
}

// A device stuck in its sound server, wherever it is stuck: stopAudio gives up
// at its deadline and leaves the thread behind; once the server answers, the
// thread closes the device without another write.
TEST_F(OutputStreamTest, DeviceStuckInTheServerIsLeftBehindAtTheDeadline) {
    const struct {
        FakeOp stuckIn;
        const char* callsBeforeRelease;
        const char* callsAfterRelease;
    } cases[] = {
        {FakeOp::Open, "", "O+ C"},
        {FakeOp::Wait, "O+ W0 W1 W2 W3", "O+ W0 W1 W2 W3 C"},
        {FakeOp::Close, "O+ W0 W1 W2 W3", "O+ W0 W1 W2 W3 C"},
    };
    // The stop may find the thread asleep in its wait (which it then ends)
    // or just before it; which one does not matter here.
    auto withoutEndedWait = [](std::string calls) {
        if (const auto at = calls.find(" Y-"); at != std::string::npos) calls.erase(at, 3);
        return calls;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe({FakeCall{c.stuckIn}}));
        AudioEngine engine;
        auto device = std::make_shared<FakeDeviceLog>();
        device->stall(c.stuckIn);
        startAudio(engine, std::make_unique<FakeOutputDevice>(device));
        if (c.stuckIn != FakeOp::Close) ASSERT_TRUE(device->waitStalled());
        else ASSERT_TRUE(device->waitForCount(FakeOp::Write, 4));

        const auto asked = Clock::now();
        EXPECT_FALSE(stopAudio(engine, asked + 200ms));
        const auto waited = Clock::now() - asked;
        EXPECT_GE(waited, 200ms);
        EXPECT_LT(waited, 1s);
        EXPECT_FALSE(engine.audioThread.joinable());
        EXPECT_EQ(withoutEndedWait(describe(device->calls())), c.callsBeforeRelease);
        EXPECT_FALSE(device->destroyed());

        device->unstall();
        ASSERT_TRUE(device->waitUntilDestroyed());
        EXPECT_EQ(withoutEndedWait(describe(device->calls())), c.callsAfterRelease);
        EXPECT_TRUE(stopAudio(engine));  // the thread has ended: nothing is left to wait for
    }
}

}  // namespace
}  // namespace varn
