#include "base/number_text.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <version>

namespace varn {

namespace {

// printf and strtod follow the process locale's decimal point (a window
// toolkit may set the user's at start-up); this thread uses the "C" locale's
// while one of these is alive.
class CLocale {
public:
    CLocale() : previous_(uselocale(cLocale())) {}
    ~CLocale() { uselocale(previous_); }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    static locale_t cLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return c;
    }
    locale_t previous_;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [-] digits [. digits] [(e|E) [+|-] digits], a digit somewhere before the
// exponent; true also reports whether one of those digits is not zero.
bool isDecimalNumber(std::string_view text, bool& nonZeroDigit) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    bool anyDigit = false;
    nonZeroDigit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            anyDigit = true;
            nonZeroDigit = nonZeroDigit || text[i] != '0';
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return false;
    if (i == text.size()) return true;
    if (text[i] != 'e' && text[i] != 'E') return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
    return true;
}

double readBack(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// `digits` ("d1d2...dn") times ten to `exponent` (the first digit's place),
// one unit more or less in the last digit; false when that leaves the count
// of digits (9...9 up, 10...0 down), which the caller then skips.
bool stepLastDigit(std::string& digits, int direction) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (direction > 0 && digits[i] != '9') {
            ++digits[i];
            return true;
        }
        if (direction < 0 && digits[i] != '0') {
            --digits[i];
            return !(i == 0 && digits[i] == '0');
        }
        digits[i] = direction > 0 ? '0' : '9';
    }
    return false;
}

std::string scientific(const std::string& digits, int exponent) {
    std::string text(1, digits[0]);
    if (digits.size() > 1) text += '.' + digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
    return text;
}

}  // namespace

namespace number_text_detail {

std::string shortestTextByPrintf(double value) {
    const std::string sign = std::signbit(value) ? "-" : "";
    if (std::isnan(value)) return sign + "nan";
    if (std::isinf(value)) return sign + "inf";
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) return sign + "0";

    const CLocale c;
    // The fewest significant digits that read back as the value: printf's
    // correctly rounded ones, or, where the value's interval is lopsided
    // (a power of two), the neighbour in the last digit that still reads back.
    std::string digits;
    int exponent = 0;
    char buffer[48];
    for (int precision = 0; precision < 17 && digits.empty(); ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*e", precision, magnitude);
        const std::string printed = buffer;
        const std::size_t e = printed.find('e');
        std::string rounded = printed.substr(0, 1) + (precision > 0 ? printed.substr(2, e - 2) : "");
        const int at = std::atoi(printed.c_str() + e + 1);
        const auto readsBack = [&](const std::string& d) {
            return readBack(d + "e" + std::to_string(at - static_cast<int>(d.size()) + 1)) == magnitude;
        };
        if (readsBack(rounded)) {
            digits = rounded;
        } else {
            for (const int direction : {+1, -1}) {
                std::string neighbour = rounded;
                if (stepLastDigit(neighbour, direction) && readsBack(neighbour)) {
                    digits = neighbour;
                    break;
                }
            }
        }
        exponent = at;
    }
    if (digits.empty()) {
        std::snprintf(buffer, sizeof buffer, "%.16e", magnitude);
        const std::string printed = buffer;
        const std::size_t e = printed.find('e');
        digits = printed.substr(0, 1) + printed.substr(2, e - 2);
        exponent = std::atoi(printed.c_str() + e + 1);
    }
    // Trailing zeros carry nothing ("%.1e" of 1e22 is 1.0e+22).
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const int count = static_cast<int>(digits.size());
    const std::string withExponent = scientific(digits, exponent);
    std::string plain;
    if (exponent >= count - 1) {
        plain = digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0');
    } else if (exponent < 0) {
        plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        plain = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + '.' +
                digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    if (plain.size() > withExponent.size()) return sign + withExponent;
    // A whole number past its shortest digits is written as printf writes
    // it: every digit of its exact value.
    if (exponent > count - 1) {
        std::snprintf(buffer, sizeof buffer, "%.0f", magnitude);
        plain = buffer;
    }
    return sign + plain;
}

std::string fixedTextByPrintf(double value, int decimals) {
    const CLocale c;
    const int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.pop_back();
    return text;
}

bool readDoubleByStrtod(std::string_view text, double& value) {
    bool nonZeroDigit = false;
    if (!isDecimalNumber(text, nonZeroDigit)) return false;
    const CLocale c;
    const double read = readBack(std::string(text));
    // Past the largest double, or a number too close to zero for the
    // smallest: not representable, as the C++ library's reading reports it.
    if (std::isinf(read) || (read == 0.0 && nonZeroDigit)) return false;
    value = read;
    return true;
}

}  // namespace number_text_detail

// libstdc++ announces its floating-point to_chars and from_chars with this
// macro; a library without them (the WebAssembly build's) goes through
// printf and strtod.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L

std::string shortestText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string fixedText(double value, int decimals) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return number_text_detail::fixedTextByPrintf(value, decimals);
    return std::string(buffer, result.ptr);
}

bool readDouble(std::string_view text, double& value) {
    bool nonZeroDigit = false;
    if (!isDecimalNumber(text, nonZeroDigit)) return false;
    double read = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), read);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    value = read;
    return true;
}

#else

std::string shortestText(double value) { return number_text_detail::shortestTextByPrintf(value); }

std::string fixedText(double value, int decimals) { return number_text_detail::fixedTextByPrintf(value, decimals); }

bool readDouble(std::string_view text, double& value) { return number_text_detail::readDoubleByStrtod(text, value); }

#endif

}  // namespace varn
