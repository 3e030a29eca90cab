/*
 * Checks what one publication hands from the simulated scene to the audio engine. Each test edits
 * the fixture's scene, publishes it and reads the result back through the publisher's last
 * published snapshot, while the volume is read from the engine itself. The tests that publish
 * repeatedly look for values left over from earlier publications: the listener's position must
 * outlive its absence, but sources and gains must not outlive their removal.
 */
#include <gtest/gtest.h>

#include "audio/audio_engine.hpp"
#include "audio/gains.hpp"
#include "support/gains_from_grid.hpp"
#include "audio/snapshot.hpp"
#include "sim/lab.hpp"

namespace varn {
namespace {

// The size check comes first because the loop indexes both lists. A failed ASSERT leaves only this
// helper, so the calling test goes on.
void expectSameSources(const SourceList& a, const SourceList& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x) << i;
        EXPECT_EQ(a[i].y, b[i].y) << i;
        EXPECT_EQ(a[i].frequency, b[i].frequency) << i;
        EXPECT_EQ(a[i].amplitude, b[i].amplitude) << i;
        EXPECT_EQ(a[i].phase, b[i].phase) << i;
        EXPECT_EQ(a[i].samplePosition, b[i].samplePosition) << i;
    }
}

// A hand-built scene: a concrete wall between the listener and the first
// source, a field with distinct values around the listener.
struct PublishFixture : ::testing::Test {
    Lab lab;
    AudioEngine audio;

    void SetUp() override {
        // The wall stands in column 100 across rows 50 to 66. The first source (column 60) and the
        // listener (column 130) share row 58, so their straight line crosses it; the second
        // source, at column 128, is on the listener's side.
        for (int y = 50; y <= 66; ++y) paintWallCell(lab.scene.grid, 100, y, 0, 1.2);
        lab.scene.listener = Listener{true, 130, 58};
        lab.scene.sources = {SoundSource{60, 58, 330, 0.78, 1.25, 4410.5},
                       SoundSource{128, 38, 660, 0.55, 0.5, 17.0},
                       SoundSource{130, 58, 1600, 1.0, 0.0, 0.0}};
        lab.scene.atmosphere = Atmosphere{-3.5, 0.25, 17.0};
        // Columns 128 to 132 get 0.1, 0.2, 0.3, 0.4 and 0.5, so swapped ears or a shifted column
        // change the pickup.
        for (int c = 128; c <= 132; ++c) lab.field.current[cellIndex(c, 58)] = 0.1 * (c - 127);
        lab.field.next.assign(kCellCount, 9.0);      // must not be read
        lab.field.previous.assign(kCellCount, 9.0);  // must not be read
    }
};

TEST_F(PublishFixture, CopiesTheSceneAndComputesGainsUnderTheNewState) {
    publishAudioSnapshot(lab, audio, 0.37);

    const AudioSnapshot& s = audio.publisher.lastPublished();
    EXPECT_TRUE(s.listenerPresent);
    EXPECT_EQ(s.listenerX, 130.0);
    EXPECT_EQ(s.listenerY, 58.0);
    EXPECT_EQ(s.temperatureC, -3.5);
    EXPECT_EQ(s.humidity, 0.25);
    const Pickup expected = listenerPickup(lab.field.current, lab.scene.listener);
    EXPECT_EQ(s.pickupLeft, expected.left);
    EXPECT_EQ(s.pickupRight, expected.right);
    // Worked by hand for the left ear: adjacent cell 0.2, outer cell 0.1 and own cell 0.3 give
    // 0.182 · 0.58 + 0.126 = 0.23156. This keeps the check from resting on listenerPickup alone.
    EXPECT_NEAR(s.pickupLeft, (0.2 * 0.82 + 0.1 * 0.18) * 0.58 + 0.3 * 0.42, 1e-15);
    expectSameSources(s.sources, lab.scene.sources);

    // The reference runs the gain code on the same listener, humidity, sources and grid, so the
    // gains are compared exactly, without a tolerance.
    AudioSnapshot reference;
    reference.listenerPresent = true;
    reference.listenerX = 130;
    reference.listenerY = 58;
    reference.humidity = 0.25;
    reference.sources = lab.scene.sources;
    computeSourceGains(reference, lab.scene.grid);
    ASSERT_EQ(s.gains.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.gains[i].left, reference.gains[i].left) << i;
        EXPECT_EQ(s.gains[i].right, reference.gains[i].right) << i;
    }
    // The wall between listener and first source is heard.
    EXPECT_LT(s.gains[0].left + s.gains[0].right, 0.1 * (s.gains[1].left + s.gains[1].right));
    EXPECT_EQ(audio.masterVolume.load(), 0.37);
}

TEST_F(PublishFixture, AbsentListenerKeepsItsLastPublishedPosition) {
    // Two publications at different positions come first, so a position taken from the older one
    // would show as 140, 60.
    lab.scene.listener = Listener{true, 140, 60};
    publishAudioSnapshot(lab, audio, 0.92);
    lab.scene.listener = Listener{true, 130, 58};
    publishAudioSnapshot(lab, audio, 0.92);
    // The absent listener carries coordinates of its own, 5 and 7, which must not reach the
    // snapshot.
    lab.scene.listener = Listener{false, 5, 7};
    lab.scene.sources.resize(1);
    // Whatever older publication the publisher may still hold, the position
    // is the last published, absent once or more.
    for (int absent = 0; absent < 3; ++absent) {
        publishAudioSnapshot(lab, audio, 0.0);
        EXPECT_EQ(audio.publisher.lastPublished().listenerX, 130.0) << absent;
        EXPECT_EQ(audio.publisher.lastPublished().listenerY, 58.0) << absent;
    }

    const AudioSnapshot& s = audio.publisher.lastPublished();
    EXPECT_FALSE(s.listenerPresent);
    EXPECT_EQ(s.listenerX, 130.0);
    EXPECT_EQ(s.listenerY, 58.0);
    // The field around column 130 is still nonzero, so the kept position must not be used for a
    // pickup.
    EXPECT_EQ(s.pickupLeft, 0.0);
    EXPECT_EQ(s.pickupRight, 0.0);
    expectSameSources(s.sources, lab.scene.sources);
    ASSERT_EQ(s.gains.size(), 1u);
    // The only source is its own reference: centred, at distance 1.
    EXPECT_EQ(s.gains[0].left, s.gains[0].right);
    EXPECT_GT(s.gains[0].left, 0.5);
    EXPECT_EQ(audio.masterVolume.load(), 0.0);

    lab.scene.listener = Listener{true, 20, 30};
    publishAudioSnapshot(lab, audio, 0.5);
    EXPECT_EQ(audio.publisher.lastPublished().listenerX, 20.0);
    EXPECT_EQ(audio.publisher.lastPublished().listenerY, 30.0);
}

TEST_F(PublishFixture, EmptySceneEmptiesSourcesAndGains) {
    // Publishing the three sources first gives the second publication something to clear.
    publishAudioSnapshot(lab, audio, 0.92);
    lab.scene.sources.clear();
    publishAudioSnapshot(lab, audio, 0.92);
    EXPECT_TRUE(audio.publisher.lastPublished().sources.empty());
    EXPECT_TRUE(audio.publisher.lastPublished().gains.empty());
}

}  // namespace
}  // namespace varn
