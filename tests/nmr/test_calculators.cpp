/*
 * Tests the NMR calculators: dipolar coupling and distance between two nuclei, temperature from
 * chemical shift or T1 and back, a Brent root finder, and MQMAS extraction of isotropic shift and
 * quadrupolar product with its inverse, plus the nucleus choices taken from an isotope table.
 * Errors are compared by exact message text through errorOf, and most numbers through the
 * calculators' own text formatters, so a change of rounding, range or wording shows up here.
 */
#include "core/exceptions.h"
#include "core/literal.h"
#include "nmr/calculators.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik;

namespace {

// Returns the message of a TarvikException thrown by call, or "no error" when it returns; other
// exception types pass through, so std::domain_error is checked with EXPECT_THROW instead.
template <class Call>
std::string errorOf(Call&& call) {
    try {
        call();
    } catch (const TarvikException& e) {
        return e.what();
    }
    return "no error";
}

// The proton gyromagnetic ratio, the same value the shipped isotope table gives for 1H.
constexpr double GAMMA_H = 26.7522128;
// Positions in shiftCalibrations() and, on the next line, in t1Calibrations(); the tests depend on
// that order.
constexpr std::size_t METHANOL = 0, GLYCOL = 1, LEAD_NITRATE = 2, KBR_SHIFT = 3;
constexpr std::size_t KBR_T1 = 0, CSI_T1 = 1;

}  // namespace

TEST(DipolarDistance, CouplingAndDistanceOfTwoProtons) {
    const auto fromR = dipolarFromDistance(GAMMA_H, GAMMA_H, 1.0);
    // Two protons 1 unit apart give a coupling shown as 120.12, and that coupling gives back a
    // distance of 1.0000.
    EXPECT_EQ(dipolarText(fromR.d), "120.12");
    EXPECT_EQ(dipolarText(fromR.r), "1.0000");
    const auto fromD = dipolarFromCoupling(GAMMA_H, GAMMA_H, 120.12);
    EXPECT_EQ(dipolarText(fromD.r), "1.0000");
    // signs are dropped: a negative gamma or value gives the same magnitudes
    EXPECT_DOUBLE_EQ(dipolarFromDistance(-GAMMA_H, GAMMA_H, -1.0).d, fromR.d);
    EXPECT_DOUBLE_EQ(dipolarFromCoupling(GAMMA_H, -GAMMA_H, -120.12).r, fromD.r);
}

TEST(DipolarDistance, ZeroValuesAndInvalidRatios) {
    // A zero distance gives an infinite coupling, and a zero coupling an infinite distance; both
    // are shown as "inf", not refused.
    EXPECT_EQ(dipolarText(dipolarFromDistance(GAMMA_H, 6.728284, 0.0).d), "inf");
    EXPECT_EQ(dipolarText(dipolarFromCoupling(GAMMA_H, 6.728284, 0.0).r), "inf");
    // without a ratio there is no coupling, and no distance can follow from one
    EXPECT_EQ(dipolarFromDistance(0.0, GAMMA_H, 2.0).d, 0.0);
    EXPECT_EQ(errorOf([] { dipolarFromCoupling(0.0, GAMMA_H, 5.0); }),
              "Dipolar Distance: Invalid input in gamma values");
    EXPECT_EQ(errorOf([] { dipolarFromCoupling(GAMMA_H, 0.0, 0.0); }),
              "Dipolar Distance: Invalid input in gamma values");
    EXPECT_EQ(errorOf([] { dipolarFromDistance(NAN, GAMMA_H, 1.0); }),
              "Dipolar Distance: Invalid input in gamma values");
    // An infinite distance is refused by name, as is a NaN coupling below.
    EXPECT_EQ(errorOf([] { dipolarFromDistance(GAMMA_H, GAMMA_H, INFINITY); }), "Dipolar Distance: Invalid input in r");
    EXPECT_EQ(errorOf([] { dipolarFromCoupling(GAMMA_H, GAMMA_H, NAN); }), "Dipolar Distance: Invalid input in D");
}

TEST(TemperatureCalibration, ShiftCalibrationsBothWays) {
    struct Case {
        std::size_t cal;
        double shift, temp;
        const char* shiftText;
        const char* tempText;
    };
    const auto& cals = shiftCalibrations();
    const Case cases[] = {
        {METHANOL, 2.0, 248.52, "2.00000", "248.520"},
        {METHANOL, 1.548736, 300.0, "1.54874", "300.000"},
        {GLYCOL, 1.5, 313.5, "1.50000", "313.500"},
        {LEAD_NITRATE, -3400, 196.054, "-3400.00", "196.054"},
        {LEAD_NITRATE, -3473, 293, "-3473.00", "293.000"},
        {KBR_SHIFT, 0.5, 273, "0.500000", "273.000"},
    };
    // Each case is checked in both directions, temperature from shift and shift from temperature,
    // against fixed texts.
    for (const auto& c : cases) {
        SCOPED_TRACE(cals[c.cal].name);
        // Relative calibrations work from a reference shift and temperature whose defaults are
        // stored as text; absolute ones get 0 for both.
        const double d0 = cals[c.cal].relative ? std::stod(cals[c.cal].delta0Default) : 0.0;
        const double t0 = cals[c.cal].relative ? std::stod(cals[c.cal].t0Default) : 0.0;
        EXPECT_EQ(calibrationText(shiftToTemp(c.cal, c.shift, d0, t0)), c.tempText);
        EXPECT_EQ(calibrationText(tempToShift(c.cal, c.temp, d0, t0)), c.shiftText);
    }
}

TEST(TemperatureCalibration, OutsideTheRangeOrInvalid) {
    const std::string outside = "Temperature Calibration: Temperature outside calibration range";
    // The trailing comments give the temperature each shift would map to; only 305.0 K lies inside
    // the methanol range.
    EXPECT_EQ(errorOf([] { shiftToTemp(METHANOL, 1.5); }), "no error");  // 305.0 K
    EXPECT_EQ(errorOf([] { shiftToTemp(METHANOL, 1.0); }), outside);      // 350.6 K
    EXPECT_EQ(errorOf([] { shiftToTemp(METHANOL, 3.5); }), outside);      // 13.4 K
    EXPECT_EQ(errorOf([] { tempToShift(METHANOL, 400.0); }), outside);
    EXPECT_EQ(errorOf([] { tempToShift(GLYCOL, 272.9); }), outside);
    EXPECT_EQ(errorOf([] { shiftToTemp(LEAD_NITRATE, -3473, NAN, 293); }),
              "Temperature Calibration: Invalid input in References values");
    EXPECT_EQ(errorOf([] { shiftToTemp(GLYCOL, INFINITY); }), "Temperature Calibration: Invalid input in Delta value");
    EXPECT_EQ(errorOf([] { tempToShift(GLYCOL, NAN); }), "Temperature Calibration: Invalid input in Temp value");
    // the range bounds themselves belong to the calibration
    EXPECT_EQ(calibrationText(tempToShift(GLYCOL, 416.0)), calibrationText((416.0 - 466.5) / -102.0));
}

TEST(TemperatureCalibration, T1Calibrations) {
    // A KBr T1 of 0.1 s maps to 254.764 K, and the T1 curve at that temperature returns 0.1 within
    // 1e-12.
    EXPECT_EQ(calibrationText(t1ToTemp(KBR_T1, 0.1)), "254.764");
    const auto& kbr = t1Calibrations()[KBR_T1];
    EXPECT_NEAR(kbr.t1(t1ToTemp(KBR_T1, 0.1)), 0.1, 1e-12);
    // A T1 just 1 % below its value at 296 K already falls outside the range.
    const double atWarmEnd = tempToT1(KBR_T1, 296);
    EXPECT_EQ(errorOf([&] { t1ToTemp(KBR_T1, atWarmEnd * 0.99); }),
              "Temperature Calibration: Temperature outside calibration range");
    EXPECT_EQ(errorOf([] { t1ToTemp(KBR_T1, 1e9); }), "Temperature Calibration: Temperature outside calibration range");
    EXPECT_EQ(errorOf([] { tempToT1(CSI_T1, 105); }), "Temperature Calibration: Temperature outside calibration range");
    // Temperatures across the CsI range round-trip through T1 within 1e-9 K, while 105 K is
    // refused.
    for (double t : {8.5, 20.0, 50.0, 103.0}) {
        const double t1 = tempToT1(CSI_T1, t);
        EXPECT_NEAR(t1ToTemp(CSI_T1, t1), t, 1e-9) << t;
    }
}

TEST(BrentRoot, FindsRootsAndRefusesNoSignChange) {
    EXPECT_NEAR(brentRoot([](double x) { return x * x - 2; }, 0, 2), std::sqrt(2.0), 4e-12);
    EXPECT_NEAR(brentRoot([](double x) { return std::cos(x) - x; }, 0, 1), 0.7390851332151607, 4e-12);
    // a root at an end of the bracket
    EXPECT_EQ(brentRoot([](double x) { return x - 3; }, 3, 5), 3.0);
    // A bracket without a sign change is refused, and so is a function that only returns NaN.
    EXPECT_THROW(brentRoot([](double x) { return x * x + 1; }, -1, 1), std::domain_error);
    EXPECT_THROW(brentRoot([](double) { return NAN; }, -1, 1), std::domain_error);
}

TEST(MqmasExtraction, BothDirections) {
    // Spin index 0 at 100 with Delta1 10 and Delta2 0; feeding the results back gives exactly 10.0
    // and 0.0.
    const auto r = mqmasIsoPq(0, 100, 10, 0);
    EXPECT_EQ(realText(r.deltaIso), "6.296296296296297");
    EXPECT_EQ(realText(r.pq), "1.5869840952317444");
    const auto back = mqmasDeltas(0, 100, r.deltaIso, r.pq);
    EXPECT_EQ(realText(back.delta1), "10.0");
    EXPECT_EQ(realText(back.delta2), "0.0");
    // every spin inverts its own extraction
    for (std::size_t s = 0; s < MQMAS_SPINS.size(); ++s) {
        // Each spin entry's b must equal 10 / (27 z).
        EXPECT_NEAR(MQMAS_SPINS[s].b, 10 / (27 * MQMAS_SPINS[s].z), 1e-15);
        const auto iso = mqmasIsoPq(s, 130.3, 55.0, 40.0);
        const auto d = mqmasDeltas(s, 130.3, iso.deltaIso, iso.pq);
        EXPECT_NEAR(d.delta1, 55.0, 1e-9);
        EXPECT_NEAR(d.delta2, 40.0, 1e-9);
    }
}

TEST(MqmasExtraction, Errors) {
    // Delta1 of 0 below Delta2 of 10 is refused before any other check.
    EXPECT_EQ(errorOf([] { mqmasIsoPq(0, 100, 0, 10); }), "MQMAS Extract: Delta1 should be larger than Delta2!");
    EXPECT_EQ(errorOf([] { mqmasIsoPq(1, NAN, 0, 10); }), "MQMAS Extract: Invalid input in V0");
    EXPECT_EQ(errorOf([] { mqmasIsoPq(1, 100, INFINITY, 10); }), "MQMAS Extract: Invalid input in Delta1");
    EXPECT_EQ(errorOf([] { mqmasIsoPq(1, 100, 10, NAN); }), "MQMAS Extract: Invalid input in Delta2");
    EXPECT_EQ(errorOf([] { mqmasDeltas(2, 0, 10, 1); }), "MQMAS Extract: Invalid input in V0");
    EXPECT_EQ(errorOf([] { mqmasDeltas(2, 100, NAN, 1); }), "MQMAS Extract: Invalid input in DeltaIso");
    EXPECT_EQ(errorOf([] { mqmasDeltas(2, 100, 10, INFINITY); }), "MQMAS Extract: Invalid input in PQ");
}

TEST(CalculatorNuclei, ChoicesFromTheIsotopeTable) {
    // Rows are 0 1H, 1 2H, 2 27Al, 3 Ar (no isotope), 4 51V... rows 4 and 5 are V (no gamma) and
    // Lu.
    IsotopeInfo info = parseIsotopeInfo(
        "header\n"
        "1\tH\tHydrogen\t1\t0.5\t99\t26.75\t-\t100\t-\t-\t-\n"
        "1\tH\tHydrogen\t2\t1\t0.01\t4.1\t0.286\t15.35\t-\t-\t-\n"
        "13\tAl\tAluminium\t27\t2.5\t100\t6.97\t14.66\t26.06\t-\t-\t-\n"
        "18\tAr\tArgon\t-\n"
        "23\tV\tVanadium\t50\t6\t0.25\t-\t21\t9.97\t-\t-\t-\n"
        "71\tLu\tLutetium\t176\t7.5\t2.6\t2.17\t497\t-\t-\t-\t-\n",
        "test");
    ASSERT_TRUE(info.warnings.empty());
    // Rows above spin 1/2 are quadrupolar, which leaves out 1H and Ar; rows with a gamma leave out
    // Ar and V.
    EXPECT_EQ(quadrupolarNuclei(info), (std::vector<std::size_t>{1, 2, 4, 5}));
    EXPECT_EQ(gammaNuclei(info), (std::vector<std::size_t>{0, 1, 2, 5}));
    // quadSpinIndex finds 2.5 at index 3 and 6 by name, but has no entry for 7.5, though Lu with
    // spin 7.5 is still counted as quadrupolar above.
    EXPECT_EQ(quadSpinIndex(2.5), 3u);
    EXPECT_STREQ(QUAD_SPINS[*quadSpinIndex(6.0)].name, "6");
    EXPECT_FALSE(quadSpinIndex(7.5));
}
