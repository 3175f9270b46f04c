/*
 * Tests the non-uniform sampling reconstructions FFM, CLEAN and IST, both as per-trace functions
 * in the nus namespace and as Spectrum methods that run them over a whole record. Helpers build
 * synthetic records of decaying complex exponentials whose chosen axis is zero except at a fixed
 * irregular schedule. A plain reference path reorders, moves the axis last, runs each trace, moves
 * it back, undoes the centring shift and inverse transforms; the Spectrum methods must match it
 * bit for bit, pooled or serial. Further tests cover stop requests, progress counts, undo and
 * redo, history text and argument errors, checking that a failed or stopped run leaves data,
 * history and undo list as they were.
 */
#include "core/exceptions.h"
#include "core/fft.h"
#include "core/nus.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <stop_token>
#include <thread>

using namespace tarvik;

namespace {

constexpr double kPi = 3.141592653589793;

// Two on-grid lines with some decay: a sparse spectrum.
std::vector<cplx> twoLines(std::size_t n, double decay = 0.0) {
    // Tones at bins +5 and -13 of n lie on the transform grid, so with no decay the spectrum holds
    // exactly two nonzero bins.
    std::vector<cplx> f(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double t = static_cast<double>(j);
        f[j] = 3.0 * std::exp(cplx(-decay * t, 2.0 * kPi * 5.0 * t / static_cast<double>(n))) +
               1.5 * std::exp(cplx(-decay * t, -2.0 * kPi * 13.0 * t / static_cast<double>(n)));
    }
    return f;
}

// A fixed, irregular schedule with about half of the points (always 0).
std::vector<long long> schedule(std::size_t n) {
    std::vector<long long> pos;
    // A fixed seed and a linear congruential step give the same schedule on every call with the
    // same n; bit 16 of the state picks each point, and point 0 is always kept.
    unsigned state = 12345;
    for (std::size_t j = 0; j < n; ++j) {
        state = state * 1103515245u + 12345u;
        if (j == 0 || ((state >> 16) & 1u)) pos.push_back(static_cast<long long>(j));
    }
    return pos;
}

// A 2-D record whose axis 0 is sampled at `pos` only (other points zero).
Spectrum nusRecord(std::size_t n, std::size_t m, const std::vector<long long>& pos, bool hyper = false) {
    NDArray a(Shape{n, m}), b(Shape{n, m});
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < m; ++c) {
            // Row r is the index along axis 0; rows missing from pos stay zero in both components.
            const bool sampled = std::find(pos.begin(), pos.end(), static_cast<long long>(r)) != pos.end();
            if (!sampled) continue;
            const double t = static_cast<double>(r);
            const double amp = 1.0 + 0.1 * static_cast<double>(c);
            // Component a has one tone per column, at 3 to 7 bins and repeating every five
            // columns, with amplitude growing by 0.1 per column; b has a single tone at -2 bins
            // that decays faster.
            a.mutableData()[r * m + c] = amp * std::exp(cplx(-0.02 * t, 2.0 * kPi * (3.0 + static_cast<double>(c % 5)) * t / static_cast<double>(n)));
            b.mutableData()[r * m + c] = amp * std::exp(cplx(-0.03 * t, -2.0 * kPi * 2.0 * t / static_cast<double>(n)));
        }
    // The hypercomplex form pairs a and b under masks 0 and 1; frequencies and widths are the same
    // in both forms.
    if (hyper) return Spectrum(HComplexData({a, b}, {0, 1}), {1e8, 4e8}, {2000.0, 10000.0});
    return Spectrum(a, {1e8, 4e8}, {2000.0, 10000.0});
}

Value posValue(const std::vector<long long>& pos) { return Value(Value::intArray(pos)); }

// Centred spectrum of a time-domain line.
std::vector<cplx> centredSpectrum(std::vector<cplx> x) {
    fft::transformLine(x, false);
    std::vector<cplx> out(x.size());
    // Moves bin k to (k + n/2) mod n so the zero frequency sits in the middle: for n = 16, bin 0
    // lands at 8.
    for (std::size_t k = 0; k < x.size(); ++k) out[(k + x.size() / 2) % x.size()] = x[k];
    return out;
}

std::vector<cplx> column(const NDArray& a, std::size_t c) {
    std::vector<cplx> out;
    const std::size_t n = a.shape()[0], m = a.shape()[1];
    for (std::size_t r = 0; r < n; ++r) out.push_back(a[r * m + c]);
    return out;
}

// Returns the message of the SpectrumException thrown by f, or a marker string when none is
// thrown, so a missing or wrong error shows up as a string mismatch; other exception types pass
// through.
std::string spectrumError(const std::function<void()>& f) {
    try {
        f();
    } catch (const SpectrumException& e) {
        return e.what();
    }
    return "<no SpectrumException>";
}

using NusOp = std::function<void(Spectrum&, const Value&, const Spectrum::NusRun&)>;

const std::vector<std::pair<std::string, NusOp>>& nusOps() {
    // Each entry runs one method on axis 0 with position type 0 and fixed settings, so tests can
    // loop over all three alike.
    static const std::vector<std::pair<std::string, NusOp>> ops = {
        {"ffm", [](Spectrum& s, const Value& p, const Spectrum::NusRun& r) { s.ffm(p, 0, 0, r); }},
        {"clean", [](Spectrum& s, const Value& p, const Spectrum::NusRun& r) { s.clean(p, 0, 0, 0.2, 2.0, 200, r); }},
        {"ist", [](Spectrum& s, const Value& p, const Spectrum::NusRun& r) { s.ist(p, 0, 0, 0.9, 50, 0.02, r); }},
    };
    return ops;
}

}  // namespace

TEST(Nus, MissingPoints) {
    // The two expected lists differ only in whether each missing index appears once or twice, as
    // set by the last flag.
    EXPECT_EQ(nus::missingPoints({0, 1, 4, 5}, 1, 8, true), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(nus::missingPoints({0, 1, 4, 5}, 1, 8, false), (std::vector<std::size_t>{1, 1, 3, 3}));
    // Positions 9 and -2 fall outside 0..5 and are ignored; of the rest, 0, 1, 4 and 5 are
    // present, which leaves 2 and 3.
    EXPECT_EQ(nus::missingPoints({0, 1, 4, 5, 9, -2}, 0, 6, true), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(nus::missingPoints({0, 1, 4, 5}, 2, 6, true), (std::vector<std::size_t>{2, 3}));
}

TEST(Nus, FfmGradientMatchesTheTarget) {
    const std::vector<cplx> f = twoLines(32, 0.05);
    const std::vector<std::size_t> missing = {3, 7, 8, 20, 31};
    std::vector<double> x = {0.3, -0.2, 1.1, 0.0, 0.7, -0.4, 0.25, 0.9, -1.3, 0.05};
    std::vector<double> grad(x.size());
    // x holds two numbers for each of the five missing points; the call fills grad, and the calls
    // below pass an empty gradient to get the value alone for central differences.
    nus::ent_ffm(x, grad, f, missing);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double h = 1e-6;
        std::vector<double> up = x, down = x;
        up[i] += h;
        down[i] -= h;
        const double numeric = (nus::ent_ffm(up, {}, f, missing) - nus::ent_ffm(down, {}, f, missing)) / (2 * h);
        // The tolerance is 1e-6 absolute for slopes below 1 in size and relative above that.
        EXPECT_NEAR(grad[i], numeric, 1e-6 * std::max(1.0, std::fabs(numeric))) << i;
    }
}

TEST(Nus, FfmReconstructsASparseSignal) {
    // Two on-grid lines sampled at about half of 64 points: the spectrum with
    // the smallest sum of moduli is the true one, so the missing points come
    // back to the accuracy the minimiser stops at.
    const std::size_t n = 64;
    const std::vector<cplx> truth = twoLines(n);
    const std::vector<long long> pos = schedule(n);
    std::vector<cplx> sampled(n, 0.0);
    for (long long p : pos) sampled[static_cast<std::size_t>(p)] = truth[static_cast<std::size_t>(p)];
    Spectrum s(NDArray::vector(sampled), {1e8}, {1000.0});
    s.ffm(posValue(pos), 0, 0);
    double err = 0.0, norm = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        err = std::max(err, std::abs(s.data.data[0][j] - truth[j]));
        norm = std::max(norm, std::abs(truth[j]));
    }
    // the minimiser stops at a relative change of 2.2e-9 in the target, which
    // leaves the points within about 1e-8; 1e-6 keeps a margin
    EXPECT_LT(err / norm, 1e-6);
    // the measured points stay as they were
    for (long long p : pos) EXPECT_NEAR(std::abs(s.data.data[0][static_cast<std::size_t>(p)] - truth[static_cast<std::size_t>(p)]), 0.0, 1e-12);
}

TEST(Nus, FfmOfASilentTraceIsZero) {
    const std::vector<long long> pos = {0, 2, 3, 6};
    Spectrum s = nusRecord(8, 3, pos);
    // Column 1 is zeroed in every row, so its trace is silent; FFM must give exact zeros there and
    // the whole record must stay finite.
    for (std::size_t r = 0; r < 8; ++r) s.data.data[0].mutableData()[r * 3 + 1] = 0.0;
    s.ffm(posValue(pos), 0, 0);
    for (std::size_t r = 0; r < 8; ++r) EXPECT_EQ(s.data.data[0][r * 3 + 1], cplx(0.0, 0.0));
    EXPECT_TRUE(s.data.data[0].allFinite());
}

TEST(Nus, CleanWithoutMissingPointsOrPassesKeepsTheRealSpectrum) {
    const std::size_t n = 16;
    const std::vector<long long> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<long long> some = {0, 1, 3, 6, 7, 12};
    // The first run has no missing points and the second allows no passes; each column is compared
    // after centring against the real part of the input spectrum, to 1e-12.
    for (const auto& [pos, maxIter] : {std::pair{all, 500LL}, std::pair{some, 0LL}}) {
        Spectrum s = nusRecord(n, 2, some);
        const NDArray before = s.data.data[0];
        s.clean(posValue(pos), 0, 0, 0.2, 2.0, maxIter);
        for (std::size_t c = 0; c < 2; ++c) {
            const std::vector<cplx> want = centredSpectrum(column(before, c));
            const std::vector<cplx> got = centredSpectrum(column(s.data.data[0], c));
            for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(got[k] - cplx(want[k].real(), 0.0)), 0.0, 1e-12);
        }
    }
}

TEST(Nus, IstZeroPassesAndTheResidualLimit) {
    const std::size_t n = 16;
    const std::vector<long long> pos = {0, 1, 3, 6, 7, 12};
    // maxIter 0: the real spectrum of the trace with its first point halved
    Spectrum s = nusRecord(n, 2, pos);
    const NDArray before = s.data.data[0];
    s.ist(posValue(pos), 0, 0, 0.9, 0, 0.02);
    for (std::size_t c = 0; c < 2; ++c) {
        std::vector<cplx> d = column(before, c);
        d[0] *= 0.5;
        const std::vector<cplx> want = centredSpectrum(d);
        const std::vector<cplx> got = centredSpectrum(column(s.data.data[0], c));
        for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(got[k] - cplx(want[k].real(), 0.0)), 0.0, 1e-12);
    }
    // a trace far below the largest one stops at the first pass, the large
    // one is processed
    Spectrum t = nusRecord(n, 2, pos);
    NDArray& d = t.data.data[0];
    // Scaled by 1e-6, column 1 lies far below column 0; with residual 0.02 it must come back to
    // 1e-15 as just the real spectrum of its halved trace.
    for (std::size_t r = 0; r < n; ++r) d.mutableData()[r * 2 + 1] *= 1e-6;
    const NDArray tb = d;
    t.ist(posValue(pos), 0, 0, 0.5, 20, 0.02);
    std::vector<cplx> small = column(tb, 1);
    small[0] *= 0.5;
    const std::vector<cplx> want = centredSpectrum(small);
    const std::vector<cplx> got = centredSpectrum(column(t.data.data[0], 1));
    for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(got[k] - cplx(want[k].real(), 0.0)), 0.0, 1e-15);
    std::vector<cplx> big = column(tb, 0);
    big[0] *= 0.5;
    const std::vector<cplx> bigBefore = centredSpectrum(big);
    const std::vector<cplx> bigAfter = centredSpectrum(column(t.data.data[0], 0));
    double change = 0.0;
    for (std::size_t k = 0; k < n; ++k) change = std::max(change, std::abs(bigAfter[k] - cplx(bigBefore[k].real(), 0.0)));
    // A change above 1e-3 shows that column 0 went through further passes.
    EXPECT_GT(change, 1e-3);
}

TEST(Nus, PooledEqualsSerialBitForBit) {
    const std::vector<long long> pos = schedule(32);
    for (const auto& [name, op] : nusOps()) {
        Spectrum pooled = nusRecord(32, 12, pos, true);
        Spectrum serial = pooled;
        std::size_t reported = 0;
        // The progress callback keeps the last done count; with 12 columns the final report must
        // be 12.
        op(pooled, posValue(pos), {.stop = {}, .progress = [&](std::size_t done, std::size_t) { reported = done; }, .serial = false});
        op(serial, posValue(pos), {.stop = {}, .progress = {}, .serial = true});
        EXPECT_TRUE(pooled.data == serial.data) << name;
        EXPECT_EQ(reported, 12u) << name;
        // After the run only the mask-0 component remains.
        EXPECT_EQ(pooled.data.hyper, (std::vector<int>{0})) << name;
    }
}

namespace {

// A record of any shape whose `axis` is sampled at `pos` only.
Spectrum sampledRecord(const Shape& shape, std::size_t axis, const std::vector<long long>& pos, bool hyper) {
    const fft::AxisLayout l = fft::layoutOf(shape, axis);
    std::vector<NDArray> comps;
    for (int c = 0; c < (hyper ? 2 : 1); ++c) {
        NDArray a(shape);
        for (std::size_t i = 0; i < a.size(); ++i) {
            // l.inner is the stride of the axis and l.n its length, so r is the element's index
            // along the axis; the frequency mixes inner and outer indices so that neighbouring
            // traces differ.
            const std::size_t r = (i / l.inner) % l.n;
            if (std::find(pos.begin(), pos.end(), static_cast<long long>(r)) == pos.end()) continue;
            const double t = static_cast<double>(r),
                         f = 2.0 + static_cast<double>((i % l.inner + i / (l.n * l.inner)) % 5 + c);
            a.mutableData()[i] = (1.0 + 0.05 * static_cast<double>(i % 11)) *
                                 std::exp(cplx(-0.03 * t, 2.0 * kPi * f * t / static_cast<double>(l.n)));
        }
        comps.push_back(a);
    }
    const std::vector<double> freq(shape.size(), 1e8), sw(shape.size(), 1000.0);
    // The second component's mask sets the bit for this axis, 1 << axis.
    if (hyper) return Spectrum(HComplexData(comps, {0, 1 << axis}), freq, sw);
    return Spectrum(comps[0], freq, sw);
}

// A reconstruction as plainly written out: the working traces (complex
// reorder along the axis, mask-0 component, axis moved last) one by one
// through the per-trace function, put back, rotated and inverse transformed
// along the whole axis.
using PerTrace = std::function<std::vector<cplx>(std::span<const cplx>)>;
NDArray plainReconstruction(const Spectrum& s, std::size_t axis,
                            const std::function<PerTrace(const NDArray& traces)>& make) {
    HComplexData d = s.data;
    d.icomplexReorder(static_cast<long long>(axis));
    const std::size_t last = s.ndim() - 1;
    const NDArray moved = d.getHyperData(0).moveaxis(axis, last);
    // count is the number of traces: all elements divided by the trace length.
    const std::size_t n = moved.shape().back(), count = moved.size() / n;
    const NDArray traces = moved.reshape(Shape{count, n});
    // make sees all traces before any is processed, so a method can derive one value from all of
    // them, as the IST case does with its maximum.
    const PerTrace f = make(traces);
    NDArray out(Shape{count, n});
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<cplx> r = f(std::span<const cplx>(traces.data() + i * n, n));
        std::copy(r.begin(), r.end(), out.mutableData() + i * n);
    }
    // Moves the axis back, undoes the centring shift, inverse transforms along the whole axis and
    // returns component 0.
    return HComplexData(out.reshape(moved.shape()).moveaxis(last, axis)).ifftshift(axis).ifft(axis).data[0];
}

}  // namespace

// Workers take blocks of neighbouring traces, read them in place and
// transform their spectra back to time block by block; the result must be
// bit for bit the plain trace-by-trace one with one transform of the whole
// axis: odd lengths, one trace, the last axis, a middle axis with blocks
// across rows, hypercomplex data, few traces for two workers, and partial
// last blocks of both widths.
TEST(Nus, BlocksOfTracesGiveThePlainResult) {
    struct Case {
        Shape shape;
        std::size_t axis;
        bool hyper;
    };
    const std::vector<Case> cases = {
        {{32, 12}, 0, true},   {{7, 5, 9}, 1, false},   {{5, 33}, 1, false},     {{33, 1}, 0, false},
        {{40}, 0, false},      {{64, 30}, 0, true},     {{3, 100, 7}, 1, false}, {{24, 130}, 0, true},
        {{16, 601}, 0, false}, {{3, 20, 70}, 1, false}, {{2, 9}, 0, false},
    };
    for (const Case& c : cases) {
        const std::size_t n = c.shape[c.axis];
        const std::vector<long long> pos = schedule(n);
        const std::string what = "shape " + std::to_string(c.shape.size()) + "-d, axis " + std::to_string(c.axis) +
                                 ", n " + std::to_string(n) + (c.hyper ? ", hypercomplex" : "");
        const Spectrum base = sampledRecord(c.shape, c.axis, pos, c.hyper);

        // IST uses position type 0 with the last flag false and CLEAN type 1 with it true,
        // matching the Spectrum calls in the loop below.
        const auto istMissing = nus::missingPoints(pos, 0, n, false);
        const NDArray istWant = plainReconstruction(base, c.axis, [&](const NDArray& traces) -> PerTrace {
            // ndMax is the largest maxRealSpectrum over all traces, the one value every trace's
            // IST call shares.
            double ndMax = 0.0;
            for (std::size_t i = 0; i < traces.size() / n; ++i)
                ndMax = std::max(ndMax, nus::maxRealSpectrum(std::span<const cplx>(traces.data() + i * n, n)));
            return [&, ndMax](std::span<const cplx> t) { return nus::ist(t, istMissing, 0.9, 30, 0.02, ndMax); };
        });
        const auto cleanMissing = nus::missingPoints(pos, 1, n, true);
        // The point spread is built once from the missing points and shared by every trace.
        const std::vector<cplx> psf = nus::pointSpread(cleanMissing, n);
        const NDArray cleanWant = plainReconstruction(base, c.axis, [&](const NDArray&) -> PerTrace {
            return [&](std::span<const cplx> t) { return nus::clean(t, psf, 0.2, 2.0, 60); };
        });
        for (bool serial : {false, true}) {
            Spectrum a = base, b = base;
            a.ist(posValue(pos), 0, static_cast<long long>(c.axis), 0.9, 30, 0.02,
                  {.stop = {}, .progress = {}, .serial = serial});
            b.clean(posValue(pos), 1, static_cast<long long>(c.axis), 0.2, 2.0, 60,
                    {.stop = {}, .progress = {}, .serial = serial});
            // Both checks are exact equality rather than a tolerance, for pooled and serial runs
            // alike.
            EXPECT_TRUE(a.data == HComplexData(istWant)) << "ist, " << what << (serial ? ", serial" : ", pooled");
            EXPECT_TRUE(b.data == HComplexData(cleanWant)) << "clean, " << what << (serial ? ", serial" : ", pooled");
        }
    }
    // FFM through the same frame, on a small plane
    const std::vector<long long> pos = schedule(16);
    const Spectrum base = sampledRecord({16, 5}, 0, pos, true);
    const auto missing = nus::missingPoints(pos, 0, 16, true);
    const NDArray want = plainReconstruction(base, 0, [&](const NDArray&) -> PerTrace {
        return [&](std::span<const cplx> t) { return nus::ffm(t, missing); };
    });
    Spectrum f = base;
    f.ffm(posValue(pos), 0, 0);
    EXPECT_TRUE(f.data == HComplexData(want));
}

// A run that would not end by itself ends at a stop request during the
// parallel part, with the record as it was.
TEST(Nus, StopEndsARunningReconstruction) {
    const std::vector<long long> pos = schedule(64);
    Spectrum s = sampledRecord({64, 40}, 0, pos, false);
    s.history = {"loaded"};
    const Spectrum before = s;
    std::stop_source stop;
    std::atomic<bool> started{false};
    // The stopper waits until the run has begun and then a further 20 ms, so the request comes
    // while passes are under way rather than before the call.
    std::jthread stopper([&] {
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    // no residual limit and endless passes: only the stop ends it
    EXPECT_EQ(spectrumError([&] {
                  started = true;
                  s.ist(posValue(pos), 0, 0, 0.9, std::numeric_limits<long long>::max(), 0.0,
                        {.stop = stop.get_token(), .progress = {}, .serial = false});
              }),
              "Reconstruction was stopped");
    EXPECT_TRUE(s.data == before.data);
    EXPECT_EQ(s.history, before.history);
}

TEST(Nus, UndoRedoRestoreDataComponentsAndFlags) {
    const std::vector<long long> pos = schedule(16);
    for (const auto& [name, op] : nusOps()) {
        Spectrum s = nusRecord(16, 4, pos, true);
        // Setting spec[1] lets the test check that each method keeps this flag and that undo
        // restores it.
        s.spec[1] = 1;
        s.history = {"loaded"};
        const Spectrum before = s;
        op(s, posValue(pos), {});
        const Spectrum after = s;
        EXPECT_EQ(s.spec, before.spec) << name;
        // undo returns a message that starts with "Undo: ".
        EXPECT_EQ(s.undo().rfind("Undo: ", 0), 0u);
        EXPECT_TRUE(s.data == before.data) << name;
        // Undo brings back both components, masks 0 and 1.
        EXPECT_EQ(s.data.hyper, (std::vector<int>{0, 1})) << name;
        EXPECT_EQ(s.spec, before.spec);
        EXPECT_EQ(s.history, before.history);
        s.redo();
        EXPECT_TRUE(s.data == after.data) << name;
        // Redo adds its own history line instead of the method's line.
        EXPECT_EQ(s.history.back(), "Data was restored to a previous state ");
        s.undo();
        EXPECT_TRUE(s.data == before.data) << name;
        EXPECT_EQ(s.data.hyper, (std::vector<int>{0, 1}));
    }
}

TEST(Nus, HistoryLines) {
    const std::vector<long long> pos = {0, 1, 4, 5};
    Spectrum a = nusRecord(8, 2, pos);
    // Dimension -2 on a 2-D record counts from the end to axis 0, reported as dimension 1; an
    // integer array prints its positions space-separated, while the list below prints them with
    // commas.
    a.ffm(posValue(pos), 1, -2);
    EXPECT_EQ(a.history.back(), "Fast Forward Maximum Entropy reconstruction of dimension 1 at positions [0 1 4 5]");
    Spectrum b = nusRecord(8, 2, pos);
    b.clean(list(0, 1, 4, 5), 0, 0, 0.2, 2.0, 2000);
    EXPECT_EQ(b.history.back(),
              "CLEAN reconstruction (gamma = 0.2 , threshold = 2.0 , maxIter = 2000) of dimension 1 at positions [0, 1, 4, 5]");
    Spectrum c = nusRecord(8, 2, pos);
    c.ist(posValue(pos), 2, 0, 0.9, 100, 0.02);
    EXPECT_EQ(c.history.back(),
              "IST reconstruction (threshold = 0.9 , maxIter = 100 , tracelimit = 2.0) of dimension 1 at positions [0 1 4 5]");
}

TEST(Nus, StopLeavesTheRecordUnchanged) {
    const std::vector<long long> pos = schedule(32);
    for (const auto& [name, op] : nusOps())
        for (bool serial : {false, true}) {
            Spectrum s = nusRecord(32, 8, pos, true);
            s.history = {"loaded"};
            const Spectrum before = s;
            // stopped before the start
            std::stop_source early;
            // A token stopped before the call must end the run before anything changes.
            early.request_stop();
            EXPECT_EQ(spectrumError([&] { op(s, posValue(pos), {.stop = early.get_token(), .progress = {}, .serial = serial}); }),
                      "Reconstruction was stopped");
            // stopped from the progress report after the first trace
            std::stop_source late;
            EXPECT_EQ(spectrumError([&] {
                          op(s, posValue(pos),
                             {.stop = late.get_token(), .progress = [&](std::size_t, std::size_t) { late.request_stop(); }, .serial = serial});
                      }),
                      "Reconstruction was stopped");
            EXPECT_TRUE(s.data == before.data) << name;
            EXPECT_EQ(s.history, before.history);
            // A stopped run leaves no undo entry.
            EXPECT_TRUE(s.undoList.empty());
        }
}

TEST(Nus, BadArgumentsRaiseFirst) {
    struct Case {
        std::function<void(Spectrum&)> op;
        std::string message;
    };
    // Positions all outside 0..7 count as none, like an empty list; a fractional number and a
    // string fail with different messages; position type 3 is unknown; NaN gamma, negative maxIter
    // and infinite residual are refused.
    const std::vector<Case> cases = {
        {[](Spectrum& s) { s.ffm(posValue({}), 0, 0); }, "FFM: no sampled position lies within dimension 1"},
        {[](Spectrum& s) { s.ffm(posValue({8, 9, -1}), 0, 0); }, "FFM: no sampled position lies within dimension 1"},
        {[](Spectrum& s) { s.ffm(Value(3.5), 0, 0); }, "FFM: 'Positions' must be whole numbers"},
        {[](Spectrum& s) { s.ffm(Value("abc"), 0, 0); }, "FFM: 'Positions' is not a list or array"},
        {[](Spectrum& s) { s.clean(posValue({0, 2}), 3, 0, 0.2, 2.0, 10); }, "CLEAN: unknown type of positions"},
        {[](Spectrum& s) { s.clean(posValue({0, 2}), 0, 0, NAN, 2.0, 10); }, "CLEAN: 'Gamma' input is not valid"},
        {[](Spectrum& s) { s.clean(posValue({0, 2}), 0, 0, 0.2, 2.0, -1); }, "CLEAN: 'Max. iterations' cannot be negative"},
        {[](Spectrum& s) { s.ist(posValue({}), 0, 0, 0.9, 10, 0.02); }, "IST: no sampled position lies within dimension 1"},
        {[](Spectrum& s) { s.ist(posValue({0, 2}), 0, 0, 0.9, 10, INFINITY); }, "IST: 'Residual' input is not valid"},
    };
    for (const auto& c : cases) {
        Spectrum s = nusRecord(8, 2, {0, 2});
        const Spectrum before = s;
        // Each error must leave data, history and undo list untouched, so the checks run before
        // any change.
        EXPECT_EQ(spectrumError([&] { c.op(s); }), c.message);
        EXPECT_TRUE(s.data == before.data);
        EXPECT_TRUE(s.history.empty());
        EXPECT_TRUE(s.undoList.empty());
    }
    Spectrum nan = nusRecord(8, 2, {0, 2});
    // One NaN anywhere in the data is refused with its own message.
    nan.data.data[0].mutableData()[0] = cplx(NAN, 0.0);
    EXPECT_EQ(spectrumError([&] { nan.ffm(posValue({0, 2}), 0, 0); }), "The data holds values that are not finite");
}
