/*
 * Builds a figure editor that lays the workspace view's scene out on a hidden plot surface at a
 * chosen physical size, shows a rendered preview, and writes the figure as svg, png, jpg, pdf or
 * eps. Edits flow one way: the option widgets are read into settings_ by readFields, draw turns
 * settings_ into a scene on frame_, updates the surface, applies fonts and legend, and renders a
 * 100 dpi preview that FigureCanvas displays. The canvas maps mouse positions back to surface
 * pixels through shownScale_, so legend drags become free legend positions and double clicks open
 * the line editor. LegendWindow and EditLineWindow change settings_ directly or through setLegend
 * and previewLegend, then redraw via updatePlot. While the editor is open, the workspace window is
 * reparented into it and hidden.
 */
#include "gui/saveFigure.h"

#include "core/exceptions.h"
#include "core/spectrum.h"
#include "gui/colorChoice.h"
#include "gui/toolHost.h"
#include "gui/plotSurface.h"
#include "gui/widgets.h"
#include "view/current1D.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSvgGenerator>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// Converts between the program's Rgba and QColor by floating-point channels; only the line
// editor's colour picker uses these two.
QColor qcolor(const Rgba& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }
Rgba rgba(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }
QString qstr(const std::string& s) { return QString::fromStdString(s); }

// Twelve significant digits in 'g' form, so 0.1 shows as "0.1" rather than binary noise, and 1e-20
// stays in exponent form.
QString numberText(double v) { return QString::number(v, 'g', 12); }

// Figures are laid out on the surface at its own resolution; the sides are
// capped there (the surface keeps buffers of that size), and a size that
// cannot be written is refused when saving.
constexpr int maxLayoutSide = 4000;

// Its addMacro does nothing, so any macro step the editor's private frame reports is dropped.
class NullHost : public ViewHost {
public:
    void addMacro(const MacroStep&) override {}
};

// Maps a legend position code to an alignment inside the axes; codes 5 and 7 give the same
// right-centre place, and 1, 0 or any unknown code fall to top right (applyLegend resolves 0
// before calling this).
Qt::Alignment legendAlignment(int code) {
    switch (code) {
        case 2: return Qt::AlignTop | Qt::AlignLeft;
        case 3: return Qt::AlignBottom | Qt::AlignLeft;
        case 4: return Qt::AlignBottom | Qt::AlignRight;
        case 5:
        case 7: return Qt::AlignVCenter | Qt::AlignRight;
        case 6: return Qt::AlignVCenter | Qt::AlignLeft;
        case 8: return Qt::AlignBottom | Qt::AlignHCenter;
        case 9: return Qt::AlignTop | Qt::AlignHCenter;
        case 10: return Qt::AlignCenter;
        default: return Qt::AlignTop | Qt::AlignRight;
    }
}

// Keyboard tracking is off, so valueChanged fires on Enter or focus loss rather than on each
// digit, which would redraw the figure per keystroke; the value is set after the range, so it is
// clamped into [lo, hi].
QDoubleSpinBox* spin(QWidget* parent, double lo, double hi, double value, int decimals = 2) {
    auto* b = new QDoubleSpinBox(parent);
    b->setRange(lo, hi);
    b->setDecimals(decimals);
    b->setSingleStep(0.1);
    b->setKeyboardTracking(false);
    b->setValue(value);
    return b;
}

// A checkable group whose button stays usable while the group is off: the
// legend settings may be opened (which switches the legend on) either way.
class LegendGroup : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    // Skipping QGroupBox::childEvent stops the group from disabling widgets added to it while it
    // is unchecked.
    void childEvent(QChildEvent* event) override { QWidget::childEvent(event); }
};

// Formats an order as a bracketed list, e.g. {2, 0, 1} becomes "[2, 0, 1]" and an empty order
// "[]".
QString orderText(const std::vector<int>& order) {
    QStringList parts;
    for (int i : order) parts << QString::number(i);
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

}  // namespace

// The view's scene as the editor has it, on the editor's surface.
class SaveFigureWindow::Frame : public PlotFrame {
public:
    using PlotFrame::PlotFrame;
    // The new scene's own revision numbers are ignored: both are set one past the previous ones,
    // so the surface always sees the data and overlay as changed (revision 4 becomes 5 whatever s
    // carried).
    void set(Scene s) {
        const auto data = scene_.dataRevision, overlay = scene_.overlayRevision;
        scene_ = std::move(s);
        scene_.dataRevision = data + 1;
        scene_.overlayRevision = overlay + 1;
    }
};

// ------------------------------------------------------------------ canvas

FigureCanvas::FigureCanvas(SaveFigureWindow* figure) : QWidget(figure), figure_(figure) {}

// The widget takes the image's exact size, so the surrounding scroll area shows the preview at one
// canvas pixel per image pixel.
void FigureCanvas::setImage(const QImage& image) {
    image_ = image;
    setFixedSize(image.size());
    update();
}

// While a legend drag is under way only a dashed outline follows the cursor (cursor minus the grab
// offset); the figure itself is redrawn once, on release.
void FigureCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
    if (grab_) {
        QRectF box = figure_->legendRect();
        box.moveTopLeft(dragTo_ - *grab_);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawRect(box);
    }
}

// A drag starts only for the left button inside the legend box; legendRect is empty when the
// legend is hidden, so nothing is grabbed then, and grab_ keeps the cursor's offset from the box's
// top-left corner.
void FigureCanvas::mousePressEvent(QMouseEvent* event) {
    const QRectF box = figure_->legendRect();
    if (event->button() == Qt::LeftButton && box.contains(event->position())) {
        grab_ = event->position() - box.topLeft();
        dragTo_ = event->position();
    }
}

// Moves only the outline; no settings change until the button is released.
void FigureCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (grab_) {
        dragTo_ = event->position();
        update();
    }
}

// Any button release ends the drag; the new top-left is in preview pixels, and moveLegend converts
// it to a position relative to the axes.
void FigureCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (!grab_) return;
    const QPointF topLeft = event->position() - *grab_;
    grab_.reset();
    figure_->moveLegend(topLeft);
}

// The double click's first press may have started a legend drag, so it is dropped before a line
// under the cursor is looked up.
void FigureCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    grab_.reset();
    if (event->button() != Qt::LeftButton) return;
    if (const auto line = figure_->lineAt(event->position())) figure_->editLine(*line);
}

// ------------------------------------------------------------------ editor

SaveFigureWindow::SaveFigureWindow(ShellHost* shell, WorkspaceHost* workspace)
    : QWidget(nullptr), shell_(shell), workspace_(workspace), workspaceWindow_(workspace->hostWidget()) {
    // The view's scene is copied into base_, and every later draw derives its scene from this
    // copy, so the view itself is not changed by the editor.
    Current1D& view = workspace->view();
    kind_ = view.kind();
    base_ = view.scene();
    entries_ = legendEntries(base_);
    // The frame is built on frameHost_, so the host must exist before the frame.
    frameHost_ = std::make_unique<NullHost>();
    frame_ = std::make_unique<Frame>(*frameHost_);
    frame_->set(base_);
    // The surface is never shown: it serves only for layout and for painting into images, PDFs and
    // SVGs.
    surface_ = new PlotSurface(this);
    surface_->hide();
    surface_->setView(frame_.get());

    // Legend offsets are computed only for the Multi view, from overlays whose data has at least
    // one dimension.
    std::vector<double> offsets;
    if (kind_ == ViewKind::Multi) {
        std::vector<double> overlayOffsets;
        for (const Overlay& o : view.viewSettings.overlays)
            if (o.data && o.data->ndim() > 0) overlayOffsets.push_back(o.offset);
        offsets = multiLegendOffsets(base_, overlayOffsets);
    }
    // The starting size comes from the workspace canvas in pixels and the starting font size from
    // the surface's x-axis label font.
    const QSize canvasSize = workspace->canvasSize();
    settings_ = figureFrom(base_, kind_, canvasSize.width(), canvasSize.height(),
                           surface_->xAxis->labelFont().pointSizeF(), offsets);
    settings_.title = view.master().name;

    // The workspace window waits here, hidden, until the tab goes back.
    workspaceWindow_->setParent(this);
    workspaceWindow_->hide();

    auto* layout = new QGridLayout(this);
    auto* figureArea = new QScrollArea(this);
    // The canvas spans both rows of the first column, which is the only stretching column, so the
    // preview gets the spare space.
    canvas = new FigureCanvas(this);
    figureArea->setWidget(canvas);
    figureArea->setAlignment(Qt::AlignCenter);
    layout->addWidget(figureArea, 0, 0, 2, 1);
    layout->setColumnStretch(0, 1);

    auto* optionsArea = new QScrollArea(this);
    optionsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    optionsArea->setWidgetResizable(true);
    auto* panel = new QWidget(optionsArea);
    buildOptions(panel);
    optionsArea->setWidget(panel);
    // Horizontal scrolling is switched off, so the area is made wide enough for the panel plus
    // room for the vertical scroll bar.
    optionsArea->setMinimumWidth(panel->sizeHint().width() + 24);
    layout->addWidget(optionsArea, 0, 1);

    auto* bottom = new QWidget(this);
    auto* b = new QGridLayout(bottom);
    b->addWidget(new QLabel(QStringLiteral("File type:")), 0, 0);
    fileOptions = new QComboBox(bottom);
    // The first item, svg, is the type selected at start.
    fileOptions->addItems({"svg", "png", "eps", "jpg", "pdf"});
    b->addWidget(fileOptions, 0, 1);
    closeButton = new QPushButton(QStringLiteral("&Close"), bottom);
    saveButton = new QPushButton(QStringLiteral("&Save"), bottom);
    b->addWidget(closeButton, 1, 0);
    b->addWidget(saveButton, 1, 1);
    layout->addWidget(bottom, 1, 1);
    // Both buttons run through guarded, so exceptions from closing or saving go to the shell's
    // handler.
    connect(closeButton, &QPushButton::clicked, this, [this] { guarded([this] { closeFigure(); }); });
    connect(saveButton, &QPushButton::clicked, this, [this] { guarded([this] { save(); }); });

    // Widgets are filled from settings_ with their signals blocked, then the first preview is
    // drawn.
    showSettings();
    draw(settings_);
}

// Tool windows still open are deleted with the editor; the QPointer is null for those already
// gone.
SaveFigureWindow::~SaveFigureWindow() {
    for (QPointer<QWidget>* w : {&legendWindow_, &lineWindow_})
        if (*w) delete w->data();
    // The surface is a child widget, deleted by the QWidget base after frame_ is destroyed, so it
    // is detached here to hold no pointer to a destroyed frame.
    surface_->setView(nullptr);
}

// Forwards to the shell, which runs f; every button and field handler here goes through it.
void SaveFigureWindow::guarded(const std::function<void()>& f) { shell_->guarded(f); }

void SaveFigureWindow::buildOptions(QWidget* panel) {
    auto* v = new QVBoxLayout(panel);
    // Every field and spin box triggers this same refresh, which rereads all widgets and redraws
    // the whole figure.
    auto refresh = [this] { guarded([this] { updatePlot(); }); };
    auto field = [&](QGridLayout* g, int row, const QString& label, QWidget* parent) {
        g->addWidget(new QLabel(label), row, 0);
        // FieldEdit is handed the refresh callback, and the result is used as a QLineEdit, whose
        // text readFields reads.
        auto* e = new FieldEdit(QString(), refresh, parent);
        e->setAlignment(Qt::AlignLeft);
        g->addWidget(e, row, 1);
        return static_cast<QLineEdit*>(e);
    };

    auto* labels = new QGroupBox(QStringLiteral("Labels:"), panel);
    auto* lg = new QGridLayout(labels);
    titleEdit = field(lg, 0, QStringLiteral("Title:"), labels);
    xlabelEdit = field(lg, 1, QStringLiteral("x:"), labels);
    ylabelEdit = field(lg, 2, QStringLiteral("y:"), labels);
    v->addWidget(labels);

    auto* limits = new QGroupBox(QStringLiteral("Limits:"), panel);
    auto* mg = new QGridLayout(limits);
    xlimLeftEdit = field(mg, 0, QStringLiteral("x left:"), limits);
    xlimRightEdit = field(mg, 1, QStringLiteral("x right:"), limits);
    ylimLeftEdit = field(mg, 2, QStringLiteral("y down:"), limits);
    ylimRightEdit = field(mg, 3, QStringLiteral("y up:"), limits);
    v->addWidget(limits);

    auto* dims = new QGroupBox(QStringLiteral("Dimensions:"), panel);
    auto* dg = new QGridLayout(dims);
    dg->addWidget(new QLabel(QStringLiteral("Width [cm]:")), 0, 0);
    // Sizes up to 1e6 cm can be typed; the layout clamps its pixel sides, and figureSizeRefusal
    // rejects sizes that cannot be saved.
    widthEntry = spin(dims, 0.0, 1e6, settings_.widthCm);
    dg->addWidget(widthEntry, 0, 1);
    dg->addWidget(new QLabel(QStringLiteral("Height [cm]:")), 1, 0);
    heightEntry = spin(dims, 0.0, 1e6, settings_.heightCm);
    dg->addWidget(heightEntry, 1, 1);
    dg->addWidget(new QLabel(QStringLiteral("dpi:")), 2, 0);
    dpiEntry = new QSpinBox(dims);
    dpiEntry->setRange(0, 1000000);
    dpiEntry->setKeyboardTracking(false);
    dpiEntry->setValue(settings_.dpi);
    dg->addWidget(dpiEntry, 2, 1);
    v->addWidget(dims);

    auto* fonts = new QGroupBox(QStringLiteral("Font sizes:"), panel);
    auto* fg = new QGridLayout(fonts);
    const FigureFonts& f = settings_.fonts;
    fg->addWidget(new QLabel(QStringLiteral("Main:")), 0, 0);
    mainFontSizeEntry = spin(fonts, 0.1, 1000, f.main, 1);
    fg->addWidget(mainFontSizeEntry, 0, 1);
    fontDetailsCheck = new QCheckBox(QStringLiteral("Details"), fonts);
    fg->addWidget(fontDetailsCheck, 1, 0, 1, 2);
    // Each detail box starts at the main size and is overwritten by showSettings from settings_.
    const std::pair<const char*, QDoubleSpinBox**> details[] = {
        {"Title:", &titleFontSizeEntry},   {"X-label:", &xlabelFontSizeEntry}, {"Y-label:", &ylabelFontSizeEntry},
        {"X-ticks:", &xtickFontSizeEntry}, {"Y-ticks:", &ytickFontSizeEntry},  {"Legend:", &legendFontSizeEntry}};
    int row = 2;
    std::vector<QWidget*> detailWidgets;
    for (const auto& [label, box] : details) {
        auto* l = new QLabel(QString::fromLatin1(label), fonts);
        *box = spin(fonts, 0.1, 1000, f.main, 1);
        fg->addWidget(l, row, 0);
        fg->addWidget(*box, row++, 1);
        // Without legend entries the legend size row is left out of the toggled set, so it stays
        // hidden even with Details on.
        const bool shown = *box != legendFontSizeEntry || !entries_.empty();
        if (shown) {
            detailWidgets.push_back(l);
            detailWidgets.push_back(*box);
        }
        l->hide();
        (*box)->hide();
        // Detail boxes start hidden; only the Details checkbox shows them.
        connect(*box, &QDoubleSpinBox::valueChanged, this, refresh);
    }
    // With Details on, the main size is disabled and the individual sizes are shown.
    connect(fontDetailsCheck, &QCheckBox::toggled, this, [this, detailWidgets, refresh](bool on) {
        mainFontSizeEntry->setEnabled(!on);
        for (QWidget* w : detailWidgets) w->setVisible(on);
        refresh();
    });
    v->addWidget(fonts);

    // The legend group is made only when there are legend entries; later code tests legendGroup
    // for null.
    if (!entries_.empty()) {
        legendGroup = new LegendGroup(QStringLiteral("Legend:"), panel);
        legendGroup->setCheckable(true);
        legendGroup->setChecked(false);
        auto* g = new QVBoxLayout(legendGroup);
        legendButton = new QPushButton(QStringLiteral("Legend settings"), legendGroup);
        g->addWidget(legendButton);
        v->addWidget(legendGroup);
        // Unchecking a checkable group box disables its children, so the button is re-enabled on
        // every toggle.
        connect(legendGroup, &QGroupBox::toggled, this, [this, refresh] {
            legendButton->setEnabled(true);
            refresh();
        });
        // Only one legend window at a time: an open one is closed before a new one is made, and
        // making it checks the legend group.
        connect(legendButton, &QPushButton::clicked, this, [this] {
            guarded([this] {
                if (legendWindow_) legendWindow_->close();
                legendWindow_ = new LegendWindow(shell_, this);
            });
        });
    }
    executeButton = new QPushButton(QStringLiteral("Execute file"), panel);
    v->addWidget(executeButton);
    connect(executeButton, &QPushButton::clicked, this, [this] { guarded([this] { execute(); }); });
    v->addStretch(1);

    for (QDoubleSpinBox* box : {widthEntry, heightEntry, mainFontSizeEntry})
        connect(box, &QDoubleSpinBox::valueChanged, this, refresh);
    connect(dpiEntry, &QSpinBox::valueChanged, this, refresh);
}

// Writes settings_ into the widgets without triggering a redraw per field.
void SaveFigureWindow::showSettings() {
    const FigureSettings& s = settings_;
    std::vector<QSignalBlocker> quiet;
    for (QObject* o : std::initializer_list<QObject*>{
             titleEdit, xlabelEdit, ylabelEdit, xlimLeftEdit, xlimRightEdit, ylimLeftEdit, ylimRightEdit, widthEntry,
             heightEntry, dpiEntry, mainFontSizeEntry, fontDetailsCheck, titleFontSizeEntry, xlabelFontSizeEntry,
             ylabelFontSizeEntry, xtickFontSizeEntry, ytickFontSizeEntry, legendFontSizeEntry})
        quiet.emplace_back(o);
    titleEdit->setText(qstr(s.title));
    xlabelEdit->setText(qstr(s.xlabel));
    ylabelEdit->setText(qstr(s.ylabel));
    xlimLeftEdit->setText(numberText(s.xLeft));
    xlimRightEdit->setText(numberText(s.xRight));
    ylimLeftEdit->setText(numberText(s.yDown));
    ylimRightEdit->setText(numberText(s.yUp));
    widthEntry->setValue(s.widthCm);
    heightEntry->setValue(s.heightCm);
    dpiEntry->setValue(s.dpi);
    mainFontSizeEntry->setValue(s.fonts.main);
    titleFontSizeEntry->setValue(s.fonts.title);
    xlabelFontSizeEntry->setValue(s.fonts.xlabel);
    ylabelFontSizeEntry->setValue(s.fonts.ylabel);
    xtickFontSizeEntry->setValue(s.fonts.xticks);
    ytickFontSizeEntry->setValue(s.fonts.yticks);
    legendFontSizeEntry->setValue(s.fonts.legend);
    // Unblocking here lets the Details checkbox's toggled handler run below; all field values are
    // already in the widgets when it rereads them.
    quiet.clear();
    // toggling shows or hides the detail fields
    if (fontDetailsCheck->isChecked() != s.details) {
        const QSignalBlocker noDraw(legendGroup);
        fontDetailsCheck->setChecked(s.details);
    }
    // Only when a legend group exists and its state differs; its toggled signal is blocked, so its
    // refresh handler does not run.
    if (legendGroup && legendGroup->isChecked() != s.legend) {
        const QSignalBlocker noDraw(legendGroup);
        legendGroup->setChecked(s.legend);
    }
}

// Copies every widget value into settings_; limits go through safeEvalReal, and if one cannot be
// evaluated, e.g. "abc", the old limit stays.
void SaveFigureWindow::readFields() {
    FigureSettings& s = settings_;
    s.title = titleEdit->text().toStdString();
    s.xlabel = xlabelEdit->text().toStdString();
    s.ylabel = ylabelEdit->text().toStdString();
    // an unreadable limit keeps the one in force
    const std::pair<QLineEdit*, double*> limits[] = {
        {xlimLeftEdit, &s.xLeft}, {xlimRightEdit, &s.xRight}, {ylimLeftEdit, &s.yDown}, {ylimRightEdit, &s.yUp}};
    for (const auto& [edit, target] : limits)
        if (const auto v = safeEvalReal(edit->text())) *target = *v;
    s.widthCm = widthEntry->value();
    s.heightCm = heightEntry->value();
    s.dpi = dpiEntry->value();
    s.details = fontDetailsCheck->isChecked();
    // Brace order is main, title, x-label, y-label, x-ticks, y-ticks, legend, which FigureFonts
    // takes by position.
    s.fonts = {mainFontSizeEntry->value(),  titleFontSizeEntry->value(), xlabelFontSizeEntry->value(),
               ylabelFontSizeEntry->value(), xtickFontSizeEntry->value(), ytickFontSizeEntry->value(),
               legendFontSizeEntry->value()};
    // The legend is off whenever there is no legend group, i.e. no legend entries.
    s.legend = legendGroup && legendGroup->isChecked();
}

void SaveFigureWindow::updatePlot() {
    readFields();
    draw(settings_);
}

// Sets the surface to the figure's size in the surface's own pixels and lays it out, returning
// that size.
QSize SaveFigureWindow::layoutAt(const FigureSettings& s) {
    const double dpi = surface_->logicalDpiX();
    auto side = [dpi](double cm) {
        // Centimetres to pixels at the surface's logical dpi, e.g. 15 cm at 96 dpi gives 15 / 2.54
        // * 96 ≈ 566.9, so 567 px; a non-finite result becomes 1 and is then clamped up to 16.
        const double px = std::round(cm / 2.54 * dpi);
        return static_cast<int>(std::clamp(std::isfinite(px) ? px : 1.0, 16.0, double(maxLayoutSide)));
    };
    const QSize size(side(s.widthCm), side(s.heightCm));
    const QRect rect(QPoint(0, 0), size);
    // Resizing only on a change avoids needless relayout when draw, render and the legend code all
    // call this for the same size.
    if (surface_->viewport() != rect) {
        surface_->resize(size);
        surface_->setViewport(rect);
    }
    // The three layout passes run in this order so the axes rect and pixel mapping are valid
    // before applyLegend, lineAt or painting read them.
    QCPLayoutGrid* layout = surface_->plotLayout();
    layout->update(QCPLayoutElement::upPreparation);
    layout->update(QCPLayoutElement::upMargins);
    layout->update(QCPLayoutElement::upLayout);
    return size;
}

void SaveFigureWindow::applyFonts(const FigureSettings& s) {
    // Each font starts from the surface's font, takes the setting's size with a floor of 0.1 pt,
    // and only the title is bold.
    auto font = [&](double FigureFonts::*which, bool bold = false) {
        QFont f = surface_->font();
        f.setPointSizeF(std::max(0.1, s.fontFor(which)));
        f.setBold(bold);
        return f;
    };
    if (QCPTextElement* t = surface_->titleElement()) t->setFont(font(&FigureFonts::title, true));
    surface_->xAxis->setLabelFont(font(&FigureFonts::xlabel));
    surface_->yAxis->setLabelFont(font(&FigureFonts::ylabel));
    surface_->xAxis->setTickLabelFont(font(&FigureFonts::xticks));
    surface_->yAxis->setTickLabelFont(font(&FigureFonts::yticks));
    // The factor texts beside each axis follow that axis's tick-label size.
    surface_->factorText(true)->setFont(font(&FigureFonts::xticks));
    surface_->factorText(false)->setFont(font(&FigureFonts::yticks));
    surface_->legend->setFont(font(&FigureFonts::legend));
}

void SaveFigureWindow::applyLegend(const FigureSettings& s) {
    QCPLegend* legend = surface_->legend;
    // Items are rebuilt on every draw, so the legend always matches the current order and
    // plottables.
    legend->clearItems();
    if (!s.legend || entries_.empty()) {
        legend->setVisible(false);
        return;
    }
    const auto& plottables = surface_->dataPlottables();
    // legendOrder indexes entries_, whose values index the surface's plottables; e.g. entries_ {0,
    // 2} with order {1, 0} lists plottable 2, then 0, and out-of-range indices are skipped.
    for (int k : s.legendOrder) {
        if (k < 0 || static_cast<std::size_t>(k) >= entries_.size()) continue;
        const auto line = static_cast<std::size_t>(entries_[static_cast<std::size_t>(k)]);
        if (line < plottables.size()) legend->addItem(new QCPPlottableLegendItem(legend, plottables[line]));
    }
    legend->setFont(legend->font());  // the items take the legend's font
    legend->setBrush(QBrush(Qt::white));
    legend->setBorderPen(QPen(Qt::black));
    legend->setVisible(true);
    // the legend sits in the main axes (the contour view has panes beside them)
    auto* inset = qobject_cast<QCPLayoutInset*>(legend->layout());
    if (!inset) return;
    // The legend's slot in the inset layout; 0 if it is not found.
    int index = 0;
    for (int i = 0; i < inset->elementCount(); ++i)
        if (inset->elementAt(i) == legend) index = i;
    // A dragged legend uses free placement; legendFree_ holds the top-left as fractions of the
    // axes rect, and the zero size lets the legend keep its own size.
    if (legendFree_) {
        inset->setInsetPlacement(index, QCPLayoutInset::ipFree);
        inset->setInsetRect(index, QRectF(legendFree_->x(), legendFree_->y(), 0, 0));
        return;
    }
    int code = s.legendPos;
    // Code 0 picks the least crowded corner: the layout is done first so axis pixel mapping and
    // the axes rect match the current size.
    if (code == 0) {
        layoutAt(s);
        const QRect ar = surface_->mainRect()->rect();
        const QSize box = legend->minimumOuterSizeHint();
        std::vector<std::pair<double, double>> points;
        const Scene& scene = frame_->scene();
        for (const SceneLine& l : scene.lines) {
            const std::size_t n = std::min(l.x->size(), l.y->size());
            // Each line contributes at most about 2000 sampled points, e.g. 10000 points give step
            // 5; non-finite points are skipped.
            const std::size_t step = std::max<std::size_t>(1, n / 2000);
            for (std::size_t i = 0; i < n; i += step) {
                const double x = (*l.x)[i], y = (*l.y)[i];
                if (std::isfinite(x) && std::isfinite(y))
                    points.emplace_back(surface_->xAxis->coordToPixel(x), surface_->yAxis->coordToPixel(y));
            }
        }
        code = bestLegendPosition(points, ar.left(), ar.top(), ar.width(), ar.height(), box.width(), box.height(), 0.0);
    }
    // Any fixed code places the legend against the axes border with the mapped alignment.
    inset->setInsetPlacement(index, QCPLayoutInset::ipBorderAligned);
    inset->setInsetAlignment(index, legendAlignment(code));
}

// Order matters: fonts before legend so its size hint uses the new font, legend after updateScene
// so the plottables exist, layout before rendering.
void SaveFigureWindow::draw(const FigureSettings& s) {
    frame_->set(figureScene(base_, s));
    surface_->updateScene();
    applyFonts(s);
    applyLegend(s);
    layoutAt(s);
    // The preview is rendered at 100 dpi, so its size follows the physical size rather than the
    // surface.
    shown_ = render(s, 100, false);
    const QSize logical = surface_->viewport().size();
    // Preview-to-surface factor: if the surface is 567 px wide and the preview 591 px, this is
    // about 0.96, and canvas positions times it give surface pixels.
    shownScale_ = shown_.width() > 0 ? double(logical.width()) / shown_.width() : 1.0;
    canvas->setImage(shown_);
}

// Paints the laid-out surface into an image of the figure's size at dpi, scaling surface pixels to
// output pixels.
QImage SaveFigureWindow::render(const FigureSettings& s, int dpi, bool alpha) {
    const QSize logical = layoutAt(s);
    // Each side is clamped to 1 to 32767 pixels before the image is allocated; a null image means
    // allocation failed.
    const auto side = [](long long px) { return static_cast<int>(std::clamp<long long>(px, 1, 32767)); };
    const int w = side(figurePixels(s.widthCm, dpi)), h = side(figurePixels(s.heightCm, dpi));
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) throw TarvikException("Saving figure failed: not enough memory for the image");
    // raster figures are drawn on white (JPEG has no transparency)
    image.fill(Qt::white);
    // Fonts given in points are sized by the device's resolution: the
    // surface's, so that the layout measured on the surface holds.
    const int surfaceDpm = static_cast<int>(std::lround(surface_->logicalDpiX() / 0.0254));
    image.setDotsPerMeterX(surfaceDpm);
    image.setDotsPerMeterY(surfaceDpm);
    {
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(double(w) / logical.width(), double(h) / logical.height());
        surface_->toPainter(&painter, logical.width(), logical.height());
    }
    // The image then carries the requested resolution, e.g. 300 dpi gives lround(300 / 0.0254) =
    // 11811 dots per metre.
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

// Renders the figure as a one-page PDF in memory, with the page exactly the figure's size and no
// margins.
QByteArray SaveFigureWindow::pdfBytes(const FigureSettings& s) {
    const QSize logical = layoutAt(s);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Tarvik"));
        writer.setTitle(qstr(s.title));
        writer.setResolution(surface_->logicalDpiX());
        // The page is in points, e.g. 15 cm gives 15 / 2.54 * 72 ≈ 425.2 pt.
        const QPageSize page(QSizeF(s.widthCm / 2.54 * 72.0, s.heightCm / 2.54 * 72.0), QPageSize::Point, QString(),
                             QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        // The PDF is complete only once this painter ends at the close of the block, before bytes
        // is returned.
        QCPPainter painter(&writer);
        if (!painter.isActive()) throw TarvikException("Saving figure failed: the PDF could not be drawn");
        // Vector mode without cached pixmaps keeps text and lines as vectors in the PDF.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        painter.setMode(QCPPainter::pmNonCosmetic);
        // Maps surface pixels onto the writer's device pixels at the surface's resolution.
        painter.scale(double(writer.width()) / logical.width(), double(writer.height()) / logical.height());
        surface_->toPainter(&painter, logical.width(), logical.height());
    }
    return bytes;
}

QByteArray SaveFigureWindow::figureBytes(const QString& type) {
    const FigureSettings& s = settings_;
    // The size check is repeated here as well as in save, since this is where bytes are produced.
    if (const auto why = figureSizeRefusal(s)) throw TarvikException(*why);
    if (type == QLatin1String("png") || type == QLatin1String("jpg")) {
        // png gets an alpha-capable image and jpg not, though render fills both with white.
        const QImage image = render(s, s.dpi, type == QLatin1String("png"));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, type == QLatin1String("png") ? "PNG" : "JPG"))
            throw TarvikException("Saving figure failed: the image could not be encoded");
        return bytes;
    }
    if (type == QLatin1String("pdf")) return pdfBytes(s);
    if (type == QLatin1String("svg")) {
        const QSize logical = layoutAt(s);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setResolution(surface_->logicalDpiX());
            // Size and view box are in surface pixels, so the SVG's coordinates match the layout
            // one to one.
            svg.setSize(logical);
            svg.setViewBox(QRect(QPoint(0, 0), logical));
            svg.setTitle(qstr(s.title));
            QCPPainter painter(&svg);
            // text stays text (the cached labels would be pictures)
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            painter.setMode(QCPPainter::pmNonCosmetic);
            surface_->toPainter(&painter, logical.width(), logical.height());
        }
        // Every occurrence of this stroke-miterlimit declaration is removed from the generated SVG
        // text.
        bytes.replace("stroke-miterlimit:100000;", "");
        return bytes;
    }
    if (type == QLatin1String("eps")) {
        // Qt writes no PostScript: the PDF page goes through Poppler.
        const QByteArray pdf = pdfBytes(s);
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
        if (!doc || doc->isLocked() || doc->numPages() < 1)
            throw TarvikException("Saving figure failed: the EPS conversion could not read the page");
        const QSizeF page = doc->page(0)->pageSizeF();
        const std::unique_ptr<Poppler::PSConverter> converter = doc->psConverter();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        converter->setOutputDevice(&buffer);
        converter->setPageList({1});
        // Paper size is the PDF page's size rounded to whole points, so the EPS bounds match the
        // figure.
        converter->setPaperWidth(static_cast<int>(std::lround(page.width())));
        converter->setPaperHeight(static_cast<int>(std::lround(page.height())));
        converter->setTitle(qstr(s.title));
        converter->setPSOptions(Poppler::PSConverter::PrintToEPS);
        if (!converter->convert() || converter->lastError() != Poppler::BaseConverter::NoError || bytes.isEmpty())
            throw TarvikException("Saving figure failed: the EPS conversion failed");
        return bytes;
    }
    // Only the five listed types reach an encoder; any other text ends here.
    throw TarvikException("Saving figure failed: unknown file type " + type.toStdString());
}

void SaveFigureWindow::saveFigureFile(const QString& path, const QString& type) {
    // The whole file is produced before the target is opened, so a failing render leaves an
    // existing file untouched.
    const QByteArray bytes = figureBytes(type);
    // QSaveFile writes to a temporary file and replaces the target only on commit; if either write
    // step fails, the target is not replaced.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TarvikException(("Saving figure failed: " + path + " cannot be written (" + file.errorString() + ")")
                                  .toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw TarvikException(
            ("Saving figure failed: " + path + " could not be written (" + file.errorString() + ")").toStdString());
}

// Reads the fields first, then checks the size before asking for a path, so no path is asked for a
// figure that cannot be saved.
void SaveFigureWindow::save() {
    updatePlot();
    if (const auto why = figureSizeRefusal(settings_)) throw TarvikException(*why);
    const QString type = fileOptions->currentText();
    // The suggested file name is the workspace's record name, or "figure" when no workspace is
    // held, plus the chosen type.
    const QString name = heldWorkspace() ? qstr(workspace_->record().name) : QStringLiteral("figure");
    const QString path = shell_->askSaveFile(QStringLiteral("Save File"), name + QLatin1Char('.') + type,
                                             QStringLiteral("(*.") + type + QLatin1Char(')'));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    saveFigureFile(path, type);
}

// Closes the legend and line windows first, then calls onClose if one is set.
void SaveFigureWindow::closeFigure() {
    for (QPointer<QWidget>* w : {&legendWindow_, &lineWindow_})
        if (*w) (*w)->close();
    if (onClose) onClose();
}

void SaveFigureWindow::rename(const QString& name) {
    if (heldWorkspace()) workspace_->rename(name);
}


// Deletion is deferred to the event loop, so it never happens inside the handler that calls this.
void SaveFigureWindow::kill() {
    hide();
    deleteLater();
}

// Runs a figure script chosen by the user after a yes/no warning; only the first chosen file is
// used.
void SaveFigureWindow::execute() {
    if (!shell_->askYesNo(QStringLiteral("Warning"),
                          QStringLiteral("This is an advanced feature. Do not execute files you haven't inspected "
                                         "yourself. Are you sure you want to continue?")))
        return;
    const QStringList paths = shell_->askOpenFiles(QStringLiteral("Execute File"));
    if (paths.isEmpty() || paths.front().isEmpty()) return;
    QFile file(paths.front());
    // The size is checked before opening, and the read is also capped at 1 MiB.
    if (file.size() > (qint64{1} << 20)) throw TarvikException("Execute file: the file is larger than 1 MiB");
    if (!file.open(QIODevice::ReadOnly))
        throw TarvikException(("Execute file: cannot read " + paths.front()).toStdString());
    executeText(file.read(qint64{1} << 20).toStdString());
}

void SaveFigureWindow::executeText(const std::string& text) {
    // The script starts from the current widget values, not from settings_ as last drawn.
    readFields();
    struct Redraw {
        SaveFigureWindow* w;
        // the lines before a bad one stay applied: show them either way
        ~Redraw() {
            w->showSettings();
            w->guarded([this] { w->draw(w->settings_); });
        }
    } redraw{this};
    // The legend entry count is passed so the script can check legend indices against it.
    runFigureScript(text, settings_, entries_.size());
}

// Commits the legend settings; dropping the free position makes the chosen position code take
// effect.
void SaveFigureWindow::setLegend(const std::vector<int>& order, int pos, const std::vector<std::string>& texts) {
    settings_.legendOrder = order;
    settings_.legendPos = pos;
    settings_.legendTexts = texts;
    legendFree_.reset();
}

// Draws the given legend once on a copy of settings_, so nothing is committed beyond what
// readFields stores.
void SaveFigureWindow::previewLegend(const std::vector<int>& order, int pos, const std::vector<std::string>& texts) {
    readFields();
    FigureSettings s = settings_;
    s.legend = true;
    s.legendOrder = order;
    s.legendPos = pos;
    s.legendTexts = texts;
    const auto free = legendFree_;
    // A dragged position would hide the position being previewed, so it is cleared for this draw
    // and put back by Back, even if draw throws.
    legendFree_.reset();
    struct Back {
        SaveFigureWindow* w;
        std::optional<QPointF> free;
        ~Back() { w->legendFree_ = free; }
    } back{this, free};
    draw(s);
}

// Finds the plottable nearest a preview position, within 5 surface pixels scaled up with
// shownScale_ (10 at a scale of 2).
std::optional<int> SaveFigureWindow::lineAt(const QPointF& shownPos) const {
    const QPointF pos = shownPos * shownScale_;
    const auto& plottables = surface_->dataPlottables();
    std::optional<int> best;
    double nearest = 5.0 * std::max(1.0, shownScale_);  // within a few pixels of the line
    for (std::size_t i = 0; i < plottables.size(); ++i) {
        // selectTest gives the distance in surface pixels, negative for no hit; with <=, a later
        // plottable at equal distance wins.
        const double d = plottables[i]->selectTest(pos, false);
        if (d >= 0 && d <= nearest) {
            nearest = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Indices outside settings_.lines are ignored; as with the legend, only one line window is open at
// a time.
void SaveFigureWindow::editLine(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= settings_.lines.size()) return;
    if (lineWindow_) lineWindow_->close();
    lineWindow_ = new EditLineWindow(shell_, this, index);
}

// Legend box in preview pixels, empty while the legend is hidden.
QRectF SaveFigureWindow::legendRect() const {
    if (!surface_->legend->visible()) return {};
    const QRectF r = surface_->legend->outerRect();
    return {r.topLeft() / shownScale_, r.size() / shownScale_};
}

void SaveFigureWindow::moveLegend(const QPointF& shownTopLeft) {
    const QPointF p = shownTopLeft * shownScale_;
    const QRect ar = surface_->mainRect()->rect();
    if (ar.width() <= 0 || ar.height() <= 0) return;
    // Stores the top-left as fractions of the axes rect, e.g. axes left 60 and width 400 with x
    // 260 gives 0.5; a degenerate axes rect leaves the legend where it was.
    legendFree_ = QPointF((p.x() - ar.left()) / ar.width(), (p.y() - ar.top()) / ar.height());
    guarded([this] { updatePlot(); });
}

// ------------------------------------------------------------------ legend window

LegendWindow::LegendWindow(ShellHost* shell, SaveFigureWindow* figure)
    : ToolWindows(shell, {.name = QStringLiteral("Legend"), .menuDisable = false}), figure_(figure) {
    const FigureSettings& s = figure->settings();
    auto onReturn = [this] { guarded([this] { preview(); }); };
    grid()->addWidget(new QLabel(QStringLiteral("Legend position:")), 0, 0);
    // The current code is clamped to 0..10 before it picks a position name.
    posEntry = new FieldEdit(QString::fromLatin1(legendPositionNames()[static_cast<std::size_t>(
                                 std::clamp(s.legendPos, 0, 10))]),
                             onReturn, this);
    grid()->addWidget(posEntry, 0, 1);
    grid()->addWidget(new QLabel(QStringLiteral("Legend order:")), 1, 0);
    // The order field shows the committed order, e.g. "[0, 1, 2]".
    orderEntry = new FieldEdit(orderText(s.legendOrder), onReturn, this);
    grid()->addWidget(orderEntry, 1, 1);
    grid()->addWidget(new QLabel(QStringLiteral("Legend:")), 2, 0);
    entrySpin = new QSpinBox(this);
    // One text page per legend text; the spin box picks the page, and its range is 0..0 when there
    // are none.
    entrySpin->setRange(0, std::max(0, static_cast<int>(s.legendTexts.size()) - 1));
    grid()->addWidget(entrySpin, 2, 1);
    textStack = new QStackedWidget(this);
    for (const std::string& text : s.legendTexts) {
        auto* e = new FieldEdit(qstr(text), onReturn, textStack);
        textEntries.push_back(e);
        textStack->addWidget(e);
    }
    grid()->addWidget(textStack, 3, 0, 1, 2);
    connect(entrySpin, &QSpinBox::valueChanged, textStack, &QStackedWidget::setCurrentIndex);
    // Opening the window checks the legend group, which through its toggled handler switches the
    // legend on and redraws.
    if (figure->legendGroup) figure->legendGroup->setChecked(true);
    finishSetup();
}

// Throws when the figure is gone, the order does not list the legend entries or the position name
// is unknown; the output arguments are written only after both checks pass.
void LegendWindow::read(std::vector<int>& order, int& pos, std::vector<std::string>& texts) const {
    if (!figure_) throw TarvikException("Legend: the figure is closed");
    const auto o = readLegendOrder(orderEntry->text().toStdString(), figure_->legendEntryCount());
    if (!o) throw TarvikException("Legend: the order must list legend entries 0 to " +
                                  std::to_string(static_cast<long long>(figure_->legendEntryCount()) - 1));
    const auto p = legendPositionCode(posEntry->text().toStdString());
    if (!p) throw TarvikException("Legend: unknown legend position '" + posEntry->text().toStdString() + "'");
    order = *o;
    pos = *p;
    texts.clear();
    for (QLineEdit* e : textEntries) texts.push_back(e->text().toStdString());
}

// Pressing Return in any field previews without committing.
void LegendWindow::preview() {
    std::vector<int> order;
    int pos = 0;
    std::vector<std::string> texts;
    read(order, pos, texts);
    figure_->previewLegend(order, pos, texts);
}

// Commits the window's values to the figure's settings.
void LegendWindow::applyFunc() {
    std::vector<int> order;
    int pos = 0;
    std::vector<std::string> texts;
    read(order, pos, texts);
    figure_->setLegend(order, pos, texts);
}

void LegendWindow::closeWindow() {
    ToolWindows::closeWindow();
    // Redraws from committed settings, which replaces any preview that was not applied.
    if (figure_) figure_->updatePlot();
}

// ------------------------------------------------------------------ line window

EditLineWindow::EditLineWindow(ShellHost* shell, SaveFigureWindow* figure, int index)
    : ToolWindows(shell, {.name = QStringLiteral("Line"),
                          .menuDisable = false,
                          .applyAndClose = false,
                          .cancelName = QStringLiteral("&Close"),
                          .okName = QStringLiteral("&Apply")}),
      figure_(figure), index_(index) {
    // Each label goes in the left column of the current row, and row is advanced only after the
    // row's control is placed.
    int row = 0;
    auto label = [&](const char* text) { grid()->addWidget(new QLabel(QString::fromLatin1(text)), row, 0); };
    label("Index:");
    indexSpin = new QSpinBox(this);
    indexSpin->setRange(0, std::max(0, static_cast<int>(figure->lineCount()) - 1));
    indexSpin->setValue(index);
    grid()->addWidget(indexSpin, row++, 1);
    label("Line:");
    colorButton = new QPushButton(QStringLiteral("Color"), this);
    grid()->addWidget(colorButton, row++, 1);
    label("Linewidth:");
    lwSpin = spin(this, 0.0, 1000, 1.0);
    grid()->addWidget(lwSpin, row++, 1);
    label("Linestyle:");
    lineStyle = new QComboBox(this);
    for (const auto& [name, style] : lineStyleNames()) lineStyle->addItem(QString::fromLatin1(name));
    grid()->addWidget(lineStyle, row++, 1);
    label("Marker:");
    markerStyle = new QComboBox(this);
    for (const auto& [name, marker] : markerNames()) markerStyle->addItem(QString::fromLatin1(name));
    grid()->addWidget(markerStyle, row++, 1);
    faceColorButton = new QPushButton(QStringLiteral("Facecolor"), this);
    edgeColorButton = new QPushButton(QStringLiteral("Edgecolor"), this);
    grid()->addWidget(faceColorButton, row, 0);
    grid()->addWidget(edgeColorButton, row++, 1);
    label("Markersize:");
    markerSizeSpin = spin(this, 0.0, 1000, 6.0);
    grid()->addWidget(markerSizeSpin, row++, 1);

    // backup is the look as last applied and is restored on close or on switching lines; look
    // holds the live edits.
    backup = look = figure->settings().lines.at(static_cast<std::size_t>(index));
    showLook(look);
    auto refresh = [this] { guarded([this] { changed(); }); };
    // The index spin switches the edited line, putting the old one back to its backup first.
    connect(indexSpin, &QSpinBox::valueChanged, this, [this](int i) { guarded([&] { setIndex(i); }); });
    connect(lwSpin, &QDoubleSpinBox::valueChanged, this, refresh);
    connect(markerSizeSpin, &QDoubleSpinBox::valueChanged, this, refresh);
    connect(lineStyle, &QComboBox::currentIndexChanged, this, refresh);
    connect(markerStyle, &QComboBox::currentIndexChanged, this, refresh);
    connect(colorButton, &QPushButton::clicked, this,
            [this] { guarded([this] { pick(look.color, QStringLiteral("Color")); }); });
    connect(faceColorButton, &QPushButton::clicked, this,
            [this] { guarded([this] { pick(look.face, QStringLiteral("Facecolor")); }); });
    connect(edgeColorButton, &QPushButton::clicked, this,
            [this] { guarded([this] { pick(look.edge, QStringLiteral("Edgecolor")); }); });
    finishSetup();
}

// Signals are blocked so filling the widgets does not call changed; colours have no widget to
// fill.
void EditLineWindow::showLook(const LineLook& l) {
    const QSignalBlocker a(lwSpin), b(lineStyle), c(markerStyle), d(markerSizeSpin);
    lwSpin->setValue(l.width);
    lineStyle->setCurrentText(QString::fromLatin1(lineStyleName(l.style)));
    markerStyle->setCurrentText(QString::fromLatin1(markerName(l.marker)));
    markerSizeSpin->setValue(l.markerSize);
}

void EditLineWindow::changed() {
    look.width = lwSpin->value();
    look.markerSize = markerSizeSpin->value();
    // Unknown names fall back to a solid line and no marker.
    look.style = lineStyleNamed(lineStyle->currentText().toStdString()).value_or(LineStyle::Solid);
    look.marker = markerNamed(markerStyle->currentText().toStdString()).value_or(Marker::None);
    if (!figure_) return;
    // Edits go straight into the figure's settings and are redrawn at once; closing without Apply
    // undoes them through backup.
    figure_->settings().lines.at(static_cast<std::size_t>(index_)) = look;
    figure_->updatePlot();
}

void EditLineWindow::pick(Rgba& target, const QString& title) {
    // the dialog starts at the colour the line had before this edit
    const Rgba start = &target == &look.color ? backup.color : &target == &look.face ? backup.face : backup.edge;
    if (const auto c = chooseColor(this, qcolor(start), title, true)) target = rgba(*c);
    // Runs even when the dialog is cancelled, which only redraws with the unchanged look.
    changed();
}

// The same index, an out-of-range index or a closed figure is ignored.
void EditLineWindow::setIndex(int index) {
    if (!figure_ || index == index_) return;
    auto& lines = figure_->settings().lines;
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return;
    // Unapplied edits to the old line are discarded by writing its backup back.
    lines.at(static_cast<std::size_t>(index_)) = backup;
    index_ = index;
    backup = look = lines.at(static_cast<std::size_t>(index));
    showLook(look);
    figure_->updatePlot();
}

// The look is already in the figure's settings, so applying only makes it the value kept on close.
void EditLineWindow::applyFunc() { backup = look; }

void EditLineWindow::closeWindow() {
    ToolWindows::closeWindow();
    if (!figure_) return;
    // Writes the last applied look back, discarding edits made since the last Apply, then redraws.
    figure_->settings().lines.at(static_cast<std::size_t>(index_)) = backup;
    figure_->updatePlot();
}

}  // namespace tarvik
