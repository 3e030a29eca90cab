#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <version>

#include "base/number_text.hpp"

namespace varn {
namespace {

using number_text_detail::fixedTextByPrintf;
using number_text_detail::readDoubleByStrtod;
using number_text_detail::shortestTextByPrintf;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Finite doubles from every corner: random bit patterns (all exponents),
// short decimals, whole numbers around 2^53 and the powers of two, whose
// rounding interval is lopsided.
// `patterns` random bit patterns and `decimals` short decimals.
std::vector<double> sampleDoubles(std::size_t patterns, int decimals) {
    std::vector<double> values;
    std::mt19937_64 random(20261217);
    while (values.size() < patterns) {
        const double v = std::bit_cast<double>(random());
        if (std::isfinite(v)) values.push_back(v);
    }
    std::uniform_int_distribution<int> digits(0, 999999);
    std::uniform_int_distribution<int> place(-30, 30);
    for (int i = 0; i < decimals; ++i) values.push_back(digits(random) * std::pow(10.0, place(random)));
    for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
    for (std::int64_t n = -20; n <= 40; ++n) values.push_back(static_cast<double>((std::int64_t{1} << 53) + n));
    return values;
}

// What the program writes is pinned: the table is std::to_chars's text, and
// holds on a library without it too.
TEST(NumberText, ShortestTextIsToCharsText) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {17.8, "17.8"},
        {-273.15, "-273.15"},
        {1e-4, "1e-04"},  // shorter than 0.0001
        {0.001, "0.001"},  // a tie goes to the plain form
        {123456.0, "123456"},
        {1e15, "1e+15"},
        {1.5e16, "1.5e+16"},
        {123456789012345678901.0, "123456789012345683968"},  // every digit of the whole number
        {1e21, "1e+21"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {9007199254740993.0, "9007199254740992"},
        {0.30000000000000004, "0.30000000000000004"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortestText(value), text);
        EXPECT_EQ(shortestTextByPrintf(value), text);
    }
}

TEST(NumberText, FixedTextRoundsToNearestEvenOnTheExactValue) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {17.8, 1, "17.8"}, {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {2.5, 0, "2"}, {-0.001, 2, "-0.00"},
        {0.7, 2, "0.70"},  {1e20, 1, "100000000000000000000.0"}, {0.1, 20, "0.10000000000000000555"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedText(c.value, c.decimals), c.text);
        EXPECT_EQ(fixedTextByPrintf(c.value, c.decimals), c.text);
    }
}

// Fewer here than below: where the library has no to_chars this runs the
// printf version, which takes a millisecond a number in WebAssembly.
TEST(NumberText, EveryDoubleReadsBackFromItsShortestText) {
    for (const double v : sampleDoubles(2000, 2000)) {
        const std::string text = shortestText(v);
        double read = 0.0;
        ASSERT_TRUE(readDouble(text, read)) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(v)) << text;
    }
}

TEST(NumberText, ReadingTakesOnlyAWholeDecimalNumberThatFitsADouble) {
    const struct {
        const char* text;
        bool read;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},
        {"-0", true, -0.0},
        {"0e-999", true, 0.0},  // a zero written small is still zero
        {"2.4703282292062328e-324", true, 5e-324},
        {"1e-320", true, 1e-320},
        {"1.7976931348623157e308", true, 1.7976931348623157e308},
        {"1E+2", true, 100.0},
        {".5", true, 0.5},
        {"5.", true, 5.0},
        {"1e-400", false, 0},  // too small for anything but zero
        {"2e-324", false, 0},
        {"1e400", false, 0},
        {"1.7976931348623159e308", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"0x10", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1,5", false, 0},
        {"1.2.3", false, 0},
    };
    for (const auto& c : cases) {
        for (const bool library : {true, false}) {
            double value = 42.0;
            const bool read = library ? readDouble(c.text, value) : readDoubleByStrtod(c.text, value);
            EXPECT_EQ(read, c.read) << '"' << c.text << '"';
            if (c.read) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
            } else {
                EXPECT_EQ(value, 42.0) << "changed by \"" << c.text << '"';
            }
        }
    }
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
// Where the C++ library has its own, the printf and strtod versions agree
// with it on every sample, so the build without it writes and reads the same.
TEST(NumberText, PrintfVersionsAgreeWithTheLibrary) {
    for (const double v : sampleDoubles(20000, 5000)) {
        char buffer[400];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        ASSERT_EQ(shortestTextByPrintf(v), std::string(buffer, end));
        for (const int decimals : {0, 1, 2, 3, 6}) {
            const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
            if (fixed.ec != std::errc()) continue;  // hundreds of digits: not a case anyone writes
            ASSERT_EQ(fixedTextByPrintf(v, decimals), std::string(buffer, fixed.ptr)) << v;
        }
        const std::string text = shortestTextByPrintf(v);
        double a = 0.0;
        double b = 0.0;
        ASSERT_TRUE(readDoubleByStrtod(text, a));
        ASSERT_TRUE(readDouble(text, b));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << text;
    }
}
#endif

}  // namespace
}  // namespace varn
