#include "app/quoted.hpp"

namespace varn {

// The error is one line on a terminal: control characters in what the user
// typed are shown as escapes, never written raw.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace varn
