/*
 * Checks the shift-tensor and quadrupole conversions against hand-worked values, their text forms
 * and their errors. Each shift case passes one triple in one convention and compares the texts of
 * all four conventions from shiftConversionTexts. Each quad case does the same for C_Q, eta,
 * omega_Q and the gradients. A seeded random round trip checks every pair of shift conventions.
 * Exception messages are matched word for word, so their wording is part of what is tested.
 */
#include "core/exceptions.h"
#include "nmr/tensorConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tarvik;

namespace {

using Texts = std::array<std::string, 3>;

}  // namespace

TEST(ShiftConversion, FieldTextsOfKnownTensors) {
    struct Case {
        std::array<double, 3> in;
        ShiftConvention type;
        Texts standard, xyz, haeberlen, hb;
    };
    const Case cases[] = {
        // equal distances from diso keep the input order: yy = 0, xx = 100, zz = -100
        {{100, 0, -100}, ShiftConvention::Standard, {"100.0", "0.000", "-100.0"}, {"100.0", "0.000", "-100.0"},
         {"0.000", "-100.0", "1.000"}, {"0.000", "200.0", "0.000"}},
        {{10, 10, 10}, ShiftConvention::Standard, {"10.00", "10.00", "10.00"}, {"10.00", "10.00", "10.00"},
         {"10.00", "0.000", "ND"}, {"10.00", "0.000", "ND"}},
        {{100, 0, -50}, ShiftConvention::Xyz, {"100.0", "0.000", "-50.00"}, {"-50.00", "0.000", "100.0"},
         {"16.67", "83.33", "0.6000"}, {"16.67", "150.0", "-0.3333"}},
        // eta above 1 and kappa below -1 are clamped
        // (with eta = 1 the sign of daniso follows the order of the equal distances)
        {{0, 30, 1.5}, ShiftConvention::Haeberlen, {"30.00", "0.000", "-30.00"}, {"30.00", "0.000", "-30.00"},
         {"0.000", "-30.00", "1.000"}, {"0.000", "60.00", "0.000"}},
        {{0, 90, -2}, ShiftConvention::HertzfeldBerger, {"60.00", "-30.00", "-30.00"}, {"-30.00", "-30.00", "60.00"},
         {"0.000", "60.00", "0.000"}, {"0.000", "90.00", "-1.000"}},
    };
    for (const auto& c : cases) {
        // texts holds four triples in the order standard, xyz, Haeberlen, Hertzfeld-Berger,
        // matching the Case fields.
        const auto texts = shiftConversionTexts(shiftConversion(c.in, c.type));
        // Failures are labelled only by the first input value.
        SCOPED_TRACE(c.in[0]);
        EXPECT_EQ(texts[0], c.standard);
        EXPECT_EQ(texts[1], c.xyz);
        EXPECT_EQ(texts[2], c.haeberlen);
        EXPECT_EQ(texts[3], c.hb);
    }
}

// With all three values equal, aniso and span are zero, so eta and skew would divide by zero and
// are left empty instead.
TEST(ShiftConversion, UndefinedValuesAreAbsent) {
    const auto t = shiftConversion({5, 5, 5}, ShiftConvention::Xyz);
    EXPECT_FALSE(t.eta.has_value());
    EXPECT_FALSE(t.skew.has_value());
    EXPECT_EQ(t.aniso, 0.0);
}

TEST(ShiftConversion, RoundTripsBetweenEveryPairOfConventions) {
    // The fixed seed keeps the 200 random tensors the same on every run.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> dist(-500.0, 500.0);
    const ShiftConvention types[] = {ShiftConvention::Standard, ShiftConvention::Xyz, ShiftConvention::Haeberlen,
                                     ShiftConvention::HertzfeldBerger};
    const auto asTriple = [](const ShiftTensor& t, ShiftConvention type) -> std::array<double, 3> {
        switch (type) {
        case ShiftConvention::Standard: return t.standard;
        case ShiftConvention::Xyz: return t.xyz;
        // value() throws if eta is empty, so this lambda only suits tensors whose values are
        // distinct.
        case ShiftConvention::Haeberlen: return {t.iso, t.aniso, t.eta.value()};
        case ShiftConvention::HertzfeldBerger: return {t.iso, t.span, t.skew.value()};
        }
        // Reached only for a value outside the four enumerators.
        return {};
    };
    for (int n = 0; n < 200; ++n) {
        const auto ref = shiftConversion({dist(rng), dist(rng), dist(rng)}, ShiftConvention::Standard);
        // Three independent random doubles are in practice never equal, so eta and skew must both
        // be present.
        ASSERT_TRUE(ref.eta && ref.skew);
        EXPECT_GE(ref.standard[0], ref.standard[1]);
        EXPECT_GE(ref.standard[1], ref.standard[2]);
        // These two checks pin the xyz order: zz is farthest from iso and yy is nearest.
        EXPECT_GE(std::abs(ref.xyz[2] - ref.iso), std::abs(ref.xyz[0] - ref.iso));
        EXPECT_GE(std::abs(ref.xyz[0] - ref.iso), std::abs(ref.xyz[1] - ref.iso));
        EXPECT_GE(*ref.eta, 0.0);
        EXPECT_LE(*ref.eta, 1.0);
        EXPECT_GE(*ref.skew, -1.0);
        EXPECT_LE(*ref.skew, 1.0);
        for (auto from : types) {
            const auto t = shiftConversion(asTriple(ref, from), from);
            for (auto to : types) {
                const auto got = asTriple(t, to), want = asTriple(ref, to);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], want[k], 1e-9 * (1 + std::abs(want[k])))
                        << "from " << int(from) << " to " << int(to) << " element " << k;
            }
        }
    }
}

TEST(ShiftConversion, NonFiniteInputNamesTheConvention) {
    const double nan = std::nan("");
    try {
        shiftConversion({1, nan, 2}, ShiftConvention::HertzfeldBerger);
        FAIL();
    } catch (const TarvikException& e) {
        // The message names the convention in words rather than by its enum name.
        EXPECT_STREQ(e.what(), "Shift Conversion: Invalid input in Hertzfeld-Berger Convention");
    }
    EXPECT_THROW(shiftConversion({INFINITY, 0, 0}, ShiftConvention::Standard), TarvikException);
}

// omega_Q = 3 C_Q / (2I(2I - 1)). With C_Q = 3 and I = 2.5 this gives 9/20 = 0.45. The Wq case
// inverts it: 1 * 20/3 = 6.667. Gradients ("v") need Q and are "ND" without it.
TEST(QuadConversion, FieldTextsOfKnownCouplings) {
    struct Case {
        std::array<double, 3> in;
        double spin;
        QuadConvention type;
        std::optional<double> q;
        std::string cq, eta, wq;
        Texts v;
    };
    const Case cases[] = {
        // the sign of C_Q is lost
        {{-2, 0, 0}, 1.5, QuadConvention::Cq, {}, "2.000", "0.000", "1.000", {"ND", "ND", "ND"}},
        {{1, 0.5, 0}, 2.5, QuadConvention::Wq, {}, "6.667", "0.5000", "1.000", {"ND", "ND", "ND"}},
        {{3, 0.3, 0}, 2.5, QuadConvention::Cq, 14.66e-30, "3.000", "0.3000", "0.4500",
         {"-2.962e+20", "-5.501e+20", "8.463e+20"}},
        // not traceless: the mean is removed, leaving nothing
        {{1, 1, 1}, 1.5, QuadConvention::FieldGradient, 1e-30, "0.000", "ND", "0.000", {"0.000", "0.000", "0.000"}},
        {{-1e20, -1e20, 2e20}, 1.0, QuadConvention::FieldGradient, 2.044e-30, "0.09885", "0.000", "0.1483",
         {"-1.000e+20", "-1.000e+20", "2.000e+20"}},
        // eta above 1 is clamped
        {{2, 1.7, 0}, 3.5, QuadConvention::Cq, {}, "2.000", "1.000", "0.1429", {"ND", "ND", "ND"}},
    };
    for (const auto& c : cases) {
        const auto t = quadConversionTexts(quadConversion(c.in, c.spin, c.type, c.q));
        SCOPED_TRACE(c.in[0]);
        EXPECT_EQ(t.cq, c.cq);
        EXPECT_EQ(t.eta, c.eta);
        EXPECT_EQ(t.wq, c.wq);
        EXPECT_EQ(t.v, c.v);
    }
}

TEST(QuadConversion, GradientsRoundTripThroughTheCoupling) {
    const double q = 14.66e-30;
    const auto fromCq = quadConversion({3, 0.3, 0}, 2.5, QuadConvention::Cq, q);
    // v exists only because a nonzero Q was given.
    ASSERT_TRUE(fromCq.v);
    // Feeding the gradients back with the same Q must reproduce the original C_Q and eta.
    const auto back = quadConversion(*fromCq.v, 2.5, QuadConvention::FieldGradient, q);
    EXPECT_NEAR(back.cq, 3.0, 1e-12);
    EXPECT_NEAR(back.eta.value(), 0.3, 1e-12);
    // The omega_Q just derived, with the same eta and spin, must invert back to C_Q = 3.
    const auto fromWq = quadConversion({back.wq, 0.3, 0}, 2.5, QuadConvention::Wq, {});
    EXPECT_NEAR(fromWq.cq, 3.0, 1e-12);
}

TEST(QuadConversion, ErrorsAndMissingQuadrupoleMoment) {
    // The lambda returns "no error" when the call does not throw, so a missing exception shows up
    // as a mismatched string.
    const auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const TarvikException& e) {
            return e.what();
        }
        return "no error";
    };
    // The FieldGradient input needs Q, so an absent Q is an error.
    EXPECT_EQ(message([] { quadConversion({1, 2, 3}, 1.5, QuadConvention::FieldGradient, {}); }),
              "Quad Conversion: Invalid input in quadrupole moment Q");
    // a zero moment would divide by zero
    EXPECT_EQ(message([] { quadConversion({1, 2, 3}, 1.5, QuadConvention::FieldGradient, 0.0); }),
              "Quad Conversion: Invalid input in quadrupole moment Q");
    // With C_Q input, a zero Q does not throw; the gradients are just left absent.
    EXPECT_FALSE(quadConversion({1, 0, 0}, 1.5, QuadConvention::Cq, 0.0).v.has_value());
    EXPECT_EQ(message([] { quadConversion({NAN, 0, 0}, 1.5, QuadConvention::Cq, {}); }),
              "Quad Conversion: Invalid input in Cq definition");
    EXPECT_EQ(message([] { quadConversion({1, INFINITY, 0}, 1.5, QuadConvention::Wq, {}); }),
              "Quad Conversion: Invalid input in Wq definition");
    EXPECT_EQ(message([] { quadConversion({1, 2, NAN}, 1.5, QuadConvention::FieldGradient, 1e-30); }),
              "Quad Conversion: Invalid input in field gradients");
    // omega_Q is undefined at I = 1/2
    EXPECT_EQ(message([] { quadConversion({1, 0, 0}, 0.5, QuadConvention::Cq, {}); }), "Quad Conversion: Invalid spin");
}
