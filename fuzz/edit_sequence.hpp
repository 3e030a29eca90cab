#pragma once
// Random edit sequences on a scene: the pointer tools at any point and view
// size, the cell menu's commands, direct cell writes, the presets, the
// sidebar's atmosphere and volume at any slider position, the movement keys
// and mute, interleaved with ticks. Each tick also renders one audio block.
// Shared by the libFuzzer target and the corpus replay test.

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn::fuzz {

struct EditRunStats {
    int operations = 0;
    int ticks = 0;
};

// Runs the edits the bytes spell and checks the invariants after every
// operation and every tick. Returns an empty string when everything held,
// otherwise what broke and after which operation.
std::string runEditSequence(const std::uint8_t* data, std::size_t size,
                            EditRunStats* stats = nullptr);

}  // namespace varn::fuzz
