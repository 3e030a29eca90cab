// The shipped gains and publication against the plain ones: the same gains,
// pickups and published sources, bit for bit, on random scenes and after
// every kind of wall edit.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audio/audio_engine.hpp"
#include "audio/gains.hpp"
#include "audio/snapshot.hpp"
#include "reference/random_scene.hpp"
#include "reference/reference.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "support/simd_levels.hpp"

namespace varn::reference {
namespace {

// Compares bit patterns, not values: 0.0 and -0.0 count as different although == calls them equal,
// and a NaN matches a NaN of the same bits, which == would never allow.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

::testing::AssertionResult sameSnapshot(const AudioSnapshot& a, const AudioSnapshot& b) {
    // The pickups and gains are judged by their bits, so even a last-place rounding difference
    // fails the comparison.
    if (!sameBits(a.pickupLeft, b.pickupLeft) || !sameBits(a.pickupRight, b.pickupRight))
        return ::testing::AssertionFailure() << "pickup " << a.pickupLeft << " vs " << b.pickupLeft;
    // Without a listener the position last published stays, unread.
    if (a.listenerPresent != b.listenerPresent ||
        (a.listenerPresent && (!sameBits(a.listenerX, b.listenerX) || !sameBits(a.listenerY, b.listenerY))))
        return ::testing::AssertionFailure() << "listener";
    // The counts have to agree before the loop, which takes its length from a's gains and uses the
    // same index into b's lists.
    if (a.sources.size() != b.sources.size() || a.gains.size() != b.gains.size())
        return ::testing::AssertionFailure() << "source or gain count";
    for (std::size_t i = 0; i < a.gains.size(); ++i) {
        if (!sameBits(a.gains[i].left, b.gains[i].left) || !sameBits(a.gains[i].right, b.gains[i].right)) {
            return ::testing::AssertionFailure() << "gain " << i << ": " << a.gains[i].left << " vs " << b.gains[i].left;
        }
        // Of each source only samplePosition is compared, again by its bits.
        if (!sameBits(a.sources[i].samplePosition, b.sources[i].samplePosition))
            return ::testing::AssertionFailure() << "source " << i;
    }
    return ::testing::AssertionSuccess();
}

// Sources all over the grid, on walls, on the listener, beyond the edges,
// and now and then on the cell of one placed before (sharing its line).
void scatterSources(Random& rng, Lab& lab, int count) {
    for (int s = 0; s < count; ++s) {
        // On a grid of 192 by 116 cells these bounds reach four cells past each edge: -4 to -1 on
        // one side, 192 to 195 or 116 to 119 on the other.
        double x = rng.intIn(-4, 195);
        double y = rng.intIn(-4, 119);
        if (lab.scene.listener.present && rng.chance(0.05)) {
            x = lab.scene.listener.x;
            y = lab.scene.listener.y;
        } else if (!lab.scene.sources.empty() && rng.chance(0.15)) {
            // The emptiness check above keeps this modulo from dividing by zero. The coordinates
            // are copied out here, before addSource changes the list the reference points into.
            const SoundSource& earlier = lab.scene.sources[rng.bits() % lab.scene.sources.size()];
            x = earlier.x;
            y = earlier.y;
        }
        addSource(lab.scene.sources, x, y, rng.between(20, 3000), rng.between(0.05, 1.0));
    }
}

TEST(GainsEquivalence, RandomScenesPublishTheSameGainsAndPickups) {
    test::forEachSimdLevel([](SimdLevel) {
        int published = 0;
        for (std::uint64_t seed = 201; seed <= 240; ++seed) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed);
            Random rng(seed);
            auto lab = std::make_unique<Lab>();
            AudioEngine audio;
            buildRandomScene(rng, *lab, audio);
            scatterSources(rng, *lab, rng.intIn(0, 120));
            for (int round = 0; round < 10; ++round) {
                // At least one step, so that a snapshot of the present scene has been published
                // before lastPublished is read.
                const int steps = rng.intIn(1, 6);
                for (int s = 0; s < steps; ++s) {
                    varn::advanceField(*lab, kTickDt);
                    // The shipped side publishes after every step and so carries its state through
                    // them all, while the plain side works out its snapshot once, from the lab as
                    // it stands after the last step.
                    publishAudioSnapshot(*lab, audio, 0.92);
                }
                AudioSnapshot expected;
                reference::publish(*lab, expected);
                ASSERT_TRUE(sameSnapshot(audio.publisher.lastPublished(), expected)) << "round " << round;
                ++published;
                const SceneEdit edit = randomEdit(rng);
                applyEdit(edit, *lab, audio);
                // An edit can leave the scene without sources, and then there would be no gains to
                // compare in this round and those after it.
                if (lab->scene.sources.empty()) scatterSources(rng, *lab, 5);
                // Published straight after the edit with no field step between, so the changed
                // walls must already show in the gains.
                publishAudioSnapshot(*lab, audio, 0.5);
                reference::publish(*lab, expected);
                ASSERT_TRUE(sameSnapshot(audio.publisher.lastPublished(), expected)) << "right after a " << describe(edit);
            }
        }
        // 40 seeds of ten rounds each make 400. A failed ASSERT returns from the lambda, so this
        // line is reached only when every round matched.
        EXPECT_EQ(published, 400);
    });
}

// Any two points, whole or not, inside the grid or off it, near or far.
TEST(GainsEquivalence, LinesBetweenAnyTwoPointsPassTheSameFraction) {
    test::forEachSimdLevel([](SimdLevel) {
        for (std::uint64_t seed = 301; seed <= 320; ++seed) {
            Random rng(seed);
            auto lab = std::make_unique<Lab>();
            AudioEngine audio;
            buildRandomScene(rng, *lab, audio);
            WallPassMap walls;
            // The map is made from the grid and has to be refreshed before lineTransmission reads
            // it. The grid stays unchanged afterwards, so one refresh serves all 3000 lines.
            refreshWallPassMap(walls, lab->scene.grid);
            for (int n = 0; n < 3000; ++n) {
                auto coordinate = [&](int size) {
                    // Six in ten coordinates are whole cells on the grid. Of the other four, 3 %
                    // go far out, about 1.2 % of the total, and the rest are fractional and at
                    // most ten cells past an edge.
                    if (rng.chance(0.6)) return static_cast<double>(rng.intIn(0, size - 1));
                    // Far off the grid: lines of thousands of points.
                    if (rng.chance(0.03)) return rng.between(-3000.0, 3000.0);
                    return rng.between(-10.0, size + 10.0);
                };
                const double ax = coordinate(kGridWidth), ay = coordinate(kGridHeight);
                double bx = coordinate(kGridWidth), by = coordinate(kGridHeight);
                // Both ends on one point: a line of no length, which two independent draws would
                // seldom give.
                if (rng.chance(0.05)) {
                    bx = ax;
                    by = ay;
                }
                const double shipped = lineTransmission(walls, ax, ay, bx, by);
                const double plain = reference::lineTransmission(lab->scene.grid, ax, ay, bx, by);
                ASSERT_TRUE(sameBits(shipped, plain)) << ax << "," << ay << " to " << bx << "," << by << ": " << shipped
                                                      << " vs " << plain << " (seed " << seed << ")";
            }
        }
    });
}

}  // namespace
}  // namespace varn::reference
