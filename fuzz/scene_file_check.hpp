#pragma once
// A scene file from arbitrary bytes, read and checked against what the reader
// promises. Shared by the libFuzzer target and the corpus replay test.

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn::fuzz {

// Reads the bytes as a scene file over a loaded scene. A refusal must be one
// printable line that says where, and leave the scene as it was; an accepted
// file must hold only what a person can make and write back to a text that
// reads as the same scene, to the same text again. Returns an empty string
// when everything held, otherwise what broke.
std::string runSceneFile(const std::uint8_t* data, std::size_t size);

}  // namespace varn::fuzz
