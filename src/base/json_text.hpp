#pragma once
// JSON strings as every writer here writes them: scene files, the headless
// program's summary and the page's messages.

#include <string>
#include <string_view>

namespace varn {

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, everything else (UTF-8 included) as it is.
std::string jsonString(std::string_view text);

}  // namespace varn
