#pragma once
// The figure editor: it takes a workspace's tab, draws the view's scene on a
// surface of its own with the editor's settings laid over it (labels,
// limits, size, fonts, legend, line looks), and writes the figure as SVG,
// PNG, EPS, JPEG or PDF. The workspace's own plot is never touched, so
// closing the editor only hands the tab back.
#include "gui/tabStandIn.h"
#include "gui/toolWindows.h"
#include "view/figure.h"
#include "view/plotFrame.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;

namespace tarvik {

class WorkspaceHost;
class SaveFigureWindow;

// The figure as it will be written, shown at 100 dpi. A drag moves the
// legend; a double click on a line opens the line editor.
class FigureCanvas : public QWidget {
public:
    explicit FigureCanvas(SaveFigureWindow* figure);
    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    SaveFigureWindow* figure_;
    QImage image_;
    std::optional<QPointF> grab_;  // pointer offset in the legend box while dragging
    QPointF dragTo_;
};
class PlotSurface;

class SaveFigureWindow : public QWidget, public TabStandIn {
public:
    // Holds `workspace` (reparented, hidden) until closeSaveFigure hands it back.
    SaveFigureWindow(ShellHost* shell, WorkspaceHost* workspace);
    ~SaveFigureWindow() override;

    // Called by Close: the main window hands the tab back.
    std::function<void()> onClose;

    // TabStandIn
    WorkspaceHost* heldWorkspace() override { return workspaceWindow_ ? workspace_ : nullptr; }
    menus::TabKind tabKind() const override { return menus::TabKind::FigureExport; }
    void rename(const QString& name) override;
    // Disposes of the editor and of the workspace window it holds.
    void kill();

    // Reads the fields and draws the figure.
    void updatePlot();
    // "&Save": asks a file and writes the chosen type there.
    void save();
    // Writes the figure as `type` ("svg", "png", "eps", "jpg", "pdf") at the
    // dpi of the editor; the target is replaced only when all went well.
    void saveFigureFile(const QString& path, const QString& type);
    // The figure as the bytes of a file of `type`.
    QByteArray figureBytes(const QString& type);
    // "&Close".
    void closeFigure();
    // "Execute file": the warning, the file dialog, then the figure file.
    void execute();
    // Runs a figure file's text on the editor (fields follow).
    void executeText(const std::string& text);

    // The settings in force (fields read by updatePlot).
    const FigureSettings& settings() const { return settings_; }
    FigureSettings& settings() { return settings_; }
    // Writes `settings_` into the fields (after a figure file or the line editor).
    void showSettings();
    // Stores the legend state (the legend window's Ok); a dragged place is dropped.
    void setLegend(const std::vector<int>& order, int pos, const std::vector<std::string>& texts);
    // Draws with a legend state other than the stored one (the legend window's preview).
    void previewLegend(const std::vector<int>& order, int pos, const std::vector<std::string>& texts);
    std::size_t legendEntryCount() const { return entries_.size(); }
    std::size_t lineCount() const { return base_.lines.size(); }
    // The drawn line under a point of the shown figure (its pixels), or absent.
    std::optional<int> lineAt(const QPointF& shownPos) const;
    // Opens the line editor on line `index`.
    void editLine(int index);
    // The figure as shown (100 dpi).
    const QImage& shownImage() const { return shown_; }
    PlotSurface* surface() const { return surface_; }
    // The legend's box on the shown figure; empty when hidden.
    QRectF legendRect() const;
    void moveLegend(const QPointF& shownTopLeft);

    QLineEdit *titleEdit, *xlabelEdit, *ylabelEdit;
    QLineEdit *xlimLeftEdit, *xlimRightEdit, *ylimLeftEdit, *ylimRightEdit;
    QDoubleSpinBox *widthEntry, *heightEntry;
    QSpinBox* dpiEntry;
    QDoubleSpinBox* mainFontSizeEntry;
    QCheckBox* fontDetailsCheck;
    QDoubleSpinBox *titleFontSizeEntry, *xlabelFontSizeEntry, *ylabelFontSizeEntry, *xtickFontSizeEntry,
        *ytickFontSizeEntry, *legendFontSizeEntry;
    QGroupBox* legendGroup = nullptr;
    QPushButton* legendButton = nullptr;
    QPushButton* executeButton;
    QComboBox* fileOptions;
    QPushButton* closeButton;
    QPushButton* saveButton;
    FigureCanvas* canvas;

private:
    void buildOptions(QWidget* panel);
    void readFields();
    void draw(const FigureSettings& s);
    void applyFonts(const FigureSettings& s);
    void applyLegend(const FigureSettings& s);
    // The surface laid out at the figure's size; its pixel size.
    QSize layoutAt(const FigureSettings& s);
    QImage render(const FigureSettings& s, int dpi, bool alpha);
    QByteArray pdfBytes(const FigureSettings& s);
    void guarded(const std::function<void()>& f);
    QPointer<QWidget> legendWindow_, lineWindow_;

    ShellHost* shell_;
    WorkspaceHost* workspace_;
    QPointer<QWidget> workspaceWindow_;  // tells whether workspace_ still lives
    ViewKind kind_;
    Scene base_;  // the view's scene when the editor opened
    std::vector<int> entries_;  // legend entries: line indices
    FigureSettings settings_;
    // where a dragged legend's top-left corner lies, as fractions of the axes
    std::optional<QPointF> legendFree_;

    class Frame;
    std::unique_ptr<ViewHost> frameHost_;
    std::unique_ptr<Frame> frame_;
    PlotSurface* surface_ = nullptr;
    QImage shown_;
    double shownScale_ = 1.0;  // surface pixels per shown pixel
};

// "Legend": position, order and texts of the figure's legend.
class LegendWindow : public ToolWindows {
public:
    LegendWindow(ShellHost* shell, SaveFigureWindow* figure);
    void applyFunc() override;
    void closeWindow() override;
    void preview();
    QLineEdit* posEntry;
    QLineEdit* orderEntry;
    QSpinBox* entrySpin;
    QStackedWidget* textStack;
    std::vector<QLineEdit*> textEntries;

private:
    // The window's state, checked; TarvikException when it cannot be used.
    void read(std::vector<int>& order, int& pos, std::vector<std::string>& texts) const;
    QPointer<SaveFigureWindow> figure_;
};

// "Line": colour, width, style and marker of one drawn line.
class EditLineWindow : public ToolWindows {
public:
    EditLineWindow(ShellHost* shell, SaveFigureWindow* figure, int index);
    // Apply: the current look becomes the one Close returns to.
    void applyFunc() override;
    void closeWindow() override;
    void setIndex(int index);
    // The window's look onto the line, drawn.
    void changed();
    QSpinBox* indexSpin;
    QPushButton* colorButton;
    QDoubleSpinBox* lwSpin;
    QComboBox* lineStyle;
    QComboBox* markerStyle;
    QPushButton* faceColorButton;
    QPushButton* edgeColorButton;
    QDoubleSpinBox* markerSizeSpin;
    LineLook look;  // as shown
    LineLook backup;

private:
    void showLook(const LineLook& l);
    void pick(Rgba& target, const QString& title);
    QPointer<SaveFigureWindow> figure_;
    int index_ = 0;
};

} // namespace tarvik
