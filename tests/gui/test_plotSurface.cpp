// The plot surface drawing a real spectrum, checked on its pixels, and the
// mouse reaching the view through it.
#include "../corpus.h"
#include "gui/plotSurface.h"
#include "io/specIO.h"
#include "view/viewFactory.h"

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tarvik {
namespace {

// The workspace's part: steps are dropped, repaints go to the surface.
struct SurfaceHost : ViewHost {
    // Null until SetUp stores the fixture's surface; until then redraw does nothing.
    PlotSurface* surface = nullptr;
    // Recorded macro steps are ignored here, so views can emit them without any effect on the
    // test.
    void addMacro(const MacroStep&) override {}
    void redraw() override {
        if (surface) surface->updateScene();
    }
};

// Loads the Bruker directory through autoLoad and returns null when the result is not a record, so
// callers must check it. It then Fourier-transforms the data, corrects the digital filter only
// when dFilter is set, and auto-phases it. The spectrum is shared so that the view can hold it.
std::shared_ptr<Spectrum> aspirinSpectrum(const std::filesystem::path& corpus) {
    LoadResult r = autoLoad({(corpus / "bruker" / "cheminfo_aspirin-1h" / "1").string()});
    if (!isRecord(r)) return nullptr;
    auto s = std::make_shared<Spectrum>(std::get<Spectrum>(std::move(r)));
    s->complexFourier(-1);
    if (s->dFilter) s->correctDFilter(-1);
    s->autoPhase(1, -1, {0});
    return s;
}

// Each channel may differ from the line colour by less than 40. For example, a blended pixel
// (0x30, 0x80, 0xA0) differs by 17, 9 and 20 and counts as trace.
bool isTraceColour(QRgb p) {
    const QColor c(p);
    // the default line colour #1F77B4, allowing for edge blending
    return std::abs(c.red() - 0x1F) < 40 && std::abs(c.green() - 0x77) < 40 && std::abs(c.blue() - 0xB4) < 40;
}

// A fresh 900 by 500 surface is made for every test. The host repaints it, and `view` must outlive
// its use by the surface.
class Surface : public ::testing::Test {
protected:
    SurfaceHost host;
    std::unique_ptr<PlotSurface> surface;
    std::unique_ptr<Current1D> view;

    // The surface is sized and shown before any view is attached, so the axis rect has real
    // geometry for the pixel checks. The host gets the pointer so that view redraws reach this
    // surface.
    void SetUp() override {
        surface = std::make_unique<PlotSurface>();
        surface->setImmediateReplot(true);
        surface->resize(900, 500);
        surface->show();
        host.surface = surface.get();
    }
    // Makes a one-dimensional view over the data, hands it to the surface and replots at once, so
    // the pixels match the data before any check.
    void attach(std::shared_ptr<Spectrum> data) {
        view = makeView(ViewKind::OneD, host, std::move(data));
        surface->setView(view.get());
        surface->replot(QCustomPlot::rpImmediateRefresh);
    }
    // Renders at scale 1.0 and at the widget's own size, so image pixels share coordinates with
    // axisRect().rect().
    QImage image() { return surface->toPixmap(surface->width(), surface->height(), 1.0).toImage(); }
};

TEST_F(Surface, DrawsARealSpectrumWhereTheDataSays) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    auto data = aspirinSpectrum(dir);
    ASSERT_TRUE(data);
    // The view is built by hand rather than through attach, so that the axis type and the limit
    // reset happen before the first draw.
    view = makeView(ViewKind::OneD, host, data);
    view->setAxType(3);  // ppm
    view->plotReset();
    surface->setView(view.get());
    surface->replot(QCustomPlot::rpImmediateRefresh);
    const QImage img = image();
    if (const char* out = std::getenv("TARVIK_SCREENSHOT_DIR")) img.save(QString(out) + "/plotSurface_aspirin.png");

    // the highest point of the drawn trace
    const auto& xs = *view->lineXData()[0];
    const auto& ys = *view->lineYData()[0];
    // Index of the largest y. It is the first one if several are equal.
    const auto peak = static_cast<std::size_t>(std::max_element(ys.begin(), ys.end()) - ys.begin());
    const QRect r = surface->axisRect()->rect();
    const double lo = view->xminlim, hi = view->xmaxlim;
    // reversed axis: high ppm on the left
    const double px = r.left() + (hi - xs[peak]) / (hi - lo) * r.width();
    // Pixel rows grow downward, so the data fraction of the y range is subtracted from the bottom
    // edge.
    const double py = r.bottom() - (ys[peak] - view->yminlim) / (view->ymaxlim - view->yminlim) * r.height();
    // The hand mapping must agree with the axis to within a pixel, or the pixel search below would
    // look in the wrong column.
    EXPECT_NEAR(surface->xAxis->coordToPixel(xs[peak]), px, 1.0);
    // Rows are scanned from the top of the axis rect across a five-pixel-wide strip around px. The
    // first row with a trace-coloured pixel is the peak's drawn top.
    int top = -1;
    for (int y = r.top(); y <= r.bottom() && top < 0; ++y)
        for (int x = int(px) - 2; x <= int(px) + 2; ++x)
            if (isTraceColour(img.pixel(x, y))) {
                top = y;
                break;
            }
    ASSERT_GE(top, 0) << "no trace near x pixel " << px;
    EXPECT_NEAR(top, py, 3.0);
    // the trace's highest pixel overall lies in that column
    int best = r.bottom(), bestX = -1;
    // Each column is searched only above the best row found so far. A later column therefore wins
    // only when it is strictly higher, and bestX ends at the leftmost column holding the highest
    // pixel.
    for (int x = r.left() + 1; x < r.right(); ++x)
        for (int y = r.top() + 1; y < best; ++y)
            if (isTraceColour(img.pixel(x, y))) {
                best = y;
                bestX = x;
                break;
            }
    EXPECT_NEAR(bestX, px, 3.0);
    // and the axis labels say ppm
    EXPECT_EQ(surface->xAxis->label(), "Frequency D1 [ppm]");
    EXPECT_TRUE(surface->xAxis->rangeReversed());

    if (const char* out = std::getenv("TARVIK_SCREENSHOT_DIR")) {
        // the window as the platform paints it: zoomed on the aromatic
        // protons, a cross-hair of picking and a zoom box being drawn
        view->xminlim = 6.8;
        view->xmaxlim = 8.4;
        view->ymaxlim = 0.7e8;
        view->yminlim = -0.05e8;
        // The limits are set directly and only take effect on the axes through applyLimits.
        view->applyLimits();
        view->peakPick = 2;
        view->peakPickFunc = [](const std::vector<double>&) {};
        // Moves the pointer to 30% across and 40% down the axis rect, with picking switched on and
        // an empty pick callback.
        view->pan(view->eventAt(r.left() + r.width() * 0.3, r.top() + r.height() * 0.4));
        surface->grab().save(QString(out) + "/plotSurface_window.png");
    }
}

TEST_F(Surface, WheelAndZoomBoxReachTheView) {
    std::vector<cplx> v;
    // 200 samples of sin + 1, so the data lies between 0 and 2.
    for (int i = 0; i < 200; ++i) v.emplace_back(std::sin(i * 0.1) + 1.0, 0.0);
    Spectrum::Options o;
    o.spec = std::vector<int>{1};
    attach(std::make_shared<Spectrum>(NDArray::vector(v), std::vector<double>{1e8}, std::vector<double>{1e4}, o));
    const auto dataRevision = view->scene().dataRevision;
    const double y0 = view->yminlim, y1 = view->ymaxlim;
    const QPointF centre = surface->axisRect()->rect().center();
    // One wheel notch upward (angle delta 120). The view scales both y limits by 0.9, so limits of
    // -0.1 and 2.1 become -0.09 and 1.89.
    QWheelEvent wheel(centre, surface->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface.get(), &wheel);
    EXPECT_NEAR(view->yminlim, y0 * 0.9, 1e-12);
    EXPECT_NEAR(view->ymaxlim, y1 * 0.9, 1e-12);
    EXPECT_NEAR(surface->yAxis->range().upper, y1 * 0.9, 1e-12);
    // Zooming only changes limits, so the scene's data revision must stay the same.
    EXPECT_EQ(view->scene().dataRevision, dataRevision);

    const QRect r = surface->axisRect()->rect();
    const QPoint a(r.left() + r.width() / 4, r.top() + r.height() / 4);
    const QPoint b(r.left() + r.width() / 2, r.top() + r.height() / 2);
    // The coordinates are taken before the press, because the zoom changes the axis mapping
    // afterward.
    const double xa = surface->xAxis->pixelToCoord(a.x()), xb = surface->xAxis->pixelToCoord(b.x());
    QTest::mousePress(surface.get(), Qt::LeftButton, Qt::NoModifier, a);
    // The move carries LeftButton in its held buttons, which is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(b), surface->mapToGlobal(QPointF(b)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(surface.get(), &move);
    // While dragging, the zoom box shows up in the scene as four segments.
    EXPECT_EQ(view->scene().segments.size(), 4u);
    QTest::mouseRelease(surface.get(), Qt::LeftButton, Qt::NoModifier, b);
    // The new x limits are the two corner coordinates in ascending order, within 1% of their span.
    EXPECT_NEAR(view->xminlim, std::min(xa, xb), std::abs(xb - xa) * 0.01);
    EXPECT_NEAR(view->xmaxlim, std::max(xa, xb), std::abs(xb - xa) * 0.01);
    EXPECT_NEAR(surface->xAxis->range().lower, view->xminlim, 1e-12);
}

TEST_F(Surface, UserAxisOutOfOrderUsesTheOrderedPolyline) {
    std::vector<cplx> v{1, 3, 2, 4};
    attach(std::make_shared<Spectrum>(NDArray::vector(v), std::vector<double>{1e8}, std::vector<double>{1e3}));
    ASSERT_EQ(surface->dataPlottables().size(), 1u);
    // Before the axis change, the single plottable is a QCPGraph.
    EXPECT_NE(dynamic_cast<QCPGraph*>(surface->dataPlottables()[0]), nullptr);
    // Sets an x axis that is not monotonic. The test then expects the single plottable to be
    // something other than a QCPGraph.
    view->setXax({0.0, 2.0, 1.0, 3.0});
    ASSERT_EQ(surface->dataPlottables().size(), 1u);
    EXPECT_EQ(dynamic_cast<QCPGraph*>(surface->dataPlottables()[0]), nullptr);
    const QImage img = image();
    int blue = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) blue += isTraceColour(img.pixel(x, y));
    // More than 100 trace-coloured pixels show that the replacement curve was really drawn.
    EXPECT_GT(blue, 100);
}

}  // namespace
}  // namespace tarvik
