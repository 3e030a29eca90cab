/*
 * Turns single values into JSON text, which callers join into objects themselves.
 */
#include "json_text.hpp"

#include <charconv>
#include <cmath>

#include "base/json_text.hpp"

namespace varn::headless {

// to_chars keeps the decimal point whatever the locale.
std::string number(double value) {
    if (!std::isfinite(value)) return "null";
    // The longest shortest-form double takes 24 characters, so the conversion always fits.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string text(const std::string& value) { return jsonString(value); }

}  // namespace varn::headless
