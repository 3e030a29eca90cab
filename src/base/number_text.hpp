#pragma once
// Doubles as text and back in the "C" locale's form, whatever the process
// locale: the shortest text that reads back as the same double, a fixed
// number of decimals, and a correctly rounded reading. They are std::to_chars
// and std::from_chars where the C++ library has the floating-point ones, and
// the C library's printf and strtod with the same results where it has not
// (the WebAssembly build's library, for one).

#include <string>
#include <string_view>

namespace varn {

// As std::to_chars(first, last, value) writes it: plain or with an exponent,
// whichever is shorter, plain on a tie; "-0", "inf", "nan" as they are.
std::string shortestText(double value);

// As std::to_chars(first, last, value, std::chars_format::fixed, decimals).
std::string fixedText(double value, int decimals);

// The whole of `text`, a decimal number with an optional '-', fraction and
// exponent, read as the nearest double. False when it is not one or when it
// is too large or too small for a double other than zero (a zero written as
// one is fine); `value` is then left as it was.
bool readDouble(std::string_view text, double& value);

namespace number_text_detail {
// The printf/strtod versions, built everywhere so they can be compared with
// the library's own where both exist.
std::string shortestTextByPrintf(double value);
std::string fixedTextByPrintf(double value, int decimals);
bool readDoubleByStrtod(std::string_view text, double& value);
}  // namespace number_text_detail

}  // namespace varn
