// The one set of line and number rules every loader reads its text with.
#include "io/reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tarvik;
using namespace tarvik::loader;

// A CR, an LF or a CRLF each ends one line, and a final terminator adds no empty line. LF followed
// by CRLF counts as two ends, which gives one empty line.
TEST(Reader, LinesEndAtNewlineCarriageReturnOrBoth) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},  // classic Macintosh files
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
}

// parseReal accepts a finite double with surrounding spaces or CR and at most one leading sign.
// parseInt refuses decimals and exponents. parseWhole accepts them when the value is integral and
// fits an int64, so 1e19, above about 9.22e18, is a real number but neither an integer nor a whole
// count.
TEST(Reader, NumbersIntegersAndWholeCounts) {
    struct Case {
        const char* text;
        std::optional<double> real;
        std::optional<std::int64_t> integer, whole;
    };
    const std::vector<Case> cases = {
        {"16384", 16384.0, 16384, 16384},
        {" +16384\r", 16384.0, 16384, 16384},
        {"16384.000", 16384.0, std::nullopt, 16384},  // sizes written with decimals
        {"1.6384e4", 16384.0, std::nullopt, 16384},
        {"2.5", 2.5, std::nullopt, std::nullopt},
        {"-3", -3.0, -3, -3},
        {"+-3", std::nullopt, std::nullopt, std::nullopt},
        {"++3", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"12 ms", std::nullopt, std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt, std::nullopt},  // beyond a double: not a number
        {"1e308", 1e308, std::nullopt, std::nullopt},
        {"1e19", 1e19, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseReal(c.text), c.real) << c.text;
        EXPECT_EQ(parseInt(c.text), c.integer) << c.text;
        EXPECT_EQ(parseWhole(c.text), c.whole) << c.text;
    }
}
