// The phasing and apodization window rules without widgets.
#include "core/exceptions.h"
#include "view/apodRules.h"
#include "view/phaseRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

using namespace tarvik;

// wrap must put every input in [-180, 180): 180 and its odd multiples land on -180, and 720 lands
// on 0. For 1e300 only the range is checked.
TEST(PhaseRules, WrapKeepsAnglesInHalfOpenRange) {
    struct Case {
        double in;
        const char* text;
    };
    const Case cases[] = {
        {190, "-170.000"}, {180, "-180.000"}, {-180, "-180.000"}, {-190, "170.000"}, {540, "-180.000"},
        {-540, "-180.000"}, {720, "0.000"}, {179.5, "179.500"}, {-1e-20, "0.000"}, {1e300, ""},
    };
    for (const Case& c : cases) {
        const double w = phasing::wrap(c.in);
        EXPECT_GE(w, -180.0) << c.in;
        EXPECT_LT(w, 180.0) << c.in;
        // An empty expected text skips the text check for that case.
        if (*c.text) {
            EXPECT_EQ(phasing::angleText(w), c.text) << c.in;
        }
    }
}

// The end values give the slider scales: 180° over 1000 steps is 0.18° per zero-order step, and
// 540° over 1000 is 0.54° per first-order step.
TEST(PhaseRules, SlidersRoundHalfToEvenAndStopAtTheirEnds) {
    EXPECT_DOUBLE_EQ(phasing::zeroFromSlider(1000), 180.0);
    EXPECT_DOUBLE_EQ(phasing::zeroFromSlider(-500), -90.0);
    EXPECT_DOUBLE_EQ(phasing::firstFromSlider(1), 0.54);
    EXPECT_DOUBLE_EQ(phasing::firstFromSlider(-1000), -540.0);
    struct Case {
        double degrees;
        int zero, first;
    };
    // 0.45° is 2.5 zero-order steps, 0.63° is 3.5, 0.27° half a first-order step.
    const Case cases[] = {
        {0.45, 2, 1},      {0.63, 4, 1},       {0.27, 2, 0},      {-0.45, -2, -1},     {720, 1000, 1000},
        {-720, -1000, -1000}, {1e300, 1000, 1000}, {-90, -500, -167}, {std::nan(""), 0, 0},
    };
    // Traced: 0.45 / 0.18 = 2.5 rounds to 2 and 0.63 / 0.18 = 3.5 rounds to 4, both to even. -90 /
    // 0.54 = -166.7 rounds to -167, ±720 and 1e300 clamp to ±1000, and NaN gives 0.
    for (const Case& c : cases) {
        EXPECT_EQ(phasing::sliderFromZero(c.degrees), c.zero) << c.degrees;
        EXPECT_EQ(phasing::sliderFromFirst(c.degrees), c.first) << c.degrees;
    }
}

// setFirst shifts the zero order by minus the change in first order times pivot / sw, then wraps
// it. Third case: 90 × (-2500 / 10000) = -22.5, so 170 + 22.5 = 192.5, which wraps to -167.5.
TEST(PhaseRules, FirstOrderKeepsThePhaseAtThePivot) {
    struct Case {
        double pivot, sw, zero, newFirst, wantZero;
    };
    const Case cases[] = {
        {1000, 10000, 0, 90, -9},        // raising the first order by 90° lowers the zero order by 9°
        {0, 10000, 25, 90, 25},          // no pivot, no compensation
        {-2500, 10000, 170, 90, -167.5}, // wraps past +180
        {1000, 10000, 0, -90, 9},
    };
    for (const Case& c : cases) {
        // Fields not named in the designated initializer keep their defaults.
        phasing::PhaseState s{.zeroVal = c.zero, .firstVal = 0.0, .pivotVal = c.pivot, .sw = c.sw};
        s.setFirst(c.newFirst);
        EXPECT_NEAR(s.zeroVal, c.wantZero, 1e-12) << c.pivot << " " << c.newFirst;
        EXPECT_EQ(s.firstVal, c.newFirst);
    }
    // The phase at the pivot, zero + first * pivot / sw, is unchanged.
    phasing::PhaseState s{.zeroVal = 10, .firstVal = 30, .pivotVal = 1234, .sw = 5000};
    const double before = s.zeroVal + s.firstVal * s.pivotVal / s.sw;
    s.setFirst(47.5);
    EXPECT_NEAR(s.zeroVal + s.firstVal * s.pivotVal / s.sw, before, 1e-12);

    // A pivot of 0 compensates nothing even when sw is 0.
    phasing::PhaseState noPivot{.zeroVal = 5, .sw = 0.0};
    // With pivot 0 the term pivot / sw would be 0/0 when sw is 0, yet the zero order stays put.
    noPivot.setFirst(100);
    EXPECT_EQ(noPivot.zeroVal, 5);
}

TEST(PhaseRules, TypedFirstOrderIsKeptBeyondTheSlider) {
    phasing::PhaseState s;
    // A typed value is stored unwrapped; only its slider position is clamped to the end at 1000.
    s.setFirst(720);
    EXPECT_EQ(phasing::angleText(s.firstVal), "720.000");
    EXPECT_EQ(phasing::sliderFromFirst(s.firstVal), 1000);
}

TEST(PhaseRules, StepsUseTheFieldsAndTheKeyboardMultiplier) {
    // The first flag multiplies by 10, the second by 100, and both together by 1000.
    EXPECT_EQ(phasing::stepMultiplier(false, false), 1);
    EXPECT_EQ(phasing::stepMultiplier(true, false), 10);
    EXPECT_EQ(phasing::stepMultiplier(false, true), 100);
    EXPECT_EQ(phasing::stepMultiplier(true, true), 1000);

    // Shift on ">" of the first order: +100°, compensated at the pivot.
    phasing::PhaseState s{.zeroVal = 0, .firstVal = 0, .pivotVal = 1000, .sw = 10000};
    // Traced: the first order goes from 0 to 0 + 100, and the compensation 100 × 1000 / 10000 = 10
    // takes the zero order to -10.
    s.step(0, 0, 0, 100);
    EXPECT_EQ(s.firstVal, 100);
    EXPECT_NEAR(s.zeroVal, -10, 1e-12);
    // The zero order wraps; the first order is not wrapped.
    s.step(175, 10, 100, 1000);
    // Traced: the first order goes from 100 to 100 + 1000 = 1100. The zero order is 175 + 10 =
    // 185, less the compensation 1000 × 0.1 = 100, then wrapped.
    EXPECT_EQ(s.firstVal, 1100);
    EXPECT_NEAR(s.zeroVal, phasing::wrap(185 - 100), 1e-12);
}

TEST(PhaseRules, NonFiniteResultsChangeNothing) {
    // pivot / sw is 1e600, which overflows to infinity, so any change to the first order gives a
    // non-finite zero order.
    phasing::PhaseState s{.zeroVal = 12, .firstVal = 3, .pivotVal = 1e300, .sw = 1e-300};
    const phasing::PhaseState before = s;
    try {
        s.setFirst(1e10);
        FAIL() << "no error";
    } catch (const TarvikException& e) {
        EXPECT_STREQ(e.what(), "Phasing: first order value input is not valid!");
    }
    // A refused change leaves both orders as they were, not half-applied.
    EXPECT_EQ(s.zeroVal, before.zeroVal);
    EXPECT_EQ(s.firstVal, before.firstVal);
    // 1e308 + 1e308 overflows, so this step is refused too.
    EXPECT_THROW(s.step(1e308, 1e308, 0, 0), TarvikException);
    EXPECT_EQ(s.zeroVal, before.zeroVal);
    EXPECT_THROW(s.setPivot(std::numeric_limits<double>::infinity()), TarvikException);
    EXPECT_EQ(s.pivotVal, before.pivotVal);
}

TEST(PhaseRules, AutophaseResultsInDegrees) {
    phasing::PhaseState s{.zeroVal = 40, .firstVal = 20};
    // setAuto takes radians: with one value only the zero order is set, converted to degrees and
    // wrapped.
    s.setAuto({std::numbers::pi * 1.5});  // 270° wraps, first order untouched
    EXPECT_NEAR(s.zeroVal, -90, 1e-12);
    EXPECT_EQ(s.firstVal, 20);
    s.setAuto({0.5, std::numbers::pi * 4});  // first order not wrapped
    EXPECT_NEAR(s.zeroVal, 0.5 * 180 / std::numbers::pi, 1e-12);
    EXPECT_NEAR(s.firstVal, 720, 1e-9);
}

TEST(ApodRules, SliderAndStepScaleWithTheSpectralWidthPerPoint) {
    // 1000 points, 50 kHz.
    const double maximum = apodization::sliderMaximum(50000, 1000);
    EXPECT_EQ(maximum, 5000);
    EXPECT_EQ(apodization::lbText(apodization::sliderValue(apodization::RESOLUTION, maximum)), "5000");
    // At this maximum, slider position 1 gives 0.5 and 3333 gives 1666.5, which is 0.5 per
    // position. The text keeps four significant figures, as "1.235e+05" also shows.
    EXPECT_EQ(apodization::lbText(apodization::sliderValue(1, maximum)), "0.5");
    EXPECT_EQ(apodization::lbText(apodization::sliderValue(3333, maximum)), "1666");
    const double step = apodization::stepSize(50000, 1000);
    EXPECT_EQ(step, 25);
    EXPECT_EQ(step * apodization::stepMultiplier(false, true), 2500);
    EXPECT_EQ(step * apodization::stepMultiplier(true, false), 250);
    EXPECT_EQ(step * apodization::stepMultiplier(true, true), 25000);
    EXPECT_EQ(apodization::lbText(-25), "-25");
    EXPECT_EQ(apodization::lbText(123456), "1.235e+05");
    // Zero points give a maximum of 0.
    EXPECT_EQ(apodization::sliderMaximum(50000, 0), 0.0);
}

TEST(ApodRules, PresetsAndAxisChoices) {
    const auto& presets = apodization::shiftingPresets();
    EXPECT_STREQ(presets[0].text, "User Defined");
    // presetText prints nine decimals, and the values are the fractions in the labels, such as
    // 19/12 = 1.583333333.
    EXPECT_EQ(apodization::presetText(presets[0].value), "0.000000000");
    EXPECT_STREQ(presets[2].text, "Spin 5/2, 3Q (19/12)");
    EXPECT_EQ(apodization::presetText(presets[2].value), "1.583333333");
    EXPECT_EQ(apodization::presetText(presets[1].value), "0.777777778");
    EXPECT_STREQ(presets[10].text, "Spin 9/2, -9Q (31/6)");
    EXPECT_EQ(apodization::presetText(presets[10].value), "5.166666667");

    using V = std::vector<long long>;
    // axisChoices lists, counting from 1, the axes other than the given 0-based one. Of three
    // axes, leaving out axis 2 gives 1 and 2, and leaving out axis 0 gives 2 and 3; a single
    // dimension leaves nothing.
    EXPECT_EQ(apodization::axisChoices(3, 2), (V{1, 2}));
    EXPECT_EQ(apodization::axisChoices(3, 0), (V{2, 3}));
    EXPECT_EQ(apodization::axisChoices(3, 1), (V{1, 3}));
    EXPECT_EQ(apodization::axisChoices(2, 1), (V{1}));
    EXPECT_EQ(apodization::axisChoices(1, 0), V{});
}

TEST(ApodRules, FieldsAreReadOnlyWhenTickedInAFixedOrder) {
    apodization::ApodInputs in;
    // Nothing ticked: nothing read, even unreadable texts.
    in.lor = in.gauss = in.cos2Frequency = in.cos2Phase = in.hamming = in.shift = in.shifting = "abc";
    // With every box off, all results stay false or zero and no shifting axis is chosen.
    apodization::ApodParams p = apodization::readApod(in, 100);
    EXPECT_FALSE(p.lor || p.gauss || p.cos2.first || p.cos2.second || p.hamming || p.shiftingAxis);
    EXPECT_EQ(p.shift, 0.0);
    EXPECT_EQ(p.shifting, 0.0);

    // Every field ticked and unreadable: the messages come in reading order
    // as each earlier field is mended.
    in.lorOn = in.gaussOn = in.cos2On = in.hammingOn = in.shiftOn = in.shiftingOn = true;
    std::string* fields[] = {&in.lor, &in.gauss, &in.cos2Frequency, &in.cos2Phase, &in.hamming, &in.shift,
                             &in.shifting};
    const char* messages[] = {
        "Apodize: Lorentzian value is not valid!",     "Apodize: Gaussian value is not valid!",
        "Apodize: cos^2 frequency value is not valid!", "Apodize: cos^2 phase value is not valid!",
        "Apodize: Hamming value is not valid!",        "Apodize: Shift value is not valid!",
        "Apodize: Shifting value is not valid!",
    };
    // Each pass expects the message for field i, then mends that field with "length/10", so the
    // next pass reaches field i + 1. This shows reading stops at the first unreadable ticked
    // field.
    for (int i = 0; i < 7; ++i) {
        try {
            apodization::readApod(in, 100);
            ADD_FAILURE() << "no error at " << i;
        } catch (const TarvikException& e) {
            EXPECT_STREQ(e.what(), messages[i]);
        }
        *fields[i] = "length/10";
    }
    in.shiftingChoice = 2;
    // The expressions see the length passed in, 100, so "length/10" reads as 10; shiftingChoice 2
    // gives shiftingAxis 1.
    p = apodization::readApod(in, 100);
    EXPECT_EQ(p.lor, 10.0);
    EXPECT_EQ(p.gauss, 10.0);
    EXPECT_EQ(p.cos2.first, 10.0);
    EXPECT_EQ(p.cos2.second, 10.0);
    EXPECT_EQ(p.hamming, 10.0);
    EXPECT_EQ(p.shift, 10.0);
    EXPECT_EQ(p.shifting, 10.0);
    EXPECT_EQ(p.shiftingAxis, 1);

    // Non-finite values are not readable either.
    in.gauss = "1e308*10";
    // 1e308*10 overflows to infinity.
    EXPECT_THROW(apodization::readApod(in, 100), TarvikException);
}
