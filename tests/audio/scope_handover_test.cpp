// The scope's handover between the audio thread and the window: the newest
// block whole, never a mix of two, with neither side waiting on the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/scope_handover.hpp"

namespace varn {
namespace {

// Every sample of block n carries n, so a torn block shows.
std::vector<std::int16_t> blockOf(std::uint64_t n, int frames) {
    return std::vector<std::int16_t>(2 * static_cast<std::size_t>(frames),
                                     static_cast<std::int16_t>(n % 30000));
}

bool wholeBlock(const ScopeBlock& block) {
    const auto expected = static_cast<std::int16_t>(block.sequence % 30000);
    return std::all_of(block.samples.begin(), block.samples.end(),
                       [&](std::int16_t s) { return s == expected; });
}

TEST(ScopeHandover, ReaderGetsTheNewestBlockAndKeepsItUntilANewerOne) {
    ScopeHandover handover;
    EXPECT_EQ(handover.latest().sequence, 0u);
    EXPECT_TRUE(wholeBlock(handover.latest()));  // silence before the first block

    // Three blocks published while the reader looked away: it gets the last.
    for (std::uint64_t n = 1; n <= 3; ++n) handover.publish(blockOf(n, 1024).data(), 1024);
    EXPECT_EQ(handover.latest().sequence, 3u);
    EXPECT_TRUE(wholeBlock(handover.latest()));
    EXPECT_EQ(handover.latest().sequence, 3u);  // nothing new: the same again

    // Only the tail of a long block is kept; a short one ends the window
    // after silence.
    std::vector<std::int16_t> ramp(2 * 1024);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i);
    handover.publish(ramp.data(), 1024);
    const ScopeBlock& tail = handover.latest();
    EXPECT_EQ(tail.samples.front(), 2 * (1024 - kScopeFrames));
    EXPECT_EQ(tail.samples.back(), 2 * 1024 - 1);
    handover.publish(ramp.data(), 10);
    const ScopeBlock& shortBlock = handover.latest();
    EXPECT_EQ(shortBlock.samples[2 * (kScopeFrames - 10) - 1], 0);
    EXPECT_EQ(shortBlock.samples[2 * (kScopeFrames - 10)], 0);  // ramp[0]
    EXPECT_EQ(shortBlock.samples.back(), 19);
}

TEST(ScopeHandover, ReaderOnAnotherThreadSeesOnlyWholeBlocksInOrder) {
    ScopeHandover handover;
    std::atomic<int> seen{0};  // blocks the reader has told apart so far
    std::atomic<std::uint64_t> published{0};
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<std::int16_t> block(2 * 1024);
        // At least 20000 blocks, and on until the reader has caught a hundred
        // of them, however the two threads are scheduled.
        std::uint64_t n = 0;
        while (n < 20000 || seen.load() < 100) {
            ++n;
            std::fill(block.begin(), block.end(), static_cast<std::int16_t>(n % 30000));
            handover.publish(block.data(), 1024);
        }
        published = n;
        done = true;
    });

    std::uint64_t previous = 0;
    bool last = false;
    while (!last) {
        last = done.load();  // one more read after the producer finished
        const ScopeBlock& block = handover.latest();
        ASSERT_TRUE(wholeBlock(block)) << block.sequence;
        ASSERT_GE(block.sequence, previous);
        if (block.sequence != previous) ++seen;
        previous = block.sequence;
    }
    producer.join();
    EXPECT_EQ(previous, published.load());  // the newest is never lost
}

}  // namespace
}  // namespace varn
