#pragma once
// varn-headless's command line from arbitrary bytes: the arguments are the
// NUL-separated pieces. Shared by the libFuzzer target and the corpus replay test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varn::fuzz {

std::vector<std::string> argumentsFrom(const std::uint8_t* data, std::size_t size);

// Parses the arguments and checks what the parser promises: an error is one
// non-empty line; accepted values lie in their documented ranges; an accepted
// command line prepares a scene that survives a tick. Returns an empty string
// when everything held, otherwise what broke.
std::string runCommandLine(const std::vector<std::string>& args);

}  // namespace varn::fuzz
