// The measurements of the displayed data (S/N, widths, centre of mass,
// integrals) against values computed independently of the code under test.
#include "core/exceptions.h"
#include "view/measurements.h"
#include "viewTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace tarvik {
namespace {

using test::oneD;
using test::ramp;
using test::RecordingHost;

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SpectrumException& e) {
        return e.what();
    }
    return "no SpectrumException";
}

MeasuredTrace traceOf(const std::vector<double>& x, const std::function<double(double)>& f, int spec = 1) {
    MeasuredTrace t;
    t.axis.x = x;
    t.axis.spec = spec;
    t.axis.freq = 100e6;
    t.axis.ref = 100e6;
    t.axis.sw = 1000.0;
    for (double v : x) t.y.push_back(f(v));
    return t;
}

std::vector<double> grid(long long n, const std::function<double(long long)>& at) {
    std::vector<double> x;
    for (long long k = 0; k < n; ++k) x.push_back(at(k));
    return x;
}

std::function<double(double)> lorentzian(double centre, double width) {
    return [=](double x) { return 1.0 / (1.0 + std::pow(2.0 * (x - centre) / width, 2)); };
}

long long size(const MeasuredTrace& t) { return static_cast<long long>(t.size()); }

// The width of a Lorentzian at level L is Γ·sqrt(1/L − 1); the spline through
// the samples must find it, including where its end conditions matter and
// where samples fall exactly on the level.
TEST(Measurements, FwhmOfLorentzians) {
    const double tenAt055 = 10.0 * std::sqrt(1.0 / 0.0055 - 1.0);  // 134.469...
    ASSERT_NEAR(tenAt055, 134.469, 1e-3);
    struct Case {
        const char* what;
        MeasuredTrace t;
        double level, want, tol;
    };
    const std::vector<Case> cases{
        {"dense", traceOf(grid(20001, [](long long k) { return 0.05 * static_cast<double>(k) - 500.3; }),
                          lorentzian(0.0, 10.0)),
         0.5, 10.0, 1e-5},
        {"dense 0.55 %", traceOf(grid(20001, [](long long k) { return 0.05 * static_cast<double>(k) - 500.3; }),
                                 lorentzian(0.0, 10.0)),
         0.0055, tenAt055, 134.469e-3},
        // Coarse: the not-a-knot end condition shows (a natural spline gives 3.0775).
        {"coarse", traceOf(grid(16, [](long long k) { return static_cast<double>(k); }), lorentzian(2.2, 3.0)), 0.5,
         3.00072805569817, 1e-11},
        // Half height exactly on two samples.
        {"on the level", traceOf(grid(20001, [](long long k) { return static_cast<double>(k) / 20.0 - 500.0; }),
                                 lorentzian(0.0, 10.0)),
         0.5, 10.0, 0.0},
        // The maximum at the first point: no crossing on the left.
        {"one side", traceOf(grid(200, [](long long k) { return 0.1 * static_cast<double>(k); }),
                             lorentzian(0.0, 2.0)),
         0.5, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(fwhm(c.t, 0, size(c.t), c.level, 0), c.want, c.tol);
    }
}

TEST(Measurements, FwhmOfAGaussianAtBothLevels) {
    const double sigma = 3.0;
    const auto t = traceOf(grid(4001, [](long long k) { return 0.02 * static_cast<double>(k) - 40.0; }),
                           [&](double x) { return std::exp(-x * x / (2.0 * sigma * sigma)); });
    const double half = fwhm(t, 0, size(t), 0.5, 0);
    EXPECT_NEAR(half, 2.0 * sigma * std::sqrt(2.0 * std::log(2.0)), 1e-6);
    EXPECT_NEAR(fwhm(t, 0, size(t), 0.0055, 0) / half, 2.7397723748561, 1e-6);
}

TEST(Measurements, FwhmUnitsRangeAndRefusals) {
    auto t = traceOf(grid(2001, [](long long k) { return 0.05 * static_cast<double>(k) - 50.0; }),
                     lorentzian(10.0, 4.0));
    const long long n = size(t);
    EXPECT_NEAR(fwhm(t, 0, n, 0.5, 0), 4.0, 1e-5);
    EXPECT_NEAR(fwhm(t, n, 0, 0.5, 1), 4e-3, 1e-8);  // kHz, ends swapped
    EXPECT_NEAR(fwhm(t, 0, n, 0.5, 3), 4.0 / 100.0, 1e-6);  // ppm of 100 MHz
    // The range only chooses the maximum; the spline runs through all points.
    EXPECT_NEAR(fwhm(t, 1000, 1201, 0.5, 0), 4.0, 1e-5);
    // A falling axis (a user axis) is turned round first.
    MeasuredTrace falling = t;
    std::reverse(falling.axis.x.begin(), falling.axis.x.end());
    std::reverse(falling.y.begin(), falling.y.end());
    EXPECT_NEAR(fwhm(falling, 0, n, 0.5, 0), 4.0, 1e-5);
    MeasuredTrace bent = t;
    bent.axis.x[5] = bent.axis.x[4];
    EXPECT_EQ(messageOf([&] { fwhm(bent, 0, n, 0.5, 0); }), "FWHM: invalid range");
    EXPECT_EQ(messageOf([&] { fwhm(t, 7, 7, 0.5, 0); }), "FWHM: invalid range");
    EXPECT_EQ(messageOf([&] { fwhm(t, 0, n + 1, 0.5, 0); }), "FWHM: invalid range");
    const auto three = traceOf({0.0, 1.0, 2.0}, lorentzian(1.0, 1.0));
    EXPECT_EQ(fwhm(three, 0, 3, 0.5, 0), 0.0);
}

// Population σ of {2, 4, 4, 4, 5, 5, 7, 9} is 2 (the sample σ would be 2.14).
TEST(Measurements, SignalToNoiseUsesThePopulationDeviation) {
    MeasuredTrace t;
    t.y = {2, 4, 4, 4, 5, 5, 7, 9, 0, 10, -20, 3};
    t.axis.x = grid(12, [](long long k) { return static_cast<double>(k); });
    EXPECT_DOUBLE_EQ(SN(t, 0, 8, 8, 12), 5.0);
    EXPECT_DOUBLE_EQ(SN(t, 8, 0, 12, 8), 5.0);  // either order
    MeasuredTrace flat = t;
    flat.y[0] = flat.y[1] = 4.0;
    EXPECT_TRUE(std::isinf(SN(flat, 1, 4, 8, 12)));
    EXPECT_EQ(messageOf([&] { SN(t, 3, 4, 8, 12); }), "S/N: invalid range");
    EXPECT_EQ(messageOf([&] { SN(t, 0, 8, 9, 9); }), "S/N: invalid range");
    EXPECT_EQ(messageOf([&] { SN(t, 0, 13, 8, 12); }), "S/N: invalid range");
}

TEST(Measurements, CentreOfMassOfSymmetricPeaks) {
    // One axis: a Lorentzian centred on point 40, range symmetric about it.
    const auto t = traceOf(grid(101, [](long long k) { return 0.5 * static_cast<double>(k) - 7.0; }),
                           lorentzian(13.0, 3.0));
    EXPECT_NEAR(COM(t, 20, 61, 0), 13.0, 1e-9);
    EXPECT_NEAR(COM(t, 61, 20, 1), 13.0e-3, 1e-12);

    // Two axes: a 2-D Gaussian centred on column 20, row 15.
    MeasuredPlane p;
    p.columns = 48;
    p.rows = 32;
    p.xAxis.x = grid(48, [](long long k) { return 2.0 * static_cast<double>(k) - 30.0; });  // centre 10
    p.xAxis.spec = 1;
    p.xAxis.freq = p.xAxis.ref = 100e6;
    p.yAxis.x = grid(32, [](long long k) { return 1e-3 * static_cast<double>(k); });  // centre 0.015 s
    p.yAxis.spec = 0;
    for (std::size_t r = 0; r < p.rows; ++r)
        for (std::size_t c = 0; c < p.columns; ++c) {
            const double dx = static_cast<double>(c) - 20.0, dy = static_cast<double>(r) - 15.0;
            p.values.push_back(std::exp(-dx * dx / 18.0 - dy * dy / 8.0));
        }
    const auto [x, y] = COM(p, 10, 31, 7, 24, 0, 1);  // Hz, ms
    EXPECT_NEAR(x, 10.0, 1e-9);
    EXPECT_NEAR(y, 15.0, 1e-9);
    const auto [xs, ys] = COM(p, 31, 10, 24, 7, 3, 0);  // ppm, s
    EXPECT_NEAR(xs, 0.1, 1e-9);
    EXPECT_NEAR(ys, 0.015, 1e-9);
    // Off-centre ranges pull the centre towards themselves, not symmetrically.
    EXPECT_GT(COM(p, 20, 40, 7, 24, 0, 0).first, 10.0);

    MeasuredTrace zero = t;
    std::fill(zero.y.begin(), zero.y.end(), 0.0);
    EXPECT_EQ(messageOf([&] { COM(zero, 0, 10, 0); }), "Centre of Mass: invalid range");
    EXPECT_EQ(messageOf([&] { COM(p, 3, 3, 0, 5, 0, 0); }), "Centre of Mass: invalid range");
}

// Integrals agree with the integrate operation on the same range, and the
// running sums run the right way in each domain.
TEST(Measurements, IntegralsMatchIntegrateInBothDomains) {
    std::vector<cplx> v;
    for (int k = 0; k < 64; ++k) v.emplace_back(std::sin(0.3 * k) + 0.1 * k - 2.0, 0.5 * k);
    for (int spec : {0, 1}) {
        SCOPED_TRACE(spec);
        RecordingHost host;
        auto record = oneD(v, spec, 100e6, 2500.0);
        auto view = makeView(ViewKind::OneD, host, record);
        const MeasuredTrace t = measuredTrace(*view);
        Spectrum reduced = *record;
        reduced.integrate(Value(11LL), Value(40LL), 0);
        const IntegralResult r = Integrals(t, 40, 11);
        EXPECT_NEAR(r.integral, reduced.getHyperData(0)[0].real(), 1e-12);
        ASSERT_EQ(r.x.size(), 29u);
        EXPECT_EQ(r.x.front(), view->xax()[11]);
        EXPECT_EQ(r.x.back(), view->xax()[39]);
        double ymax = 0.0;
        for (const cplx& z : v) ymax = std::max(ymax, std::abs(z.real()));
        EXPECT_EQ(r.ymaxAbs, ymax);
        const double factor = spec == 0 ? 1.0 / 2500.0 : 2500.0 / 64.0;
        if (spec == 0) {
            EXPECT_NEAR(r.running.front(), v[11].real() * factor, 1e-15);
            EXPECT_NEAR(r.running.back(), r.integral, 1e-15);
        } else {
            EXPECT_NEAR(r.running.front(), r.integral, 1e-12);
            EXPECT_NEAR(r.running.back(), v[39].real() * factor, 1e-12);
        }
    }
}

TEST(Measurements, MaxMinAndTheirRanges) {
    MeasuredTrace t;
    t.y = {3, -1, 7, 2, -5, 4};
    t.axis.x = grid(6, [](long long k) { return static_cast<double>(k); });
    EXPECT_EQ(MaxMin(t, 1, 4, true), 7.0);
    EXPECT_EQ(MaxMin(t, 6, 3, false), -5.0);
    EXPECT_EQ(messageOf([&] { MaxMin(t, 2, 2, true); }), "Normalize: invalid range");
    EXPECT_EQ(messageOf([&] { Integrals(t, 2, 2); }), "Integrals: invalid range");
}

// The trace is the first trace of what the view shows, in its displayed
// component; the plane is the displayed 2-D slice.
TEST(Measurements, TraceAndPlaneComeFromTheView) {
    RecordingHost host;
    auto record = ramp({3, 4});
    {
        auto view = makeView(ViewKind::OneD, host, record);
        view->setSlice({1}, {2, 0});
        const MeasuredTrace t = measuredTrace(*view);
        EXPECT_EQ(t.y, (std::vector<double>{8, 9, 10, 11}));
        EXPECT_EQ(t.axis.x, view->xax());
        EXPECT_EQ(viewUnit(*view), view->getAxType());
        EXPECT_THROW(measuredPlane(*view), SpectrumException);
    }
    {
        auto view = makeView(ViewKind::Stack, host, record);
        EXPECT_EQ(measuredTrace(*view).y, (std::vector<double>{0, 1, 2, 3}));
        const MeasuredPlane p = measuredPlane(*view);
        EXPECT_EQ(p.rows, 3u);
        EXPECT_EQ(p.columns, 4u);
        EXPECT_EQ(p.values[5], 5.0);
        EXPECT_EQ(p.yAxis.x, view->xax(-2));
    }
    auto complexRecord = oneD({{1, -2}, {3, 4}}, 1);
    auto view = makeView(ViewKind::OneD, host, complexRecord);
    view->setPlotType(1);
    EXPECT_EQ(measuredTrace(*view).y, (std::vector<double>{-2, 4}));
    view->setPlotType(3);
    EXPECT_EQ(measuredTrace(*view).y, (std::vector<double>{std::sqrt(5.0), 5.0}));
    view->setAxType(3);
    EXPECT_EQ(viewUnit(*view), 3);
    // ppm is offered only with both frequencies.
    EXPECT_EQ(measuredTrace(*view).axis.units().size(), 4u);
    MeasuredAxis noFreq;
    noFreq.spec = 1;
    EXPECT_EQ(noFreq.units().size(), 3u);
}

TEST(Measurements, IntegralsPreviewScalesTheRunningSumsToTheData) {
    RecordingHost host;
    auto view = makeView(ViewKind::OneD, host, oneD({{1, 0}, {-8, 0}, {2, 0}, {4, 0}}, 1));
    const std::vector<double> x = view->xax();
    integralsPreview(*view, {{x[0], x[1]}, {}, {x[2], x[3]}}, {{1.0, -2.0}, {}, {0.5, 0.25}}, 8.0);
    std::vector<const SceneLine*> extra;
    for (const SceneLine& l : view->scene().lines)
        if (l.role == LineRole::Extra) extra.push_back(&l);
    ASSERT_EQ(extra.size(), 2u);  // the empty entry is skipped
    EXPECT_EQ(*extra[0]->y, (std::vector<double>{4.0, -8.0}));  // scale 2 → × 8/2
    EXPECT_EQ(*extra[1]->y, (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(extra[0]->color, *parseColor("g"));
    // All sums zero: drawn as they are.
    integralsPreview(*view, {{x[0], x[1]}}, {{0.0, 0.0}}, 8.0);
    std::size_t n = 0;
    for (const SceneLine& l : view->scene().lines)
        if (l.role == LineRole::Extra) {
            ++n;
            EXPECT_EQ(*l.y, (std::vector<double>{0.0, 0.0}));
        }
    EXPECT_EQ(n, 1u);
}

}  // namespace
}  // namespace tarvik
