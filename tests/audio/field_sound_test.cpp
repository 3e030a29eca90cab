// The acoustic view's sound path on one thread: the queue's order, wrap and
// limits against a plain model, the feed's upsampling into it, and a block
// rendered from it through the mixer's output stage, with its counters. The
// same between threads: field_sound_threads_test.cpp.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/field_sound.hpp"
#include "audio/mixer.hpp"
#include "support/counting_new.hpp"
#include "support/published_snapshot.hpp"

namespace varn {
namespace {

// Frame f of a numbered stream: left f, right −f, so a frame out of order or
// with its channels swapped shows.
void numbered(std::vector<float>& frames, int first, int count) {
    frames.resize(2 * static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        frames[2 * k] = static_cast<float>(first + k);
        frames[2 * k + 1] = -static_cast<float>(first + k);
    }
}

TEST(FieldSoundFifo, AnEmptyQueueGivesNothingAndAFullOneTakesNothing) {
    FieldSoundFifo fifo(5);
    std::vector<float> frames;
    float out[20] = {};
    EXPECT_EQ(fifo.available(), 0);
    EXPECT_EQ(fifo.read(out, 3), 0);

    numbered(frames, 0, 8);
    EXPECT_EQ(fifo.write(frames.data(), 8), 5);  // the last three dropped
    EXPECT_EQ(fifo.available(), 5);
    EXPECT_EQ(fifo.write(frames.data(), 1), 0);
    EXPECT_EQ(fifo.read(out, 10), 5);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(out[2 * k], k);
        EXPECT_EQ(out[2 * k + 1], -k);
    }
    EXPECT_EQ(fifo.available(), 0);
    EXPECT_EQ(fifo.read(out, 1), 0);
    EXPECT_EQ(fifo.write(frames.data(), 0), 0);
    EXPECT_EQ(fifo.write(frames.data(), -3), 0);
}

// Writes and reads of every size up to past the capacity, in an order from
// a fixed-seed generator, so that both ends wrap at every offset; a double-
// ended queue says what must come out.
TEST(FieldSoundFifo, KeepsOrderThroughEveryWrapAgainstAModel) {
    constexpr int kCapacity = 7;
    FieldSoundFifo fifo(kCapacity);
    std::deque<int> model;
    std::vector<float> frames;
    std::vector<float> out(2 * 20);
    int next = 0;
    std::uint32_t state = 99u;
    for (int op = 0; op < 5000; ++op) {
        state = state * 1664525u + 1013904223u;
        const int size = static_cast<int>((state >> 16) % 10);
        if ((state >> 8) & 1) {
            numbered(frames, next, size);
            const int fitted = fifo.write(frames.data(), size);
            ASSERT_EQ(fitted, std::min(size, kCapacity - static_cast<int>(model.size())));
            for (int k = 0; k < fitted; ++k) model.push_back(next + k);
            next += size;  // the dropped ones are never seen
        } else {
            const int got = fifo.read(out.data(), size);
            ASSERT_EQ(got, std::min(size, static_cast<int>(model.size())));
            for (int k = 0; k < got; ++k) {
                ASSERT_EQ(out[2 * k], model.front()) << "op " << op;
                ASSERT_EQ(out[2 * k + 1], -model.front()) << "op " << op;
                model.pop_front();
            }
        }
        ASSERT_EQ(fifo.available(), static_cast<int>(model.size()));
    }
}

// Ear pressures at 12 kHz: a tone on the left, a different one on the right.
std::vector<float> ears(int steps, int from = 0) {
    std::vector<float> e(2 * static_cast<std::size_t>(steps));
    for (int i = 0; i < steps; ++i) {
        e[2 * i] = static_cast<float>(std::sin(0.3 * (from + i)));
        e[2 * i + 1] = static_cast<float>(0.5 * std::cos(0.11 * (from + i)));
    }
    return e;
}

std::vector<float> drain(FieldSoundFifo& fifo) {
    std::vector<float> out(2 * static_cast<std::size_t>(fifo.available()));
    const int got = fifo.read(out.data(), fifo.available());
    out.resize(2 * static_cast<std::size_t>(got));
    return out;
}

TEST(FieldSoundFeed, QueuesEachEarUpsampledOnItsOwnSide) {
    const int steps = 1000;
    const std::vector<float> e = ears(steps);
    FieldSoundFifo fifo(8192);
    FieldSoundFeed feed;
    EXPECT_EQ(feed.push(fifo, e.data(), steps), 4 * steps);
    const std::vector<float> queued = drain(fifo);

    // Each ear through an interpolator of its own.
    std::vector<float> expected(queued.size());
    Upsampler4 left, right;
    left.process(e.data(), steps, 2, expected.data(), 2);
    right.process(e.data() + 1, steps, 2, expected.data() + 1, 2);
    EXPECT_EQ(queued, expected);
}

TEST(FieldSoundFeed, ALongPushIsSplitWithoutASeam) {
    // Past two passes through the scratch in one push, against pushes of a
    // few steps at a time.
    const int steps = 2 * FieldSoundFeed::kMaxStepsPerPass + 1234;
    const std::vector<float> e = ears(steps);
    FieldSoundFifo one(4 * steps), many(4 * steps);
    FieldSoundFeed whole, pieces;
    EXPECT_EQ(whole.push(one, e.data(), steps), 4 * steps);
    for (int at = 0; at < steps; at += 97) {
        const int n = std::min(97, steps - at);
        pieces.push(many, e.data() + 2 * at, n);
    }
    EXPECT_EQ(drain(one), drain(many));
}

TEST(FieldSoundFeed, AFullQueueDropsTheRestAndAResetStartsFromSilence) {
    const std::vector<float> e = ears(300);
    FieldSoundFifo fifo(1000);
    FieldSoundFeed feed;
    EXPECT_EQ(feed.push(fifo, e.data(), 300), 1000);
    EXPECT_EQ(feed.push(fifo, e.data(), 10), 0);
    drain(fifo);

    // After a reset the feed sounds as a fresh one does.
    feed.reset();
    FieldSoundFifo freshQueue(1000);
    FieldSoundFeed fresh;
    const std::vector<float> later = ears(200, 77);
    feed.push(fifo, later.data(), 200);
    fresh.push(freshQueue, later.data(), 200);
    EXPECT_EQ(drain(fifo), drain(freshQueue));
}

// A queue of one constant frame, `frames` long.
void queueConstant(AudioEngine& audio, float left, float right, int frames) {
    std::vector<float> f(2 * static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        f[2 * k] = left;
        f[2 * k + 1] = right;
    }
    ASSERT_EQ(audio.fieldSound.write(f.data(), frames), frames);
}

std::vector<std::int16_t> render(AudioEngine& audio, int frames) {
    std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames), 12345);
    renderAudioBlock(audio, out.data(), frames, kStreamSampleRate);
    return out;
}

struct FieldLevelCase {
    const char* name;
    float left, right;  // pascals
    double volume;
    bool muted;
    std::int16_t heardLeft, heardRight;
    double peakLevel;
};

class FieldSoundLevels : public ::testing::TestWithParam<FieldLevelCase> {};

// 1 Pa is 0.5/√2 before the volume: y = 0.35355, y² = 1/8, through the
// clipper (1.5 − y²/2)·y = 0.508233 of 30000, 15246.99, truncated.
TEST_P(FieldSoundLevels, PressuresPlayThroughTheMixersOutputStage) {
    const FieldLevelCase& c = GetParam();
    AudioEngine audio;
    audio.masterVolume = c.volume;
    audio.muted = c.muted;
    audio.fieldSoundOn = true;
    queueConstant(audio, c.left, c.right, 300);
    const auto out = render(audio, 300);
    for (int k = 0; k < 300; ++k) {
        ASSERT_EQ(out[2 * k], c.heardLeft) << k;
        ASSERT_EQ(out[2 * k + 1], c.heardRight) << k;
    }
    EXPECT_NEAR(audio.peakLevel.load(), c.peakLevel, 1e-7);
    EXPECT_EQ(audio.fieldFramesConsumed.load(), 300);
    EXPECT_EQ(audio.fieldUnderruns.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldSoundLevels,
    ::testing::Values(
        FieldLevelCase{"OnePascal", 1.0f, -1.0f, 1.0, false, 15246, -15246, 15246.98996 / 32760.0},
        // Half the volume on twice the pressure is the same signal.
        FieldLevelCase{"VolumeScalesThePressure", 2.0f, 0.0f, 0.5, false, 15246, 0, 15246.98996 / 32760.0},
        // y = 0.17678, (1.5 − 1/64)·y = 0.262403 of 30000.
        FieldLevelCase{"HalfAPascal", 0.5f, 0.5f, 1.0, false, 7872, 7872, 7872.0872 / 32760.0},
        FieldLevelCase{"Saturation", 20.0f, -20.0f, 1.0, false, 30000, -30000, 30000.0 / 32760.0},
        FieldLevelCase{"Muted", 20.0f, 1.0f, 1.0, true, 0, 0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldSound, MissingFramesAreSilenceAndCounted) {
    AudioEngine audio;
    audio.masterVolume = 1.0;
    audio.fieldSoundOn = true;
    queueConstant(audio, 1.0f, 1.0f, 100);
    // Past the mixer's 256-frame chunks, so the shortfall starts mid-chunk.
    const auto out = render(audio, 700);
    for (int k = 0; k < 700; ++k) ASSERT_EQ(out[2 * k], k < 100 ? 15246 : 0) << k;
    EXPECT_EQ(audio.fieldFramesConsumed.load(), 100);
    EXPECT_EQ(audio.fieldUnderruns.load(), 600);
    render(audio, 50);
    EXPECT_EQ(audio.fieldFramesConsumed.load(), 100);
    EXPECT_EQ(audio.fieldUnderruns.load(), 650);
}

// The mixer's tones, as an engine that never heard the field plays them.
AudioSnapshot twoTones() {
    AudioSnapshot s;
    s.sources = {SoundSource{96, 58, 440.0, 0.6, 0, 0}, SoundSource{96, 58, 1234.0, 0.3, 0, 0}};
    s.gains = {StereoGain{0.5, 0.2}, StereoGain{0.1, 0.7}};
    s.pickupLeft = 0.05;
    return s;
}

TEST(FieldSound, TheMixerSitsStillMeanwhileAndPlaysOnAfterwards) {
    AudioEngine mixed, field;
    for (AudioEngine* a : {&mixed, &field}) {
        a->masterVolume = 0.8;
        test::publishSnapshot(*a, twoTones());
    }
    EXPECT_EQ(render(field, 500), render(mixed, 500));

    // While the field plays, a restart is taken and dropped, and the tones'
    // phases stay where they were.
    const std::vector<double> phases = field.audioThreadState.phases();
    field.fieldSoundOn = true;
    field.phaseResetRequested = true;
    queueConstant(field, 0.3f, 0.3f, 2000);
    render(field, 1024);
    EXPECT_FALSE(field.phaseResetRequested.load());
    EXPECT_EQ(field.audioThreadState.phases(), phases);
    ASSERT_EQ(field.fieldSound.available(), 2000 - 1024);

    // Off again: the tones carry on from their phases, the rest of the queue
    // is dropped, and the counters stand.
    field.fieldSoundOn = false;
    EXPECT_EQ(render(field, 700), render(mixed, 700));
    EXPECT_EQ(field.fieldSound.available(), 0);
    EXPECT_EQ(field.fieldFramesConsumed.load(), 1024);
    EXPECT_EQ(field.fieldUnderruns.load(), 0);
    EXPECT_EQ(mixed.fieldFramesConsumed.load(), 0);

    // Frames queued while off stay until the field is turned on.
    queueConstant(field, 1.0f, 1.0f, 10);
    EXPECT_EQ(render(field, 100), render(mixed, 100));
    EXPECT_EQ(field.fieldSound.available(), 10);
    field.fieldSoundOn = true;
    EXPECT_EQ(render(field, 1)[0], 12388);  // 1 Pa at volume 0.8: (1.5 − 0.04)·0.28284 of 30000
}

TEST(FieldSound, NoBlockAllocates) {
    AudioEngine audio;
    test::publishSnapshot(audio, twoTones());
    FieldSoundFeed& feed = audio.fieldFeed;
    const std::vector<float> e = ears(5000);
    std::vector<std::int16_t> out(2 * kBlockFrames);
    long allocations = 0;
    auto counted = [&](auto&& work) {
        const long before = countedAllocations();
        work();
        allocations += countedAllocations() - before;
    };
    audio.fieldSoundOn = true;
    counted([&] { feed.push(audio.fieldSound, e.data(), 5000); });
    for (int block = 0; block < 30; ++block) {  // on past the queue's end, into underruns
        counted([&] { renderAudioBlock(audio, out.data(), kBlockFrames, kStreamSampleRate); });
        if (block == 10) {
            counted([&] { feed.push(audio.fieldSound, e.data(), 2000); });
            audio.fieldSoundOn = false;  // and the leftovers dropped
        }
        if (block == 12) audio.fieldSoundOn = true;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(audio.fieldUnderruns.load(), 0);
}

}  // namespace
}  // namespace varn
