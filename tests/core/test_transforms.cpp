/*
 * Checks Spectrum's Fourier transforms, phasing, autophase, shifting, echo and quadrature
 * conversions, and coordinate setters. Results are compared against closed-form values, a direct
 * DFT, or a second route to the same result. Records come from seeded random arrays or synthetic
 * Lorentzian lines, and comparisons allow a tolerance on data but require every other field to be
 * exact. A table of operations drives one uniform check: each operation writes one history line
 * and pushes one undo step, and undo, redo and undo again return the matching states. Invalid
 * arguments must throw before anything changes.
 */
#include "core/exceptions.h"
#include "core/literal.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace tarvik;

namespace {

constexpr double pi = std::numbers::pi;

// A fixed seed gives the same array every call, so two records built with one seed are identical.
// Tests rely on that to compare two routes to one result.
NDArray randomArray(const Shape& shape, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    NDArray a(shape);
    cplx* p = a.mutableData();
    for (std::size_t i = 0; i < a.size(); ++i) p[i] = cplx(u(gen), u(gen));
    return a;
}

// 2-D record 4 x 8 of distinct complex values, time domain on both axes.
Spectrum record2D(unsigned seed = 1) {
    Spectrum s(randomArray({4, 8}, seed), {100e6, 200e6}, {1000.0, 5000.0});
    s.dFilter = 2.5;
    return s;
}

// A shape mismatch is reported once by EXPECT_EQ. Returning infinity then makes the caller's
// tolerance check fail too, instead of reading out of range.
double maxDiff(const NDArray& a, const NDArray& b) {
    EXPECT_EQ(a.shape(), b.shape());
    if (a.shape() != b.shape()) return INFINITY;
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

// ASSERT on the masks stops before the parts are compared when the layouts differ, since the part
// counts could then differ.
void expectSameData(const HComplexData& a, const HComplexData& b, double tol) {
    ASSERT_EQ(a.hyper, b.hyper);
    for (std::size_t k = 0; k < a.data.size(); ++k) EXPECT_LE(maxDiff(a.data[k], b.data[k]), tol) << "component " << k;
}

// Data within tol, every other field of the record exactly.
void expectSameState(const Spectrum& a, const Spectrum& b, double tol) {
    expectSameData(a.data, b.data, tol);
    EXPECT_EQ(a.freq, b.freq);
    EXPECT_EQ(a.sw, b.sw);
    EXPECT_EQ(a.spec, b.spec);
    EXPECT_EQ(a.wholeEcho, b.wholeEcho);
    EXPECT_EQ(a.ref, b.ref);
    EXPECT_EQ(a.xaxArray, b.xaxArray);
    EXPECT_EQ(a.history, b.history);
}

// Complex Lorentzian lines (absorptive real parts) on n points of frequency
// order, times exp(i(p0 + p1·x_k)), x_k = (k - n/2)/n. Lines placed
// symmetrically about the centre put the entropy minimum at the true phase.
Spectrum lorentzianSpectrum(std::size_t n, double p0, double p1, std::vector<double> centres = {0.0}, double width = 0.002) {
    NDArray a(Shape{n});
    for (std::size_t k = 0; k < n; ++k) {
        // x runs from -1/2 up to just under 1/2. For n = 1024, k = 0 gives -0.5 and k = 512 gives
        // 0.
        const double x = (static_cast<double>(k) - static_cast<double>(n / 2)) / static_cast<double>(n);
        cplx v = 0.0;
        // 1/(width - i(x - c)) has real part width/(width² + (x - c)²), an absorptive line peaking
        // at 1/width. That is 500 for width 0.002 and about 333 for 0.003.
        for (double c : centres) v += 1.0 / cplx(width, -(x - c));
        a.mutableData()[k] = v * std::polar(1.0, p0 + p1 * x);
    }
    return Spectrum(a, {300e6}, {10000.0}, {.spec = std::vector<int>{1}});
}

// std::stod reads the number right after the key and stops at the first character that cannot
// continue it, so the text after the number is ignored.
double historyDegrees(const std::string& line, const std::string& key) {
    const auto at = line.find(key);
    return std::stod(line.substr(at + key.size()));
}

}  // namespace

// ---- Fourier transforms ---------------------------------------------------------

TEST(Transforms, ConstantFidTransformsToCentreAndHalvedFirstPoint) {
    // With the first point halved (no whole echo), the centre bin sums to (n - 0.5)·c and every
    // other bin to -0.5·c. For n = 8 that puts 7.5·c at k = 4. With whole echo the full n·c sits
    // at the centre and zero elsewhere.
    const cplx c(2.0, -1.0);
    for (std::size_t n : {8u, 7u})
        for (bool whole : {false, true}) {
            Spectrum s(NDArray(Shape{n}, c), {100e6}, {1000.0}, {.wholeEcho = std::vector<bool>{whole}});
            s.complexFourier(0);
            const double nn = static_cast<double>(n);
            for (std::size_t k = 0; k < n; ++k) {
                const cplx expected = k == n / 2 ? (whole ? nn * c : (nn - 0.5) * c) : (whole ? cplx(0.0) : -0.5 * c);
                EXPECT_LT(std::abs(s.data.data[0][k] - expected), 1e-12) << "n " << n << " whole " << whole << " k " << k;
            }
            EXPECT_EQ(s.spec[0], 1);
            // The axis starts at -(n/2)·sw/n. For n = 8 and sw 1000 that is -500; for n = 7 it is
            // -3000/7.
            EXPECT_EQ(s.xaxArray[0].front(), -static_cast<double>(n / 2) * 1000.0 / nn);
        }
}

TEST(Transforms, TwoTransformsGiveBackTheTimeData) {
    for (bool whole : {false, true})
        for (long long axis : {0LL, -1LL}) {
            Spectrum s(HComplexData({randomArray({6, 10}, 3), randomArray({6, 10}, 4)}, {0, 1}), {1e8, 2e8}, {1e3, 2e3},
                       {.wholeEcho = std::vector<bool>{whole, whole}});
            const HComplexData before = s.data.copy();
            // The first transform makes the axis spectral, so the second runs as the inverse. That
            // is why the last history line reads "Inverse". Axis -1 counts from the end and is
            // reported as dimension 2.
            s.complexFourier(axis);
            s.complexFourier(axis);
            expectSameData(s.data, before, 1e-12);
            EXPECT_EQ(s.spec, (std::vector<int>{0, 0}));
            EXPECT_EQ(s.history.back(), "Inverse fourier transform dimension " + std::to_string(axis == 0 ? 1 : 2));
        }
}

TEST(Transforms, AgreesWithDirectDftOnPrimeLengthHypercomplexMiddleAxis) {
    // The prime length 17 leaves no even split of the line. h = 8 is the centre bin.
    const std::size_t n = 17, h = n / 2;
    const NDArray c0 = randomArray({3, n, 4}, 7), c2 = randomArray({3, n, 4}, 8);
    Spectrum s(HComplexData({c0, c2}, {0, 2}), {1e8, 2e8, 3e8}, {1e3, 2e3, 3e3});
    s.complexFourier(1);
    ASSERT_EQ(s.data.hyper, (std::vector<int>{0, 2}));
    double worst = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t l = 0; l < 4; ++l) {
            // the axis unit is carried as the stored complex unit while transforming
            std::vector<cplx> lo(n), hi(n);
            for (std::size_t j = 0; j < n; ++j) {
                // Row-major flat index for shape 3 × 17 × 4. For example, i = 1, j = 0, l = 2
                // gives (17)·4 + 2 = 70.
                const std::size_t f = (i * n + j) * 4 + l;
                // lo pairs the real parts of the two parts as one complex line, and hi pairs their
                // imaginary parts.
                lo[j] = cplx(c0[f].real(), c2[f].real());
                hi[j] = cplx(c0[f].imag(), c2[f].imag());
            }
            for (std::size_t k = 0; k < n; ++k) {
                cplx LO = 0.0, HI = 0.0;
                for (std::size_t j = 0; j < n; ++j) {
                    // The first point is weighted 0.5, and the bins are centred by the k - h in
                    // the exponent.
                    const double w = j == 0 ? 0.5 : 1.0;
                    const cplx e = std::polar(1.0, -2.0 * pi * (static_cast<double>(k) - static_cast<double>(h)) *
                                                       static_cast<double>(j) / static_cast<double>(n));
                    LO += w * lo[j] * e;
                    HI += w * hi[j] * e;
                }
                const std::size_t f = (i * n + k) * 4 + l;
                // The transformed lines are split back: part 0 takes the real parts of LO and HI,
                // and part 2 takes their imaginary parts.
                worst = std::max(worst, std::abs(s.data.data[0][f] - cplx(LO.real(), HI.real())));
                worst = std::max(worst, std::abs(s.data.data[1][f] - cplx(LO.imag(), HI.imag())));
            }
        }
    EXPECT_LT(worst, 1e-12);
}

TEST(Transforms, LastAxisInCacheBlocksAgreesWithOuterAxis) {
    // 4096-point lines go through in blocks of four with a remainder of three
    const NDArray a = randomArray({7, 4096}, 12);
    for (bool whole : {false, true}) {
        Spectrum rows(a, {1e8, 1e8}, {1e3, 1e3}, {.wholeEcho = std::vector<bool>{whole, whole}});
        Spectrum cols(a.transpose({1, 0}), {1e8, 1e8}, {1e3, 1e3}, {.wholeEcho = std::vector<bool>{whole, whole}});
        rows.complexFourier(1);
        cols.complexFourier(0);
        // The forward sums over 4096 points carry more rounding, hence the looser 1e-10. The round
        // trip must return to the input within 1e-13.
        EXPECT_LT(maxDiff(rows.data.data[0], cols.data.data[0].transpose({1, 0})), 1e-10);
        rows.complexFourier(1);
        cols.complexFourier(0);
        EXPECT_LT(maxDiff(rows.data.data[0], cols.data.data[0].transpose({1, 0})), 1e-13);
        EXPECT_LT(maxDiff(rows.data.data[0], a), 1e-13);
    }
}

TEST(Transforms, RealFourierDropsImaginaryPartFirst) {
    Spectrum s = record2D();
    Spectrum ref = record2D();
    // real(1) applied to the reference data first should make a complex transform match the real
    // transform.
    ref.data = ref.data.real(1);
    s.realFourier(1);
    ref.complexFourier(1);
    expectSameData(s.data, ref.data, 1e-14);
    EXPECT_EQ(s.history.back(), "Real fourier transform dimension 2");
}

// ---- phasing ---------------------------------------------------------------------

TEST(Transforms, FirstOrderPhaseIsZeroAtCentreAndAtReference) {
    Spectrum s(NDArray(Shape{8}, cplx(1.0, 0.0)), {100e6}, {8000.0}, {.spec = std::vector<int>{1}});
    // x_k = (k - n/2)/n, so p1 = π/2 leaves centre point 4 unchanged and turns point 0 by π/2 ·
    // (-0.5) = -π/4.
    s.phase(0.0, pi / 2, 0);
    EXPECT_LT(std::abs(s.data.data[0][4] - cplx(1.0, 0.0)), 1e-15);
    EXPECT_LT(std::abs(s.data.data[0][0] - std::polar(1.0, -pi / 4)), 1e-15);

    // reference 1000 Hz above the carrier: point 10 of 16 sits at the reference
    Spectrum r(NDArray(Shape{16}, cplx(1.0, 0.0)), {100e6}, {8000.0},
               {.spec = std::vector<int>{1}, .ref = std::vector<std::optional<double>>{100e6 + 1000.0}});
    // Sixteen points over 8000 Hz are 500 Hz apart. Point 10 lies (10 - 8)·500 = 1000 Hz above the
    // carrier, which after the reference shift is 0.
    EXPECT_EQ(r.xaxArray[0][10], 0.0);
    r.phase(0.0, 1.3, 0);
    EXPECT_LT(std::abs(r.data.data[0][10] - cplx(1.0, 0.0)), 1e-15);
}

TEST(Transforms, TimeDomainPhaseEqualsPhasingTheSpectrum) {
    Spectrum t = record2D(5), f = record2D(5);
    t.wholeEcho = f.wholeEcho = {false, true};
    // Phasing in the time domain must match transforming, phasing the spectrum and transforming
    // back, while leaving both axes marked as time domain.
    t.phase(0.4, -2.1, 1);
    f.complexFourier(1);
    f.phase(0.4, -2.1, 1);
    f.complexFourier(1);
    expectSameData(t.data, f.data, 1e-12);
    EXPECT_EQ(t.spec, (std::vector<int>{0, 0}));
}

TEST(Transforms, PhaseOfSelectionChangesOnlyThatTrace) {
    for (int domain : {0, 1}) {
        Spectrum s = record2D(9);
        s.spec[1] = domain;
        const NDArray before = s.data.data[0].copy();
        // The selection picks row 2 and all of axis 1. Row 2 must match phasing the whole record,
        // and every other row must stay bit for bit as before.
        s.phase(0.7, 0.2, 1, Selection{2LL, Slice{}});
        // The history gives phases in degrees through realText and prints the whole-axis slice as
        // slice(None, None, None).
        EXPECT_EQ(s.history.back(), "Phasing: phase0 = " + realText(0.7 * 180 / pi) + " and phase1 = " + realText(0.2 * 180 / pi) +
                                        " for dimension 2 with slice [2 slice(None, None, None)]");
        Spectrum whole = record2D(9);
        whole.spec[1] = domain;
        whole.phase(0.7, 0.2, 1);
        for (std::size_t row = 0; row < 4; ++row)
            for (std::size_t k = 0; k < 8; ++k) {
                const std::size_t i = row * 8 + k;
                if (row == 2) {
                    EXPECT_LT(std::abs(s.data.data[0][i] - whole.data.data[0][i]), 1e-14);
                } else {
                    EXPECT_EQ(s.data.data[0][i], before[i]);
                }
            }
    }
}

TEST(Transforms, PhaseUndoRestoresDataAndHistory) {
    Spectrum s = record2D();
    s.addHistory("loaded");
    const Spectrum before = s;
    s.phase(pi / 4, 0.3, 1);
    const std::string line = s.history.back();
    // rfind at position 0 tests that the line starts with the text. π/4 is printed as 45.0.
    EXPECT_EQ(line.rfind("Phasing: phase0 = 45.0 and phase1 = ", 0), 0u);
    EXPECT_EQ(s.undo(), "Undo: " + line);
    // The undo step phases back rather than restoring a copy, so data returns only within 1e-12.
    expectSameState(s, before, 1e-12);
    EXPECT_EQ(s.redoList.size(), 1u);
    s.redo();
    EXPECT_EQ(s.history.back(), line);
    EXPECT_EQ(s.history.size(), before.history.size() + 1);
}

TEST(Transforms, PhasingPushesInverseStepsNotSnapshots) {
    Spectrum s = record2D();
    s.spec = {1, 1};
    for (int i = 0; i < 100; ++i) s.phase(0.01 * i, 0.0, 1);
    ASSERT_EQ(s.undoList.size(), 100u);
    // a snapshot step would restore its stored data onto any record; an
    // inverse step phases whatever it is given
    Spectrum probe(NDArray(Shape{4, 8}, cplx(1.0, 0.0)), {100e6, 200e6}, {1000.0, 5000.0},
                   {.spec = std::vector<int>{1, 1}});
    // Each stored step phases the probe and writes its own Phasing line. This shows the steps act
    // on whatever record they are given.
    for (const auto& step : s.undoList) {
        step(probe);
        EXPECT_EQ(probe.history.back().rfind("Phasing:", 0), 0u);
    }
    s.complexFourier(1);
    // The transform's step applied to the probe runs the inverse transform.
    s.undoList.back()(probe);
    EXPECT_EQ(probe.history.back(), "Inverse fourier transform dimension 2");
}

TEST(Transforms, NonFiniteDataIsUndoneFromASnapshot) {
    Spectrum s = record2D();
    NDArray d = s.data.data[0];
    d.mutableData()[3] = cplx(INFINITY, 0.0);
    s.data.data[0] = d;
    const Spectrum before = s;
    // The inf is spread over the row by the transform, so only a stored copy can restore it, and
    // two undos must bring back the original bits.
    s.complexFourier(1);
    s.phase(0.3, 0.0, 0);
    s.undo();
    s.undo();
    EXPECT_EQ(s.data, before.data);  // bit for bit: a transform back could not bring the inf back
    EXPECT_EQ(s.history, before.history);
}

TEST(Transforms, AutoPhaseZeroOrderFindsTheLorentzianPhase) {
    Spectrum s = lorentzianSpectrum(1024, 0.5, 0.0);
    const std::vector<double> found = s.autoPhase(0, 0, {0});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0], -0.5, Spectrum::AUTOPHASETOL);
    const std::string& line = s.history.back();
    EXPECT_EQ(line.rfind("Autophase: phase0 = ", 0), 0u);
    // -0.5 rad is -28.648 degrees.
    EXPECT_NEAR(historyDegrees(line, "phase0 = "), -28.648, 0.012);
    EXPECT_NE(line.find(" and phase1 = 0.0 for dimension 1"), std::string::npos);
    // the data is phased and undo is an inverse phase
    expectSameData(s.data, lorentzianSpectrum(1024, 0.5 + found[0], 0.0).data, 1e-12);
    s.undo();
    expectSameData(s.data, lorentzianSpectrum(1024, 0.5, 0.0).data, 1e-12);
}

TEST(Transforms, AutoPhaseWorksFromTheTimeDomainOnTheChosenTrace) {
    // row 1 holds the FID of the line, row 0 noise-free nothing: the location picks the trace
    Spectrum f = lorentzianSpectrum(512, -0.8, 0.0);
    // With the whole echo set, the transform of the spectral axis runs as a plain inverse and
    // yields the FID.
    f.wholeEcho[0] = true;  // plain inverse: the autophase transform gives the line back
    f.complexFourier(0);
    NDArray two(Shape{2, 512});
    two.set(Key{1LL}, f.data.data[0]);
    Spectrum s(two, {100e6, 300e6}, {1000.0, 10000.0});
    // Zero-order phase along axis 1 with location {1, 0}. Entry 0 selects row 1 as the trace, and
    // entry 1 is on the phased axis itself.
    const std::vector<double> found = s.autoPhase(0, 1, {1, 0});
    EXPECT_NEAR(found[0], 0.8, Spectrum::AUTOPHASETOL);
    // Autophase works from the FID but must leave both axes in the time domain.
    EXPECT_EQ(s.spec, (std::vector<int>{0, 0}));
    Spectrum row = lorentzianSpectrum(512, -0.8 + found[0], 0.0);
    row.wholeEcho[0] = true;
    row.complexFourier(0);
    EXPECT_LT(maxDiff(s.data.data[0].get(Key{1LL}), row.data.data[0]), 1e-12);
}

TEST(Transforms, AutoPhaseFirstOrderIsIndependentOfTheReference) {
    const std::vector<double> lines{-0.25, 0.0, 0.25};
    Spectrum plain = lorentzianSpectrum(1024, 0.3, 0.9, lines, 0.003);
    Spectrum offset = lorentzianSpectrum(1024, 0.3, 0.9, lines, 0.003);
    offset.setRef(offset.freq[0] + 1000.0, 0);
    const std::vector<double> a = plain.autoPhase(1, 0, {0});
    const std::vector<double> b = offset.autoPhase(1, 0, {0});
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(a[0], -0.3, 2 * Spectrum::AUTOPHASETOL);
    EXPECT_NEAR(a[1], -0.9, 4 * Spectrum::AUTOPHASETOL);
    // the phases differ by the offset term, the phased data does not
    const double shift = (offset.freq[0] - *offset.ref[0]) / offset.sw[0];
    EXPECT_NEAR(b[0] + b[1] * shift, a[0], 2 * Spectrum::AUTOPHASETOL);
    EXPECT_NEAR(b[1], a[1], 4 * Spectrum::AUTOPHASETOL);
    // The phased data must agree to 1e-3 of the peak height, whatever the reference.
    EXPECT_LE(maxDiff(plain.data.data[0], offset.data.data[0]), 1e-3 * 333.0);  // peak height about 333
}

TEST(Transforms, AutoPhaseRefusesATraceThatIsNotFinite) {
    struct C {
        const char* name;
        long long row;      // where the bad value is planted
        double bad;
        bool spectrum;      // the axis in the frequency domain
        bool refused;       // trace 1 is analysed
    };
    const C cases[] = {
        {"NaN in the trace", 1, NAN, true, true},
        {"inf in the trace", 1, INFINITY, true, true},
        {"NaN in the FID", 1, NAN, false, true},
        {"NaN in another trace", 2, NAN, true, false},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        Spectrum s = record2D(5);
        if (c.spectrum) s.spec[1] = 1;
        NDArray d = s.data.data[0];
        // Row-major index into the 4 × 8 record: row·8 + 3. A NaN in the FID is refused too, since
        // the transform spreads it over the trace.
        d.mutableData()[static_cast<std::size_t>(c.row) * 8 + 3] = cplx(c.bad, 0.0);
        s.data.data[0] = d;
        const Spectrum before = s;
        if (!c.refused) {
            // A bad value in row 2 does not touch trace 1, so the autophase runs and writes its
            // single history line.
            EXPECT_EQ(s.autoPhase(1, 1, {1, 0}).size(), 2u);
            EXPECT_EQ(s.history.size(), 1u);
            continue;
        }
        try {
            s.autoPhase(1, 1, {1, 0});
            ADD_FAILURE() << "no exception";
        } catch (const SpectrumException& e) {
            EXPECT_EQ(std::string(e.what()), "Autophase: no finite data");
        }
        expectSameState(s, before, 0.0);
        EXPECT_TRUE(s.history.empty());
        EXPECT_TRUE(s.undoList.empty());
    }
}

TEST(Transforms, AutoPhaseEdgeCases) {
    Spectrum s = lorentzianSpectrum(64, 0.2, 0.0);
    s.redoList.push_back([](Spectrum&) {});
    // The fourth argument true leaves the undo and redo lists untouched while the history line is
    // still written.
    const std::vector<double> p = s.autoPhase(1, 0, {0}, true);
    EXPECT_EQ(p.size(), 2u);
    EXPECT_TRUE(s.undoList.empty());
    EXPECT_EQ(s.redoList.size(), 1u);
    EXPECT_EQ(s.history.size(), 1u);

    // no derivative anywhere: the start point comes back
    Spectrum flat(NDArray(Shape{32}, cplx(1.0, 1.0)), {1e8}, {1e3}, {.spec = std::vector<int>{1}});
    // On a flat line the search finds no slope, so it returns its start point of zero for both
    // orders.
    EXPECT_EQ(flat.autoPhase(1, 0, {0}), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(flat.history.back(), "Autophase: phase0 = 0.0 and phase1 = 0.0 for dimension 1");
}

TEST(Transforms, CorrectDFilterIsRelativeToTheCarrier) {
    Spectrum plain = record2D(), withRef = record2D();
    // The reference is moved 1234 Hz below the carrier. The correction must ignore it and give
    // bit-identical data.
    withRef.setRef(withRef.freq[1] - 1234.0, 1);
    plain.correctDFilter(1);
    withRef.correctDFilter(1);
    expectSameData(plain.data, withRef.data, 0.0);
    EXPECT_EQ(plain.history.back(), "Corrected digital filter");
    Spectrum expected = record2D();
    // Correcting the digital filter must equal a first-order phase of dFilter, 2.5, on that axis.
    expected.phase(0.0, 2.5, 1);
    expectSameData(plain.data, expected.data, 1e-14);
    withRef.undo();
    withRef.redo();
    expectSameData(plain.data, withRef.data, 1e-12);
    EXPECT_EQ(withRef.history.back(), "Corrected digital filter");
}

// ---- shifting and echoes ----------------------------------------------------------

TEST(Transforms, ShiftMovesTimePointsAndZeroesWrappedOnes) {
    auto line = [](const Spectrum& s) {
        std::vector<double> r;
        for (cplx v : s.data.data[0].values()) r.push_back(v.real());
        return r;
    };
    auto make = [] { return Spectrum(NDArray::arange(8) + cplx(1.0), {1e8}, {1e3}); };
    Spectrum a = make(), b = make(), c = make();
    // The values are 1 to 8. Shifting by 3 pushes them right and fills the front with zeros, a
    // negative shift moves them left, and false wraps instead of zeroing.
    a.shift(3, 0);
    b.shift(-3, 0);
    c.shift(3, 0, {}, false);
    EXPECT_EQ(line(a), (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(line(b), (std::vector<double>{4, 5, 6, 7, 8, 0, 0, 0}));
    EXPECT_EQ(line(c), (std::vector<double>{6, 7, 8, 1, 2, 3, 4, 5}));
    EXPECT_EQ(a.history.back(), "Shifted 3 points in dimension 1");
}

TEST(Transforms, ShiftOfASpectrumShiftsItsTimeSignal) {
    Spectrum t = record2D(11), f = record2D(11);
    // With the whole echo set, no point is halved, so shifting before and after the transform must
    // agree.
    t.wholeEcho = f.wholeEcho = {true, true};  // no first-point rule: plain centred transforms
    f.complexFourier(1);
    f.shift(-2, 1, Selection{1LL, Slice{}});
    t.shift(-2, 1, Selection{1LL, Slice{}});
    t.complexFourier(1);
    expectSameData(f.data, t.data, 1e-12);
    EXPECT_EQ(f.history.back(), "Shifted -2 points in dimension 2 with slice [1 slice(None, None, None)]");
}

TEST(Transforms, SetSpecAndRefChangeCoordinatesOnly) {
    Spectrum s(NDArray::arange(4), {100e6}, {400.0});
    const HComplexData before = s.data;
    // Four points at sw 400 give 100 Hz steps from -200.
    s.setSpec(1, 0);
    EXPECT_EQ(s.history.back(), "Dimension 1 set to spectrum");
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{-200, -100, 0, 100}));
    // A reference 100 Hz above the carrier lowers every axis value by 100, and clearing it
    // restores the axis.
    s.setRef(100e6 + 100.0, 0);
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{-300, -200, -100, 0}));
    s.setRef(std::nullopt, 0);
    EXPECT_EQ(s.history.back(), "Reference frequency set to 'None' for dimension 1");
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{-200, -100, 0, 100}));
    EXPECT_EQ(s.data, before);
}

// ---- every operation: history line, undo and redo ------------------------------------

namespace {
struct OpCase {
    const char* name;
    std::function<void(Spectrum&)> apply;
    // An empty line leaves the history text unchecked, since the autophase line depends on the
    // found phases.
    std::string line;
    bool frequencyDomain = false;  // run on the record after a transform of both axes
};

// Each case is run on a fresh record. The expected lines are copied exactly, including the missing
// space in the conjugate line and the full float printed for 123.456 MHz. setFreqOnly keeps axis
// 2's sw of 5 kHz.
std::vector<OpCase> opCases() {
    return {
        {"real", [](Spectrum& s) { s.real(); }, "Real along dimension 2"},
        {"imag", [](Spectrum& s) { s.imag(0); }, "Imaginary along dimension 1"},
        {"abs", [](Spectrum& s) { s.abs(-1); }, "Absolute along dimension 2"},
        {"conj", [](Spectrum& s) { s.conj(1); }, "Complex conjugate along2"},
        {"states", [](Spectrum& s) { s.states(0); }, "States conversion on dimension 1"},
        {"statesTPPI", [](Spectrum& s) { s.statesTPPI(-2); }, "States-TPPI conversion on dimension 1"},
        {"echoAntiEcho", [](Spectrum& s) { s.echoAntiEcho(0); }, "Echo-antiecho conversion on dimension 1"},
        {"hilbert", [](Spectrum& s) { s.hilbert(1); }, "Hilbert transform on dimension 2"},
        {"complexFourier", [](Spectrum& s) { s.complexFourier(-1); }, "Fourier transform dimension 2"},
        {"inverseFourier", [](Spectrum& s) { s.complexFourier(0); }, "Inverse fourier transform dimension 1", true},
        {"realFourier", [](Spectrum& s) { s.realFourier(0); }, "Real fourier transform dimension 1"},
        {"inverseRealFourier", [](Spectrum& s) { s.realFourier(1); }, "Inverse real fourier transform dimension 2", true},
        {"fftshift", [](Spectrum& s) { s.fftshift(1); }, "Fourier shift dimension 2"},
        {"ifftshift", [](Spectrum& s) { s.fftshift(-1, true); }, "Inverse Fourier shift dimension 2"},
        {"phase", [](Spectrum& s) { s.phase(pi / 4, -pi, 1); }, "Phasing: phase0 = 45.0 and phase1 = -180.0 for dimension 2"},
        {"phaseSpectrum", [](Spectrum& s) { s.phase(pi / 2, 0.0, 0, Selection{Slice{}, 3LL}); },
         "Phasing: phase0 = 90.0 and phase1 = 0.0 for dimension 1 with slice [slice(None, None, None) 3]", true},
        {"autoPhase", [](Spectrum& s) { s.autoPhase(0, 1, {1, 0}); }, "", true},
        {"correctDFilter", [](Spectrum& s) { s.correctDFilter(-1); }, "Corrected digital filter"},
        {"setFreq", [](Spectrum& s) { s.setFreq(400e6, 50e3, 0); },
         "Frequency set to 400.0 MHz and sw set to 50.0 kHz for dimension 1"},
        {"setFreqOnly", [](Spectrum& s) { s.setFreq(123.456e6, std::nullopt, 1); },
         "Frequency set to 123.45599999999999 MHz and sw set to 5.0 kHz for dimension 2"},
        {"scaleSw", [](Spectrum& s) { s.scaleSw(2.0, 1); }, "Sw scaled by factor 2.0 for dimension 2"},
        // 49000 * (1/49) is not 1000: undone from a snapshot
        {"scaleSwInexact", [](Spectrum& s) { s.scaleSw(49.0, 0); }, "Sw scaled by factor 49.0 for dimension 1"},
        {"setRef", [](Spectrum& s) { s.setRef(100.5e6, 0); }, "Reference frequency set to 100.5 MHz for dimension 1", true},
        {"clearRef", [](Spectrum& s) { s.setRef(std::nullopt, 1); }, "Reference frequency set to 'None' for dimension 2", true},
        {"setSpec", [](Spectrum& s) { s.setSpec(1, 0); }, "Dimension 1 set to spectrum"},
        {"setSpecFid", [](Spectrum& s) { s.setSpec(0, 1); }, "Dimension 2 set to FID", true},
        {"setWholeEcho", [](Spectrum& s) { s.setWholeEcho(true, 1); }, "Whole echo set to True for dimension 2"},
        {"setWholeEchoSame", [](Spectrum& s) { s.setWholeEcho(false, 1); }, "Whole echo set to False for dimension 2"},
        {"swapEcho", [](Spectrum& s) { s.swapEcho(3, 1); }, "Swap echo at position 3 for dimension 2"},
        {"shift", [](Spectrum& s) { s.shift(2, 1); }, "Shifted 2 points in dimension 2"},
        {"shiftSpectrum", [](Spectrum& s) { s.shift(-1, 0, {}, false); }, "Shifted -1 points in dimension 1", true},
    };
}

Spectrum caseRecord(bool frequencyDomain) {
    Spectrum s = record2D(21);
    // The reference is set 300 Hz below axis 2's carrier, and resetXax rebuilds the coordinates to
    // match.
    s.ref[1] = 200e6 - 300.0;
    s.resetXax();
    if (frequencyDomain) {
        s.complexFourier(0);
        s.complexFourier(1);
    }
    // Clearing the undo list and reducing the history to one line lets each operation be checked
    // for exactly one new line and one new step.
    s.clearUndo();
    s.history = {"start"};
    return s;
}
}  // namespace

TEST(Transforms, EveryOperationWritesItsLineAndUndoesAndRedoes) {
    for (const OpCase& c : opCases()) {
        SCOPED_TRACE(c.name);
        Spectrum s = caseRecord(c.frequencyDomain);
        const Spectrum before = s;
        c.apply(s);
        if (!c.line.empty()) {
            EXPECT_EQ(s.history.back(), c.line);
        }
        EXPECT_EQ(s.history.size(), 2u);
        EXPECT_EQ(s.undoList.size(), 1u);
        const Spectrum applied = s;
        // Undo returns "Undo: " plus the line being undone, and must restore the prior state
        // within tolerance.
        EXPECT_EQ(s.undo(), "Undo: " + applied.history.back());
        expectSameState(s, before, 1e-12);
        ASSERT_EQ(s.redoList.size(), 1u);
        s.redo();
        expectSameState(s, applied, 1e-12);
        EXPECT_TRUE(s.redoList.empty());
        // and once more, so the step redo pushed also undoes
        s.undo();
        expectSameState(s, before, 1e-12);
    }
}

TEST(Transforms, OperationsInNoUndoModePushNothing) {
    for (const OpCase& c : opCases()) {
        SCOPED_TRACE(c.name);
        Spectrum s = caseRecord(c.frequencyDomain);
        s.setNoUndo(true);
        // The planted redo step must be dropped by any operation, even with undo off.
        s.redoList.push_back([](Spectrum&) {});
        c.apply(s);
        EXPECT_TRUE(s.undoList.empty());
        EXPECT_TRUE(s.redoList.empty());
    }
}

TEST(Transforms, DegenerateArgumentsRaiseAndChangeNothing) {
    struct Bad {
        const char* name;
        std::function<void(Spectrum&)> apply;
        std::string message;  // empty: any SpectrumException
    };
    const std::vector<Bad> cases = {
        {"scaleSw 0", [](Spectrum& s) { s.scaleSw(0.0, 0); }, ""},
        {"scaleSw inf", [](Spectrum& s) { s.scaleSw(INFINITY, 0); }, ""},
        {"scaleSw nan", [](Spectrum& s) { s.scaleSw(NAN, 0); }, ""},
        {"scaleSw negative", [](Spectrum& s) { s.scaleSw(-2.0, 0); }, ""},
        {"scaleSw overflow", [](Spectrum& s) { s.scaleSw(1e307, 1); }, ""},
        {"setFreq sw 0", [](Spectrum& s) { s.setFreq(std::nullopt, 0.0, 0); }, ""},
        {"setFreq sw negative", [](Spectrum& s) { s.setFreq(1e8, -5.0, 0); }, ""},
        {"setFreq sw nan", [](Spectrum& s) { s.setFreq(std::nullopt, NAN, 1); }, ""},
        {"setFreq freq inf", [](Spectrum& s) { s.setFreq(INFINITY, std::nullopt, 1); }, ""},
        {"setRef nan", [](Spectrum& s) { s.setRef(NAN, 0); }, ""},
        {"setRef 0", [](Spectrum& s) { s.setRef(0.0, 0); }, ""},
        {"setSpec 2", [](Spectrum& s) { s.setSpec(2, 0); }, ""},
        {"phase nan", [](Spectrum& s) { s.phase(NAN, 0.0, 0); }, ""},
        {"phase inf", [](Spectrum& s) { s.phase(0.0, INFINITY, 0); }, ""},
        {"phase index on axis", [](Spectrum& s) { s.phase(0.1, 0.0, 1, Selection{0LL, 2LL}); }, ""},
        {"phase index outside", [](Spectrum& s) { s.phase(0.1, 0.0, 1, Selection{4LL, Slice{}}); }, ""},
        {"phase partial axis", [](Spectrum& s) { s.phase(0.1, 0.0, 1, Selection{1LL, Slice{0, 3, {}}}); }, ""},
        {"phase long selection", [](Spectrum& s) { s.phase(0.1, 0.0, 1, Selection{1LL, Slice{}, 0LL}); }, ""},
        {"shift bad selection", [](Spectrum& s) { s.shift(1, 1, Selection{-5LL, Slice{}}); }, ""},
        {"swapEcho outside", [](Spectrum& s) { s.swapEcho(9, 1); }, ""},
        {"autoPhase order", [](Spectrum& s) { s.autoPhase(2, 1, {0, 0}); }, ""},
        {"autoPhase dims", [](Spectrum& s) { s.autoPhase(0, 1, {0}); }, "Data does not have the correct number of dimensions"},
        {"autoPhase index", [](Spectrum& s) { s.autoPhase(0, 1, {4, 0}); }, "The location array contains invalid indices"},
        {"autoPhase negative", [](Spectrum& s) { s.autoPhase(0, 1, {-1, 0}); }, "The location array contains invalid indices"},
        {"autoPhase own axis entry", [](Spectrum& s) { s.autoPhase(0, 1, {0, 8}); }, "The location array contains invalid indices"},
        {"autoPhase own axis negative", [](Spectrum& s) { s.autoPhase(1, 1, {0, -1}); }, "The location array contains invalid indices"},
        {"correctDFilter none", [](Spectrum& s) { s.dFilter.reset(); s.correctDFilter(1); }, "Digital filter: no value defined"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        Spectrum s = caseRecord(false);
        Spectrum before = s;
        try {
            c.apply(s);
            ADD_FAILURE() << "no exception";
        } catch (const SpectrumException& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        // A tolerance of 0 requires a refused call to leave data and all fields exactly as they
        // were.
        expectSameState(s, before, 0.0);
        EXPECT_TRUE(s.undoList.empty());
    }
    // the conversions raise their own family, also before any change
    Spectrum odd(NDArray(Shape{7, 4}), {1e8, 1e8}, {1e3, 1e3});
    EXPECT_THROW(odd.states(0), HComplexException);
    EXPECT_THROW(odd.echoAntiEcho(-1), HComplexException);
    EXPECT_TRUE(odd.history.empty());
    EXPECT_TRUE(odd.undoList.empty());
    EXPECT_THROW(odd.complexFourier(2), AxisError);
}

TEST(Transforms, StatesThenRealGivesEvenPointsAndHalvesTheAxis) {
    Spectrum s(NDArray::arange(8).reshape({8, 1}) * cplx(1.0) + NDArray(Shape{8, 1}), {1e8, 1e8}, {1e3, 1e3});
    // States conversion halves the eight rows to four along with their coordinates, and real then
    // keeps the even points 0, 2, 4, 6.
    s.states(0);
    EXPECT_EQ(s.shape(), (Shape{4, 1}));
    EXPECT_EQ(s.xaxArray[0].size(), 4u);
    s.real(0);
    std::vector<double> r;
    for (cplx v : s.data.data[0].values()) r.push_back(v.real());
    EXPECT_EQ(r, (std::vector<double>{0, 2, 4, 6}));
}

TEST(Transforms, SwapEchoRotatesLeftAndFlipsWholeEcho) {
    Spectrum s(NDArray::arange(5), {1e8}, {1e3});
    // Position 2 rotates the values 0 to 4 left by two and sets the whole echo. Undo must restore
    // both the data and the flag.
    s.swapEcho(2, 0);
    std::vector<double> r;
    for (cplx v : s.data.data[0].values()) r.push_back(v.real());
    EXPECT_EQ(r, (std::vector<double>{2, 3, 4, 0, 1}));
    EXPECT_TRUE(s.wholeEcho[0]);
    s.undo();
    EXPECT_FALSE(s.wholeEcho[0]);
    EXPECT_EQ(s.data.data[0], NDArray::arange(5));
}
