// Field rules of the processing tool windows.
#include "core/exceptions.h"
#include "core/safeEval.h"
#include "view/processingRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvik {
namespace {

// Runs f and returns the what() text of a TarvikException it throws, or "(no error)" if it returns
// normally. Any other exception type is not caught, so a test expecting a message fails instead of
// matching the wrong kind of error.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const TarvikException& e) {
        return e.what();
    }
    return "(no error)";
}

// Up gives the next power of two above the size and down the one below it, held between 1 and
// 2^62. For example, 1000 goes to 1024 and 512, while 1024, already a power, goes to 2048 and 512.
// Size 1 cannot go lower than 1, and (1<<62)+5 cannot go higher than 2^62.
TEST(ProcessingRules, PowerOfTwoStepsUseExactLogarithms) {
    struct Case {
        long long size, up, down;
    };
    const Case cases[] = {
        {1000, 1024, 512}, {1024, 2048, 512}, {1, 2, 1},     {2, 4, 1},          {3, 4, 2},
        {1025, 2048, 1024}, {4096, 8192, 2048}, {(1LL << 40) + 1, 1LL << 41, 1LL << 40},
        // No exponent above 62: the resize refuses such sizes with its own message.
        {(1LL << 62) + 5, 1LL << 62, 1LL << 62},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sizeStep(c.size, true), c.up) << c.size;
        EXPECT_EQ(sizeStep(c.size, false), c.down) << c.size;
    }
    // Powers of two just below and above where log2 in doubles would round.
    const long long big = (1LL << 53) - 1;
    EXPECT_EQ(sizeStep(big, true), 1LL << 53);
    EXPECT_EQ(sizeStep(big, false), 1LL << 52);
}

// Both fields run through one table with length bound to 1000. A valid text is rounded half to
// even: 2.5 → 2, 3.5 → 4, and length/2+0.5 = 500.5 → 500. A result that rounds below 1 (0.5 → 0)
// is refused as below 1. Empty, unknown, division by zero, too large or complex input is "not
// valid". Each message must name the field that failed.
TEST(ProcessingRules, SizingFieldsNameTheFieldThatFails) {
    struct Case {
        const char* text;
        long long value;  // when valid
        const char* problem;  // "", "input is not valid" or "cannot be below 1"
    };
    const Case cases[] = {
        {"1000", 1000, ""},  {"length", 1000, ""}, {"2.5", 2, ""},  {"3.5", 4, ""},  {"length/2+0.5", 500, ""},
        {"1.4", 1, ""},      {"0", 0, "cannot be below 1"},        {"0.5", 0, "cannot be below 1"},
        {"-3", 0, "cannot be below 1"},                              {"abc", 0, "input is not valid"},
        {"", 0, "input is not valid"},                               {"1/0", 0, "input is not valid"},
        {"1e300", 0, "input is not valid"},                          {"1j", 0, "input is not valid"},
    };
    for (const Case& c : cases) {
        const std::string problem = c.problem;
        for (const char* field : {"Size", "Offset"}) {
            const bool size = std::string(field) == "Size";
            // The lambda captures c and size by reference, so it reads the current case and field
            // each time it is called.
            auto read = [&] { return size ? readSizingSize(c.text, 1000) : readSizingOffset(c.text, 1000); };
            if (problem.empty()) {
                EXPECT_EQ(read(), c.value) << c.text;
            } else {
                EXPECT_EQ(messageOf([&] { read(); }), std::string("Sizing: '") + field + "' " + problem) << c.text;
            }
        }
    }
    // With the flag set, the default offset is half the size, and 1001 also gives 500; without it,
    // the default is the size itself.
    EXPECT_EQ(sizingOffsetDefault(1000, true), 500);
    EXPECT_EQ(sizingOffsetDefault(1001, true), 500);
    EXPECT_EQ(sizingOffsetDefault(1000, false), 1000);
}

TEST(ProcessingRules, DefaultsRoundHalvesToEven) {
    struct Case {
        long long n, echo, dcStart;
    };
    // 0.5·N and 0.8·N rounded half to even: 5 → 2, 7 → 4; 0.8·5 = 4, 0.8·10 = 8.
    const Case cases[] = {{5, 2, 4}, {7, 4, 6}, {1000, 500, 800}, {1, 0, 1}, {3, 2, 2}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(echoPositionDefault(c.n), c.echo) << c.n;
        EXPECT_EQ(dcStartDefault(c.n), c.dcStart) << c.n;
    }
}

TEST(ProcessingRules, IndicesRoundAndClamp) {
    EXPECT_EQ(roundedIndex(2.5), 2);
    EXPECT_EQ(roundedIndex(-2.5), -2);
    EXPECT_EQ(roundedIndex(3.5), 4);
    EXPECT_EQ(roundedIndex(std::nan("")), std::nullopt);
    EXPECT_EQ(roundedIndex(9.3e18), std::nullopt);
    EXPECT_EQ(roundedIndex(-std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(evalRounded("length-0.5", 11), 10);
    EXPECT_EQ(evalRounded("(1,2)", 11), std::nullopt);
    for (auto [v, want] : std::vector<std::pair<long long, long long>>{{-4, 0}, {0, 0}, {7, 7}, {10, 10}, {11, 10}})
        EXPECT_EQ(clampIndex(v, 10), want) << v;
}

// The first modifier multiplies the step by 10, the second by 100, and both together by 1000.
// shiftStepped evaluates the text with length 100, rounds it and adds the step: "2.5" → 2, then −1
// gives 1; "-length" → −100, then +1000 gives 900.
TEST(ProcessingRules, ShiftStepsByTheModifiers) {
    EXPECT_EQ(stepMultiplier(false, false), 1);
    EXPECT_EQ(stepMultiplier(true, false), 10);
    EXPECT_EQ(stepMultiplier(false, true), 100);
    EXPECT_EQ(stepMultiplier(true, true), 1000);
    EXPECT_EQ(shiftStepped("0", 100, 10), 10);
    EXPECT_EQ(shiftStepped("2.5", 100, -1), 1);
    EXPECT_EQ(shiftStepped("-length", 100, 1000), 900);
    // The largest long long is refused as well, along with unparsable and overflowing text, all
    // with the same message.
    for (const char* bad : {"abc", "", "1e300", "9223372036854775807"})
        EXPECT_EQ(messageOf([&] { shiftStepped(bad, 100, 1000); }), "Shift data: shift value not valid") << bad;
}

// Both parts are written in two-decimal scientific form with an explicit sign before the imaginary
// part and a j suffix. A negative zero keeps its minus sign, and NaN parts are written as plain
// nan.
TEST(ProcessingRules, OffsetTextIsTwoDecimalScientificAndReadsBack) {
    struct Case {
        cplx z;
        const char* text;
    };
    const Case cases[] = {
        {{-0.0312, 0.105}, "-3.12e-02+1.05e-01j"},
        {{0.0, 0.0}, "0.00e+00+0.00e+00j"},
        {{1.0, -0.0}, "1.00e+00-0.00e+00j"},
        {{12345.678, -2.5e-7}, "1.23e+04-2.50e-07j"},
        {{-0.0, 1e300}, "-0.00e+00+1.00e+300j"},
        {{std::nan(""), -std::nan("")}, "nan+nanj"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dcOffsetText(c.z), c.text);
    // What is written is what Ok reads.
    const std::optional<Value> back = evalComplex(dcOffsetText({-0.0312, 0.105}), 10);
    ASSERT_TRUE(back);
    EXPECT_EQ(complexOf(*back), cplx(-0.0312, 0.105));
    // A real integer text reads back as an integer Value, not a complex one. A product that
    // overflows to infinity gives nullopt.
    EXPECT_EQ(evalComplex("5", 10), Value(5LL));
    EXPECT_EQ(evalComplex("abc", 10), std::nullopt);
    EXPECT_EQ(evalComplex("1e308*10j", 10), std::nullopt);
}

TEST(ProcessingRules, LineBroadeningIsWrittenBackPlainly) {
    // Whole numbers keep one decimal, while small values switch to exponent form such as 1e-05.
    EXPECT_EQ(plainDecimal(1.0), "1.0");
    EXPECT_EQ(plainDecimal(0.25), "0.25");
    EXPECT_EQ(plainDecimal(1e-5), "1e-05");
    // length is bound to 10, so length/4 gives 2.5.
    EXPECT_EQ(safeEvalReal("length/4", 10), 2.5);
}

}  // namespace
}  // namespace tarvik
