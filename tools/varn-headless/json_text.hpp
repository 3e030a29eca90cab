#pragma once
// JSON values as the summary writes them.

#include <string>

namespace varn::headless {

// The shortest text that reads back to the identical double (0.1, not
// 0.10000000000000001), with a decimal point whatever the locale; null when
// not finite.
std::string number(double value);
std::string boolean(bool value);
// A JSON string: quotes, backslashes and control characters escaped.
std::string text(const std::string& value);

}  // namespace varn::headless
