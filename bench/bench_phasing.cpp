// One step of the phasing slider on a 65,536-point complex spectrum: the
// view's preview (phase a copy of the slice, build the scene, take the slice
// again) and the replot of our plot surface, against the bare phase
// operation on the same slice (the floor). The preview alone shows what the
// view adds before any drawing. Runs offscreen.
#include "gui/plotSurface.h"
#include "view/viewFactory.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace tarvik;

constexpr std::size_t kPoints = 65'536;
constexpr int kWidth = 1200, kHeight = 700;

std::shared_ptr<Spectrum> spectrum() {
    static std::shared_ptr<Spectrum> s = [] {
        std::vector<cplx> v(kPoints);
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 0.01);
        for (std::size_t k = 0; k < kPoints; ++k) {
            const double x = static_cast<double>(k) / kPoints;
            cplx y(noise(rng), noise(rng));
            // dispersive and absorptive parts of a few lines
            for (double c : {0.2, 0.35, 0.6, 0.61, 0.8}) y += 1.0 / cplx(1.0, (x - c) / 0.002);
            v[k] = y;
        }
        Spectrum::Options o;
        o.spec = std::vector<int>{1};
        auto sp = std::make_shared<Spectrum>(NDArray::vector(v), std::vector<double>{400e6},
                                             std::vector<double>{100e3}, o);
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

// The slider moves back and forth, so every step computes a new phase.
double sliderPhase(std::size_t step) { return 0.01 * static_cast<double>(step % 200); }

void BM_PhaseBare(benchmark::State& state) {
    Spectrum slice = spectrum()->snapshot();
    slice.noUndo = true;
    for (auto _ : state) {
        slice.phase(0.01, 0.001, -1, {}, true);
        benchmark::DoNotOptimize(slice.data.data[0].data());
    }
}
BENCHMARK(BM_PhaseBare)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhasePreview(benchmark::State& state) {
    SurfaceHost host;  // no surface: the view's work alone
    auto view = makeView(ViewKind::OneD, host, spectrum());
    std::size_t step = 0;
    for (auto _ : state) view->setPhaseInter(sliderPhase(step++), 0.1);
}
BENCHMARK(BM_PhasePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhasingStep(benchmark::State& state) {
    SurfaceHost host;
    PlotSurface surface;
    surface.setImmediateReplot(true);
    surface.resize(kWidth, kHeight);
    surface.show();
    host.surface = &surface;
    auto view = makeView(ViewKind::OneD, host, spectrum());
    surface.setView(view.get());
    std::size_t step = 0;
    for (auto _ : state) view->setPhaseInter(sliderPhase(step++), 0.1);
}
BENCHMARK(BM_PhasingStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
