#include "json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace varn::headless {

// to_chars keeps the decimal point whatever the locale.
std::string number(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string text(const std::string& value) {
    std::string out = "\"";
    for (char ch : value) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace varn::headless
