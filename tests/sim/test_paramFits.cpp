// Fits through parameter frames: Voigt peaks with noise, and a joint fit of
// two tabs with a linked width.
#include "sim/paramFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tarvik;
using namespace tarvik::sim;

namespace {

// Shared by emptySpectrum and peakData; peakData reads c->total at indices below N, so the
// simulated curve must have at least this many points.
constexpr std::size_t N = 2048;

// A 100 MHz spectrum of N points over 10 kHz.
Spectrum emptySpectrum(const std::string& name) {
    SpectrumOptions o;
    o.spec = std::vector<int>{1};
    o.name = name;
    Spectrum s(NDArray(Shape{N}), {100e6}, {10000.0}, o);
    s.resetXax();
    return s;
}

// Fits along axis 0, the only axis of the one-dimensional spectrum that emptySpectrum builds.
FrameData frameOf(Spectrum s) {
    FrameData d;
    d.master = std::move(s);
    d.axes = {0};
    return d;
}

// The field order matches the brace lists in the tests, e.g. {-500.0, 100.0, 30.0, 20.0} is
// position -500, integral 100, Lorentz width 30 and Gauss width 20.
struct Peak {
    double position, integral, lorentz, gauss;
};

// Sets count to the number of peaks and fills row i of each of the four multi columns; Position,
// Integral and Lorentz are always free, and Gauss is fixed exactly when gaussFree is false.
void setPeaks(ParamFrame& f, const std::vector<Peak>& peaks, bool gaussFree) {
    ParamRecord& r = f.mutableRecord();
    r.count = peaks.size();
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        r.multis["Position"][i] = {peaks[i].position, false};
        r.multis["Integral"][i] = {peaks[i].integral, false};
        r.multis["Lorentz"][i] = {peaks[i].lorentz, false};
        r.multis["Gauss"][i] = {peaks[i].gauss, !gaussFree};
    }
}

// The peaks simulated on an empty spectrum, plus seeded normal noise.
Spectrum peakData(const std::vector<Peak>& peaks, double noise, unsigned seed, const std::string& name) {
    // The curve comes from a one-tab simulation (tab index 0 in a list holding only this frame's
    // parameters) at the frame's current location.
    ParamFrame f("peakdeconv", frameOf(emptySpectrum(name)));
    setPeaks(f, peaks, true);
    const auto c = f.simulate({f.simParams()}, 0, f.location(), *f.buildModel());
    // A fixed seed makes the noisy data the same on every run, so the fit tolerances stay
    // reproducible.
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, noise);
    NDArray a(Shape{N});
    // Noise is added to the real total only; the result is wrapped as the data of a fresh empty
    // spectrum, so the frame used for simulating is discarded.
    for (std::size_t k = 0; k < N; ++k) a.mutableData()[k] = c->total[k] + dist(gen);
    Spectrum s = emptySpectrum(name);
    s.data = HComplexData(a);
    return s;
}

// std::get throws if the entry holds a LinkRecord rather than a plain double, so this helper only
// suits unlinked entries.
double value(const ParamFrame& f, const std::string& name, std::size_t row) {
    return std::get<double>(f.record().multis.at(name)[row].value);
}

}  // namespace

TEST(ParamFits, TwoVoigtPeaksWithNoiseRecoveredByBothMinimisers) {
    const std::vector<Peak> truth = {{-500.0, 100.0, 30.0, 20.0}, {800.0, 60.0, 50.0, 40.0}};
    const Spectrum data = peakData(truth, 0.002, 7, "voigt");
    for (const char* method : {"Powell", "Nelder-Mead"}) {
        ParamFrame f("peakdeconv", frameOf(data));
        // The starting guesses are off by up to 20 percent in each parameter, so the minimiser has
        // to move every value.
        setPeaks(f, {{-490.0, 90.0, 36.0, 25.0}, {790.0, 66.0, 44.0, 35.0}}, true);
        FitParams used;
        TabInput tab = f.tabInput(f.location(), f.buildModel(), &used);
        const FitProblem p = jointProblem({tab}, {used.guess});
        // Two peaks times four free parameters gives 8, since setPeaks was called with gaussFree
        // true.
        ASSERT_EQ(used.guess.size(), 8u);
        const FitOutcome out = runFit(p, FitSettings{method, 20000});
        ASSERT_EQ(out.status, FitOutcome::Status::Done) << method << out.message;
        // The uses record from tabInput maps each entry of out.x back to its parameter and row.
        f.setResults(f.location(), out.x, used);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(value(f, "Position", i), truth[i].position, 0.1) << method << " peak " << i;
            // Integral and both widths must land within 1 percent of the truth; position must land
            // within 0.1 absolutely.
            EXPECT_NEAR(value(f, "Integral", i), truth[i].integral, 0.01 * truth[i].integral) << method << " peak " << i;
            EXPECT_NEAR(value(f, "Lorentz", i), truth[i].lorentz, 0.01 * truth[i].lorentz) << method << " peak " << i;
            EXPECT_NEAR(value(f, "Gauss", i), truth[i].gauss, 0.01 * truth[i].gauss) << method << " peak " << i;
        }
    }
}

TEST(ParamFits, JointFitOfTwoTabsWithALinkedWidth) {
    // tab 1's line is twice as broad as tab 0's and linked to it
    const Spectrum d0 = peakData({{100.0, 50.0, 40.0, 0.0}}, 0.001, 3, "narrow");
    const Spectrum d1 = peakData({{-300.0, 80.0, 80.0, 0.0}}, 0.001, 4, "broad");
    ParamFrame t0("peakdeconv", frameOf(d0)), t1("peakdeconv", frameOf(d1));
    // gaussFree false fixes the Gauss width at 0, so each tab is fitted as a pure Lorentzian.
    setPeaks(t0, {{95.0, 45.0, 30.0, 0.0}}, false);
    setPeaks(t1, {{-290.0, 70.0, 10.0, 0.0}}, false);
    // LinkRecord fields are name, line, multiplier, offset and tab, so tab 1's width becomes 2.0
    // times tab 0's row 0 Lorentz width plus 0.0.
    t1.mutableRecord().multis["Lorentz"][0].value =
        ParamValue(LinkRecord{"Lorentz", Value(0), Value(2.0), Value(0.0), Value(0)});
    FitParams u0, u1;
    const auto model = t0.buildModel();
    TabInput i0 = t0.tabInput(t0.location(), model, &u0);
    TabInput i1 = t1.tabInput(t1.location(), model, &u1);
    const FitProblem p = jointProblem({i0, i1}, {u0.guess, u1.guess});
    // Tab 0 contributes position, integral and width (3) and tab 1 only position and integral (2),
    // giving 5.
    EXPECT_EQ(p.guess.size(), 5u);  // the linked width is not free
    const FitOutcome out = runFit(p, FitSettings{"Powell", 5000});
    ASSERT_EQ(out.status, FitOutcome::Status::Done) << out.message;
    // The split relies on jointProblem placing tab 0's three free values first and tab 1's two
    // after them.
    t0.setResults(t0.location(), {out.x.begin(), out.x.begin() + 3}, u0);
    t1.setResults(t1.location(), {out.x.begin() + 3, out.x.end()}, u1);
    EXPECT_NEAR(value(t0, "Lorentz", 0), 40.0, 0.4);
    EXPECT_NEAR(value(t1, "Position", 0), -300.0, 0.1);
    // the link stays a link, and its value is twice the fitted target
    ASSERT_TRUE(std::holds_alternative<LinkRecord>(t1.record().multis.at("Lorentz")[0].value));
    // Simulating tab 1 with both tabs' parameters resolves the link; the result must equal, bit
    // for bit, a direct simulation that uses twice the fitted width.
    const std::vector<SimParams> all = {t0.simParams(), t1.simParams()};
    const auto c1 = t1.simulate(all, 1, t1.location(), *model);
    ParamFrame direct("peakdeconv", frameOf(d1));
    setPeaks(direct, {{value(t1, "Position", 0), value(t1, "Integral", 0), 2.0 * value(t0, "Lorentz", 0), 0.0}}, false);
    const auto c2 = direct.simulate({direct.simParams()}, 0, direct.location(), *model);
    EXPECT_EQ(c1->total, c2->total);
}
