#pragma once
// The plot surface: the only place that knows QCustomPlot. It draws the
// Scene of a view and hands mouse events to the view as plain values; all
// zoom, pan and picking rules live in the view (QCustomPlot's own
// interactions are off).
//
// Repaints are cheap when only the limits or the overlay changed: the data
// plottables are rebuilt only when the scene's data revision moves, and the
// guides and the zoom box live on a buffered layer of their own.
#include "view/plotFrame.h"

#include <qcustomplot.h>

#include <functional>
#include <vector>

namespace tarvik {

// No Q_OBJECT: the surface adds no signals or slots of its own.
class PlotSurface : public QCustomPlot {
public:
    explicit PlotSurface(QWidget* parent = nullptr);

    // The view drawn and told about the mouse; null detaches. Not owned.
    void setView(PlotFrame* view);
    PlotFrame* view() const { return view_; }
    // The title element (null without a title) and the axes' factor texts,
    // for the figure editor's fonts.
    QCPTextElement* titleElement() const { return title_; }
    QCPItemText* factorText(bool x) const { return x ? xFactor_ : yFactor_; }
    // Brings the plot up to date with the view's scene (the ViewHost's redraw).
    void updateScene();
    // Repaint at once instead of at the next event-loop turn (tests, export).
    void setImmediateReplot(bool on) { immediate_ = on; }
    // Called inside the catch block of an exception escaping a view handler;
    // the workspace routes it to the error handling of the main window.
    void setErrorHook(std::function<void()> hook) { errorHook_ = std::move(hook); }

    // Data plottables of the last rebuild, in drawing order.
    const std::vector<QCPAbstractPlottable*>& dataPlottables() const { return plottables_; }
    // The main axes, and the projection panes (null until a scene has them).
    QCPAxisRect* mainRect() const { return main_; }
    QCPAxisRect* topPane() const { return top_; }
    QCPAxisRect* rightPane() const { return right_; }
    bool panesShown() const { return panesShown_; }
    // The contour plottable of the last rebuild (null without contours) and
    // the diagonal (null when off).
    QCPAbstractPlottable* contourPlottable() const { return contourPlot_; }
    QCPItemStraightLine* diagonal() const { return diagonal_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuildData(const Scene& s);
    void rebuildOverlay(const Scene& s);
    void applyAxes(const Scene& s);
    void syncRect();
    void layoutPanes(const Scene& s);
    void pin(QCPAbstractItem* item);
    MouseEvent toEvent(const QPointF& pos, Qt::MouseButton button) const;
    template <class F> void guard(F&& f);

    PlotFrame* view_ = nullptr;
    bool immediate_ = false;
    std::function<void()> errorHook_;
    std::uint64_t dataRevision_ = ~std::uint64_t{0};
    std::uint64_t overlayRevision_ = ~std::uint64_t{0};
    bool builtLogX_ = false, builtLogY_ = false;
    std::vector<QCPAbstractPlottable*> plottables_;
    std::vector<QCPAbstractItem*> bandItems_;
    std::vector<QCPAbstractItem*> overlayItems_;
    QCPTextElement* title_ = nullptr;
    QCPItemText* xFactor_ = nullptr;
    QCPItemText* yFactor_ = nullptr;
    QCPLayer* overlay_ = nullptr;
    QCPLayer* bands_ = nullptr;
    QCPLayer* contours_ = nullptr;
    QCPAxisRect* main_ = nullptr;
    QCPLayoutGrid* grid_ = nullptr;  // the main axes and the panes beside them
    QCPAxisRect* top_ = nullptr;
    QCPAxisRect* right_ = nullptr;
    QCPMarginGroup* marginX_ = nullptr;
    QCPMarginGroup* marginY_ = nullptr;
    bool panesShown_ = false;
    double paneRatios_[2] = {0.0, 0.0};
    QCPAbstractPlottable* contourPlot_ = nullptr;
    QCPItemStraightLine* diagonal_ = nullptr;
};

}  // namespace tarvik
