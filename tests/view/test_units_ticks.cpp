// Axis units and labels, the tick rule and its labels, colour codes and maps.
#include "view/colors.h"
#include "view/ticks.h"
#include "view/units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {
namespace {

// The axis number is written as D(axis+1). For frequencies, axType 0 is Hz, 1 is kHz and 2 is
// replaced by ppm when the flag is set; for time, 0 is s. An axType outside the known ones (5 or
// −1) gives "User defined" with no unit.
TEST(Units, LabelsOfEveryKind) {
    struct Case {
        int spec;
        long long axis;
        int axType;
        bool ppm;
        const char* label;
    };
    const Case cases[] = {
        {1, 0, 1, false, "Frequency D1 [kHz]"}, {0, 1, 2, false, "Time D2 [\xCE\xBCs]"},
        {1, 1, 1, false, "Frequency D2 [kHz]"}, {1, 0, 2, true, "Frequency D1 [ppm]"},
        {0, 0, 0, false, "Time D1 [s]"},        {1, 2, 0, false, "Frequency D3 [Hz]"},
        {1, 2, 5, false, "User defined D3"},    {0, 0, -1, false, "User defined D1"},
    };
    for (const Case& c : cases) EXPECT_EQ(getLabel(c.spec, c.axis, c.axType, c.ppm), c.label);
}

// ppm divides 1e6 by the reference when one is given, otherwise by the frequency. Frequency
// axTypes 1 and 2 scale by 1e-3 and 1e-6. The time axType 2 scales by 1e6, even with the ppm flag
// set.
TEST(Units, Multipliers) {
    const double f = 400e6, r = 400.01e6;
    EXPECT_DOUBLE_EQ(getAxMult(1, 0, true, f, r), 1e6 / r);
    EXPECT_DOUBLE_EQ(getAxMult(1, 0, true, f, std::nullopt), 1e6 / f);
    EXPECT_DOUBLE_EQ(getAxMult(1, 1, false, f, r), 1e-3);
    EXPECT_DOUBLE_EQ(getAxMult(1, 2, false, f, r), 1e-6);
    EXPECT_DOUBLE_EQ(getAxMult(0, 0, false, f, r), 1.0);
    EXPECT_DOUBLE_EQ(getAxMult(0, 2, true, f, r), 1e6);  // ppm means nothing on a time axis
}

// count includes both ends: 0..10 in steps of 1 gives 11 positions, and −1..10 gives 12. A
// reversed range gives the same step and count as the ordered one. Asking for more ticks (12
// instead of 8) halves the step to 0.5.
TEST(Ticks, StepRule) {
    struct Case {
        double lo, hi;
        int minTicks;
        double step;
        std::size_t count;
    };
    const Case cases[] = {
        {0, 10, 12, 0.5, 21}, {0, 10, 8, 1, 11}, {-1, 10, 8, 1, 12}, {10, 0, 8, 1, 11},
        {0, 1, 1, 0.2, 6},    {-3e5, 3e5, 8, 5e4, 13},
    };
    for (const Case& c : cases) {
        const TickSet t = linearTicks(c.lo, c.hi, c.minTicks);
        EXPECT_DOUBLE_EQ(t.step, c.step) << c.lo << " " << c.hi;
        EXPECT_EQ(t.positions.size(), c.count) << c.lo << " " << c.hi;
    }
    // Equal or infinite bounds give a step of 0, and a NaN bound gives no positions at all.
    EXPECT_EQ(tickStep(1, 1, 8), 0.0);
    EXPECT_EQ(tickStep(0, INFINITY, 8), 0.0);
    EXPECT_TRUE(linearTicks(0, NAN, 8).positions.empty());
}

TEST(Ticks, FactorAndDecimals) {
    // Over 0..3e5 the labels are shown divided by the factor 1e5, so the last label is 3.00, with
    // two decimals for a scaled step of 0.25. Up to 300 no factor is used.
    const TickSet big = linearTicks(0, 3e5, 8);
    EXPECT_EQ(big.factorText, "1e5");
    EXPECT_EQ(big.labels.back(), "3.00");  // step 0.25
    const TickSet plain = linearTicks(0, 300, 8);
    EXPECT_EQ(plain.factorText, "");
    EXPECT_EQ(plain.labels.back(), "300");
    const TickSet small = linearTicks(0, 3e-5, 8);
    EXPECT_EQ(small.factorText, "1e-5");
    const TickSet half = linearTicks(0, 10, 12);
    // Decimals follow the step: with a step of 0.5 every label has one decimal, so 1 appears as
    // "1.0".
    EXPECT_EQ(half.labels[1], "0.5");
    EXPECT_EQ(half.labels[2], "1.0");
    const TickSet neg = linearTicks(-2, 2, 5);
    EXPECT_EQ(neg.labels.front(), "\xE2\x88\x92" "2.0");
    EXPECT_EQ(neg.labels[4], "0.0");
}

TEST(Ticks, NarrowRangeFarFromZero) {
    // 100.0001 .. 100.0002 MHz shown in Hz: the multiples stay exact
    const TickSet t = linearTicks(1e8 + 100, 1e8 + 200, 8);
    ASSERT_GE(t.positions.size(), 8u);
    for (double p : t.positions) {
        EXPECT_GE(p, 1e8 + 100);
        EXPECT_LE(p, 1e8 + 200);
        // Despite the offset of 1e8, every position is an exact multiple of the step away from 1e8
        // and stays inside the range.
        EXPECT_DOUBLE_EQ(std::fmod(p - 1e8, t.step), 0.0);
    }
}

TEST(Ticks, LogDecades) {
    // One position per decade from 1e-2 to 1e4 inclusive gives 7 positions, labelled in 1eN form.
    // A lower bound that is not positive gives no positions.
    const TickSet t = logTicks(1e-2, 1e4);
    ASSERT_EQ(t.positions.size(), 7u);
    EXPECT_DOUBLE_EQ(t.positions.front(), 1e-2);
    EXPECT_EQ(t.labels.back(), "1e4");
    EXPECT_TRUE(logTicks(-1, 10).positions.empty());
}

TEST(Colors, CodesAndCycle) {
    // Accepts single-letter codes, C followed by digits into a colour cycle, and #RRGGBB or
    // #RRGGBBAA. Hex output is uppercase. The cycle wraps, so C12 and C2 give the same colour, and
    // so do cycleColor(11) and C1.
    EXPECT_EQ(parseColor("k"), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(colorHex(*parseColor("g")), "#008000");
    EXPECT_EQ(colorHex(*parseColor("c")), "#00BFBF");
    EXPECT_EQ(colorHex(*parseColor("C1")), "#FF7F0E");
    EXPECT_EQ(colorHex(*parseColor("C12")), "#2CA02C");
    EXPECT_EQ(colorHex(*parseColor("#1f77b4")), "#1F77B4");
    EXPECT_NEAR(parseColor("#00000080")->a, 128 / 255.0, 1e-12);
    // Refused inputs include colour names, hex of the wrong length or with bad digits, and C with
    // no number after it.
    for (const char* bad : {"", "q", "#12345", "#GG0000", "C", "Cx", "red"}) EXPECT_FALSE(parseColor(bad)) << bad;
    EXPECT_EQ(colorHex(cycleColor(0)), "#1F77B4");
    EXPECT_EQ(colorHex(cycleColor(11)), "#FF7F0E");
}

TEST(Colors, Maps) {
    // An unknown name gives index 0. colorMap returns the very same table as seismic for it, so
    // seismic is the fallback map.
    EXPECT_EQ(colorMapIndex("jet"), 13);
    EXPECT_EQ(colorMapIndex("nonsense"), 0);
    for (const char* name : COLORMAPLIST) EXPECT_EQ(colorMap(name).size(), 256u) << name;
    const auto& seismic = colorMap("seismic");
    EXPECT_EQ(seismic.front(), (Rgba{0, 0, 0.3, 1}));
    EXPECT_EQ(seismic.back(), (Rgba{0.5, 0, 0, 1}));
    EXPECT_EQ(&colorMap("nonsense"), &seismic);
    EXPECT_EQ(colorHex(colorMap("RdBu").front()), "#67001F");
    EXPECT_EQ(colorHex(colorMap("RdBu").back()), "#053061");
    EXPECT_EQ(colorHex(colorMap("PuOr").front()), "#7F3B08");
    EXPECT_EQ(colorHex(colorMap("bwr").front()), "#0000FF");
    const Rgba jetMid = colorMap("jet")[128];
    EXPECT_GT(jetMid.g, 0.9);  // green in the middle of jet
}

}  // namespace
}  // namespace tarvik
