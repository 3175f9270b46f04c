// Drawing a trace of a million points: a replot through our plot surface
// against a bare QCustomPlot graph of the same points (the floor), and one
// wheel-zoom step on it (the view's rule, then the replot), which has to fit
// in a frame at 60 Hz. Runs offscreen.
#include "gui/plotSurface.h"
#include "view/viewFactory.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace tarvik;

// A million points against a surface 1200 pixels wide, so each pixel column covers over 800
// points.
constexpr std::size_t kPoints = 1'000'000;
constexpr int kWidth = 1200, kHeight = 700;

// Built once on the first call and shared by every benchmark here, so generating the trace stays
// outside all timed loops.
std::shared_ptr<Spectrum> bigSpectrum() {
    static std::shared_ptr<Spectrum> s = [] {
        std::vector<cplx> v(kPoints);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 0.01);
        for (std::size_t k = 0; k < kPoints; ++k) {
            // x runs from 0 to just under 1, so a line centre c sits near index c × 1,000,000; the
            // line at 0.35 peaks near index 350,000.
            const double x = static_cast<double>(k) / kPoints;
            double y = noise(rng);
            // Each term is a Lorentzian of height 1 with half width 0.002 (2000 points): at x = c
            // it adds 1, at x = c ± 0.002 it adds 0.5; the lines at 0.6 and 0.61 overlap.
            for (double c : {0.2, 0.35, 0.6, 0.61, 0.8}) y += 1.0 / (1.0 + std::pow((x - c) / 0.002, 2));
            // Only the real part carries the lines; the bare floor copies just real().
            v[k] = cplx(y, 0.0);
        }
        Spectrum::Options o;
        // spec 1 marks the single axis as frequency domain, like the freq record of the pipeline
        // benchmark.
        o.spec = std::vector<int>{1};
        auto sp = std::make_shared<Spectrum>(NDArray::vector(v), std::vector<double>{400e6}, std::vector<double>{100e3}, o);
        sp->name = "bench";
        return sp;
    }();
    return s;
}

// Ignores macros and forwards redraw to the surface only when one is attached.
struct SurfaceHost : ViewHost {
    PlotSurface* surface = nullptr;
    void addMacro(const MacroStep&) override {}
    void redraw() override {
        if (surface) surface->updateScene();
    }
};

// Floor: a plain QCustomPlot of the same points and size, with no view in between.
void BM_BareReplot(benchmark::State& state) {
    QCustomPlot plot;
    plot.resize(kWidth, kHeight);
    plot.show();
    auto s = bigSpectrum();
    const auto& x = s->xaxArray[0];
    const NDArray& d = s->getHyperData(0);
    // QVector takes int indices; one million fits.
    QVector<double> keys(static_cast<int>(kPoints)), values(static_cast<int>(kPoints));
    for (std::size_t k = 0; k < kPoints; ++k) {
        keys[static_cast<int>(k)] = x[k] * 1e-3;
        values[static_cast<int>(k)] = d[k].real();
    }
    plot.addGraph()->setData(keys, values, true);
    plot.xAxis->setRange(keys.front(), keys.back());
    plot.xAxis->setRangeReversed(true);
    plot.yAxis->setRange(-0.1, 1.1);
    // The first replot happens before the loop, so one-time set-up of the graph is left out of the
    // timing.
    plot.replot(QCustomPlot::rpImmediateRefresh);
    for (auto _ : state) plot.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_BareReplot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SurfaceReplot(benchmark::State& state) {
    SurfaceHost host;
    PlotSurface surface;
    surface.setImmediateReplot(true);
    surface.resize(kWidth, kHeight);
    surface.show();
    host.surface = &surface;
    // The view reads the same shared spectrum, so both benchmarks draw identical points.
    auto view = makeView(ViewKind::OneD, host, bigSpectrum());
    surface.setView(view.get());
    for (auto _ : state) surface.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_SurfaceReplot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WheelZoomStep(benchmark::State& state) {
    SurfaceHost host;
    PlotSurface surface;
    surface.setImmediateReplot(true);
    surface.resize(kWidth, kHeight);
    surface.show();
    host.surface = &surface;
    auto view = makeView(ViewKind::OneD, host, bigSpectrum());
    surface.setView(view.get());
    // The event is made once at the widget centre; only its step changes per iteration.
    MouseEvent e = view->eventAt(kWidth / 2.0, kHeight / 2.0);
    double sign = 1.0;
    for (auto _ : state) {
        e.step = sign;  // in and out again, so the range stays put
        sign = -sign;
        view->scroll(e);
    }
}
BENCHMARK(BM_WheelZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// A wheel-zoom step on a contour view of a 1024 × 1024 plane of peaks (20
// levels of each sign): the view's rule, then the replot of the cached
// contour lines. Has to fit in a frame at 60 Hz.
std::shared_ptr<Spectrum> contourPlane() {
    static std::shared_ptr<Spectrum> s = [] {
        constexpr std::size_t n = 1024;
        NDArray a(Shape{n, n});
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0.0, 0.002);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        cplx* z = a.mutableData();
        for (std::size_t i = 0; i < n * n; ++i) z[i] = noise(rng);
        // 60 Gaussian peaks at random centres, widths 2 to 6 points, about 30 % negative,
        // magnitudes 0.1 to 1.1.
        for (int p = 0; p < 60; ++p) {
            const double r0 = u(rng) * n, c0 = u(rng) * n, w = 2.0 + 4.0 * u(rng);
            const double amp = (u(rng) < 0.3 ? -1.0 : 1.0) * (0.1 + u(rng));
            for (std::size_t r = 0; r < n; ++r) {
                // Rows further than 6 widths from the centre are skipped: there the factor is
                // below exp(-36), so the cut changes nothing visible.
                if (std::abs(r - r0) > 6 * w) continue;
                for (std::size_t c = 0; c < n; ++c)
                    if (std::abs(c - c0) <= 6 * w)
                        z[r * n + c] += amp * std::exp(-((r - r0) * (r - r0) + (c - c0) * (c - c0)) / (w * w));
            }
        }
        Spectrum::Options o;
        o.spec = std::vector<int>{1, 1};
        auto sp = std::make_shared<Spectrum>(a, std::vector<double>{500e6, 500e6}, std::vector<double>{5000.0, 5000.0}, o);
        sp->name = "plane";
        return sp;
    }();
    return s;
}

void BM_ContourWheelZoomStep(benchmark::State& state) {
    SurfaceHost host;
    PlotSurface surface;
    surface.setImmediateReplot(true);
    surface.resize(kWidth, kHeight);
    surface.show();
    host.surface = &surface;
    auto view = makeView(ViewKind::Contour, host, contourPlane());
    surface.setView(view.get());
    // The first replot is done outside the timing, so the loop measures only later replots.
    surface.replot(QCustomPlot::rpImmediateRefresh);
    // The centre of the main plot rect, not of the widget, so the zoom lands inside the plotted
    // area past the axis margins.
    const QRect r = surface.mainRect()->rect();
    MouseEvent e = view->eventAt(r.center().x(), r.center().y());
    double sign = 1.0;
    for (auto _ : state) {
        e.step = sign;
        sign = -sign;
        view->scroll(e);
    }
}
BENCHMARK(BM_ContourWheelZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless the caller already chose a platform, so the benchmarks run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication must exist before any widget is made inside the benchmarks.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
