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

constexpr std::size_t kPoints = 1'000'000;
constexpr int kWidth = 1200, kHeight = 700;

std::shared_ptr<Spectrum> bigSpectrum() {
    static std::shared_ptr<Spectrum> s = [] {
        std::vector<cplx> v(kPoints);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 0.01);
        for (std::size_t k = 0; k < kPoints; ++k) {
            const double x = static_cast<double>(k) / kPoints;
            double y = noise(rng);
            for (double c : {0.2, 0.35, 0.6, 0.61, 0.8}) y += 1.0 / (1.0 + std::pow((x - c) / 0.002, 2));
            v[k] = cplx(y, 0.0);
        }
        Spectrum::Options o;
        o.spec = std::vector<int>{1};
        auto sp = std::make_shared<Spectrum>(NDArray::vector(v), std::vector<double>{400e6}, std::vector<double>{100e3}, o);
        sp->name = "bench";
        return sp;
    }();
    return s;
}

struct SurfaceHost : ViewHost {
    PlotSurface* surface = nullptr;
    void addMacro(const MacroStep&) override {}
    void redraw() override {
        if (surface) surface->updateScene();
    }
};

void BM_BareReplot(benchmark::State& state) {
    QCustomPlot plot;
    plot.resize(kWidth, kHeight);
    plot.show();
    auto s = bigSpectrum();
    const auto& x = s->xaxArray[0];
    const NDArray& d = s->getHyperData(0);
    QVector<double> keys(static_cast<int>(kPoints)), values(static_cast<int>(kPoints));
    for (std::size_t k = 0; k < kPoints; ++k) {
        keys[static_cast<int>(k)] = x[k] * 1e-3;
        values[static_cast<int>(k)] = d[k].real();
    }
    plot.addGraph()->setData(keys, values, true);
    plot.xAxis->setRange(keys.front(), keys.back());
    plot.xAxis->setRangeReversed(true);
    plot.yAxis->setRange(-0.1, 1.1);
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
    MouseEvent e = view->eventAt(kWidth / 2.0, kHeight / 2.0);
    double sign = 1.0;
    for (auto _ : state) {
        e.step = sign;  // in and out again, so the range stays put
        sign = -sign;
        view->scroll(e);
    }
}
BENCHMARK(BM_WheelZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
