#pragma once
// What a user typed, shown inside a one-line message.

#include <string>

namespace varn {

// `text` in double quotes with control characters as \xNN escapes, so a
// message that names it stays one line on a terminal.
std::string quoted(const std::string& text);

}  // namespace varn
