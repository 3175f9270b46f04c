/*
 * Builds the three panels around a workspace's plot: a side panel that upd() rebuilds from scratch
 * for the view's kind and shape, a bottom panel for domain, frequency, sweep width, plot and axis
 * units, and a text panel showing picked positions. Widget handlers run through the host's
 * guarded() and reach the view through father_->view(), often by dynamic_cast to the contour,
 * stacked or multi view, doing nothing when the cast fails. Programmatic updates are wrapped in
 * QSignalBlocker, or use user-only signals, so setting a control does not re-run its handler.
 * Position picking hands the view a callback that holds a QPointer to the panel.
 */
#include "gui/panels.h"

#include "core/exceptions.h"
#include "gui/toolHost.h"
#include "gui/widgets.h"
#include "view/currentArrayed.h"
#include "view/currentContour.h"
#include "view/currentMulti.h"

#include <QPointer>

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvik {

// NaN gives "nan" whatever the format; anything else goes through snprintf into 64 bytes, cut off
// if longer. Example: "%#.3g" with 0.5 gives "0.500".
QString formatNumber(const char* format, double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return QString::fromLatin1(buf);
}

namespace {

// Works only when the combo's model is a QStandardItemModel; for another model, or an index
// without an item, nothing changes.
void setItemEnabled(QComboBox* box, int index, bool on) {
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(on);
}

} // namespace

// ------------------------------------------------------------------ side panel

SideFrame::SideFrame(WorkspaceHost* father) : QWidget(father->hostWidget()), father_(father) {
    // The content sits in a scroll area with horizontal scrolling off, so the panel's width comes
    // from the minimum width that upd() sets.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll_);
}

// Stacked, arrayed and contour views show two axes, and only they get the second column of y radio
// buttons.
bool SideFrame::twoD() const {
    const ViewKind k = father_->view().kind();
    return k == ViewKind::Stack || k == ViewKind::Array || k == ViewKind::Contour;
}

void SideFrame::upd() {
    // Rebuilt from scratch: no control keeps stale limits. The old widgets
    // may be sending the signal that led here, so they go later.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Every control pointer is reset, so handlers that test them (setToFrom, setContour,
    // changeProj, setDiagonal and others) return early for a view kind that lacks those controls.
    entries.clear();
    fromSpin = toSpin = stepSpin = nullptr;
    spacingEntry = nullptr;
    numLEntry = nullptr;
    contourSignEntry = contourTypeCombo = maxLimitType = projDropTop = projDropRight = nullptr;
    multiValueLabel = nullptr;
    multiValueEntry = maxContourEntry = minContourEntry = diagonalEntry = nullptr;
    projTraceTop = projTraceRight = projTopRangeMax = projTopRangeMin = projRightRangeMax = projRightRangeMin = nullptr;
    selectTraceButton = addButton = nullptr;
    rangeCheckbox = nullptr;
    rangeWidgets.clear();
    diagonalGroup = nullptr;
    extraBlocks.clear();
    content_ = new QWidget;
    auto* v = new QVBoxLayout(content_);
    dimGrid_ = new QGridLayout;
    plotGrid_ = new QGridLayout;
    v->addLayout(dimGrid_);
    v->addLayout(plotGrid_);
    v->addStretch(1);
    // The button groups are children of content_, so they go with the old content on the next
    // rebuild.
    xGroup_ = new QButtonGroup(content_);
    yGroup_ = new QButtonGroup(content_);

    Current1D& cur = father_->view();
    const Shape shape = cur.master().shape();
    const int ndim = static_cast<int>(shape.size());
    const bool two = twoD();
    WorkspaceHost* main = father_;
    // Per dimension n: the label "D" or "*D" (complex) plus n+1 in row 2n; in row 2n+1 the x radio
    // with id n, the y radio in 2D views, then a slice spinner from 0 to length-1 showing the
    // current location. Example: shape {4, 256} gives spinners 0..3 and 0..255.
    if (ndim > 1) {
        for (int n = 0; n < ndim; ++n) {
            const QString label = (cur.isComplex(n) ? QStringLiteral("*D") : QStringLiteral("D")) + QString::number(n + 1);
            dimGrid_->addWidget(new LeftLabel(label, content_), 2 * n, 0);
            auto* xb = new QRadioButton(content_);
            xGroup_->addButton(xb, n);
            dimGrid_->addWidget(xb, 2 * n + 1, 0);
            if (two) {
                auto* yb = new QRadioButton(content_);
                yGroup_->addButton(yb, n);
                dimGrid_->addWidget(yb, 2 * n + 1, 1);
            }
            auto* spin = new SliceSpinBox(content_, 0, static_cast<int>(shape[static_cast<std::size_t>(n)]) - 1);
            spin->setValue(static_cast<int>(cur.locList()[static_cast<std::size_t>(n)]));
            dimGrid_->addWidget(spin, 2 * n + 1, two ? 2 : 1);
            entries.push_back(spin);
            connect(spin, &QSpinBox::valueChanged, this,
                    [this, main, n] { main->guarded([&] { getSlice(n); }); });
        }
        // In 2D views an x click rearranges both displayed axes; in a 1D view it makes that
        // dimension the plotted one.
        connect(xGroup_, &QButtonGroup::idClicked, this, [this, main, two](int id) {
            main->guarded([&] {
                if (two)
                    setAxes(true);
                else
                    getSlice(id, true);
            });
        });
        connect(yGroup_, &QButtonGroup::idClicked, this,
                [this, main] { main->guarded([&] { setAxes(false); }); });
    }
    const ViewKind kind = cur.kind();
    // The stacked axis is the second-last displayed one. Example: axes {0, 1} with shape {16, 512}
    // gives buildStack(16).
    if ((kind == ViewKind::Stack || kind == ViewKind::Array) && ndim > 1)
        buildStack(static_cast<int>(shape[static_cast<std::size_t>(cur.axes()[cur.axes().size() - 2])]));
    if (kind == ViewKind::Contour && ndim > 1)
        buildContour();
    // Check the displayed axes without running their handlers.
    if (ndim > 1) {
        const QSignalBlocker bx(xGroup_), by(yGroup_);
        if (QAbstractButton* b = xGroup_->button(static_cast<int>(cur.axes().back())))
            b->setChecked(true);
        if (two && cur.axes().size() > 1)
            if (QAbstractButton* b = yGroup_->button(static_cast<int>(cur.axes()[cur.axes().size() - 2])))
                b->setChecked(true);
    }
    if (kind == ViewKind::Multi)
        buildMulti();
    // The range widgets are shown or hidden to match the check box only after all controls exist;
    // activateRanges also passes the limits to the view through changeRanges.
    scroll_->setWidget(content_);
    if (rangeCheckbox)
        activateRanges(rangeCheckbox->isChecked());
    // The width is set after 100 ms, when the content's size hint reflects its laid-out widgets;
    // the QPointer skips content that a later upd() has already replaced, and the scroll bar width
    // is added so it does not cover the controls.
    QPointer<QWidget> c(content_);
    QTimer::singleShot(100, this, [this, c] {
        if (c)
            setMinimumWidth(c->sizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width());
    });
    // One-dimensional data in a 1D plot: nothing to show, no empty column.
    const bool empty = ndim <= 1 && kind != ViewKind::Multi;
    scroll_->setVisible(!empty);
    if (empty)
        setMinimumWidth(0);
}

// Missing settings default to from 0, to size and step 1. From may go up to to-1, to from from+1
// up to size. Example: size 16 gives from 0 (0..15), to 16 (1..16), step 1 (1..16). Values are set
// before the handlers are connected, so building fires nothing.
void SideFrame::buildStack(int size) {
    Current1D& cur = father_->view();
    WorkspaceHost* main = father_;
    const auto& vs = cur.viewSettings;
    const int from = static_cast<int>(vs.stackBegin.value_or(0));
    const int to = static_cast<int>(vs.stackEnd.value_or(size));
    const int step = static_cast<int>(vs.stackStep.value_or(1));
    fromSpin = new SliceSpinBox(content_, 0, std::max(0, to - 1));
    toSpin = new SliceSpinBox(content_, std::min(size, from + 1), size);
    stepSpin = new SliceSpinBox(content_, 1, std::max(1, size));
    fromSpin->setValue(from);
    toSpin->setValue(to);
    stepSpin->setValue(step);
    spacingEntry = new FieldEdit(formatNumber("%#.3g", vs.spacing),
                                 [this, main] { main->guarded([this] { setSpacing(); }); }, content_);
    plotGrid_->addWidget(new LeftLabel(QStringLiteral("From"), content_), 0, 0);
    plotGrid_->addWidget(fromSpin, 1, 0);
    plotGrid_->addWidget(new LeftLabel(QStringLiteral("To"), content_), 2, 0);
    plotGrid_->addWidget(toSpin, 3, 0);
    plotGrid_->addWidget(new LeftLabel(QStringLiteral("Step"), content_), 4, 0);
    plotGrid_->addWidget(stepSpin, 5, 0);
    plotGrid_->addWidget(new LeftLabel(QStringLiteral("Spacing"), content_), 6, 0);
    plotGrid_->addWidget(spacingEntry, 7, 0);
    for (SliceSpinBox* s : {fromSpin, toSpin, stepSpin})
        connect(s, &QSpinBox::valueChanged, this, [this, main] { main->guarded([this] { setToFrom(); }); });
}

void SideFrame::frameEnable(bool enable) { setEnabled(enable); }

// n is the dimension whose spinner changed or whose button was clicked. In a 1D view, moving the
// spinner of the plotted axis moves the plot to another axis: the last one, or the second-last
// when n is last. Example with 3 dimensions: x=2 and spinner 2 changed gives x=1; x=1 and spinner
// 1 changed gives x=2. In 2D views only a button changes x.
void SideFrame::getSlice(int n, bool button) {
    Current1D& cur = father_->view();
    const int ndim = static_cast<int>(entries.size());
    const long long oldX = cur.axes().back();
    long long x = oldX;
    if (button)
        x = n;
    else if (!twoD() && n == oldX)
        x = (n == ndim - 1) ? ndim - 2 : ndim - 1;
    std::vector<long long> loc;
    for (SliceSpinBox* s : entries)
        loc.push_back(s->value());
    // The radio is checked with the group blocked, so this does not call getSlice again.
    if (QAbstractButton* b = xGroup_->button(static_cast<int>(x))) {
        const QSignalBlocker block(xGroup_);
        b->setChecked(true);
    }
    if (twoD())
        cur.setSlice({yGroup_->checkedId(), x}, loc);
    else
        cur.setSlice({x}, loc);
    // A new current axis changes the side panel itself and what the menus allow.
    father_->changed(x != oldX ? Change::Bottom | Change::Side | Change::Menus : Change::Bottom);
}

namespace {

// The two displayed axes trade places: what belongs to a direction goes with it.
void swapContourDirections(CurrentContour& c) {
    // projLimits hold top max, top min, right max, right min, so the top pair trades with the
    // right pair, and the top and right trace positions trade too.
    auto& vs = c.viewSettings;
    std::swap(vs.projLimits[0], vs.projLimits[2]);
    std::swap(vs.projLimits[1], vs.projLimits[3]);
    std::swap(vs.projPos[0], vs.projPos[1]);
    // The diagonal is mirrored by inverting its multiplier, e.g. 2 becomes 0.5; zero, or a value
    // whose inverse is not finite, stays as it is.
    if (vs.diagonalMult != 0.0 && std::isfinite(1.0 / vs.diagonalMult))
        vs.diagonalMult = 1.0 / vs.diagonalMult;
    // Axis types and ppm flags trade places only when exactly two are stored.
    if (vs.axType.size() == 2)
        std::swap(vs.axType[0], vs.axType[1]);
    if (vs.ppm.size() == 2) {
        const bool p0 = vs.ppm[0];
        vs.ppm[0] = vs.ppm[1];
        vs.ppm[1] = p0;
    }
}

} // namespace

// first is true for an x click. When the click makes x equal y, the other axis takes the clicked
// one's old place, so the pair trades. Example: y=0, x=1, click x on 0 gives y=1, x=0; click y on
// 1 instead gives y=1, x=0 as well. Only this trade swaps the contour's direction settings.
void SideFrame::setAxes(bool first) {
    Current1D& cur = father_->view();
    long long x = xGroup_->checkedId();
    long long y = yGroup_->checkedId();
    const long long oldX = cur.axes().back();
    const long long oldY = cur.axes().size() > 1 ? cur.axes()[cur.axes().size() - 2] : oldX;
    if (x == y) {
        if (first)
            y = oldX;
        else
            x = oldY;
        if (auto* c = dynamic_cast<CurrentContour*>(&cur))
            swapContourDirections(*c);
    }
    std::vector<long long> loc;
    for (SliceSpinBox* s : entries)
        loc.push_back(s->value());
    cur.setSlice({y, x}, loc);
    father_->changed(Change::Bottom | Change::Side | Change::Menus);
}

// Applies only to stacked views that still have the stack controls. After the selection is
// applied, the bounds are narrowed with from and to blocked so the change does not re-enter here.
// Example: from 2 and to 10 set from's maximum to 9 and to's minimum to 3.
void SideFrame::setToFrom() {
    auto* stack = dynamic_cast<CurrentStacked*>(&father_->view());
    if (!stack || !fromSpin)
        return;
    const int from = fromSpin->value(), to = toSpin->value(), step = stepSpin->value();
    stack->stackSelect(from, to, step);
    const QSignalBlocker bf(fromSpin), bt(toSpin);
    fromSpin->setMaximum(to - 1);
    toSpin->setMinimum(from + 1);
}

// Unreadable text is replaced by the spacing in use; readable text is reformatted and applied,
// e.g. "0.25" shows as "0.250".
void SideFrame::setSpacing() {
    auto* stack = dynamic_cast<CurrentStacked*>(&father_->view());
    if (!stack || !spacingEntry)
        return;
    const auto v = safeEvalReal(spacingEntry->text(), static_cast<long long>(father_->view().len()));
    if (!v) {
        spacingEntry->setText(formatNumber("%#.3g", stack->viewSettings.spacing));
        return;
    }
    spacingEntry->setText(formatNumber("%#.3g", *v));
    stack->setSpacing(*v);
}

// Only the text changes; no view method is called.
void SideFrame::scrollSpacing(double value) {
    if (spacingEntry)
        spacingEntry->setText(formatNumber("%#.3g", value));
}


// ------------------------------------------------------------------ contour settings

namespace {

// These give null when the view is not of that kind, which the callers test before using it.
CurrentContour* contourOf(WorkspaceHost* host) { return dynamic_cast<CurrentContour*>(&host->view()); }
CurrentMulti* multiOf(WorkspaceHost* host) { return dynamic_cast<CurrentMulti*>(&host->view()); }

QLineEdit* narrowField(QLineEdit* e) {
    e->setMaximumWidth(120);
    return e;
}

} // namespace

// rows and cols are the lengths of the second-last and last axes; the top trace and range spinners
// run over rows, the right ones over cols. run wraps a member function into a slot that calls it
// under guarded().
void SideFrame::buildContour() {
    Current1D& cur = father_->view();
    const auto& vs = cur.viewSettings;
    WorkspaceHost* main = father_;
    const int rows = static_cast<int>(cur.len(-2)), cols = static_cast<int>(cur.len(-1));
    auto run = [this, main](auto f) { return [this, main, f] { main->guarded([&] { (this->*f)(); }); }; };

    auto* typeGroup = new QGroupBox(QStringLiteral("Contour type:"), content_);
    auto* tg = new QGridLayout(typeGroup);
    tg->addWidget(new LeftLabel(QStringLiteral("Number:"), typeGroup), 0, 0);
    // Keyboard tracking is off, so typing a level count sends valueChanged only once the edit is
    // finished, not on each key.
    numLEntry = new QSpinBox(typeGroup);
    numLEntry->setRange(1, 100000);
    numLEntry->setValue(vs.numLevels);
    numLEntry->setKeyboardTracking(false);
    tg->addWidget(numLEntry, 0, 1);
    tg->addWidget(new LeftLabel(QStringLiteral("Sign:"), typeGroup), 1, 0);
    contourSignEntry = new QComboBox(typeGroup);
    contourSignEntry->addItems({QStringLiteral("Both"), QStringLiteral("+ only"), QStringLiteral("- only")});
    // Sign indexes are 0 both, 1 positive, 2 negative; type 0 is linear and 1 multiplier, the only
    // type that shows the multiplier field.
    contourSignEntry->setCurrentIndex(vs.contourSign);
    tg->addWidget(contourSignEntry, 1, 1);
    tg->addWidget(new LeftLabel(QStringLiteral("Type:"), typeGroup), 2, 0);
    contourTypeCombo = new QComboBox(typeGroup);
    contourTypeCombo->addItems({QStringLiteral("Linear"), QStringLiteral("Multiplier")});
    contourTypeCombo->setCurrentIndex(vs.contourType);
    tg->addWidget(contourTypeCombo, 2, 1);
    multiValueLabel = new LeftLabel(QStringLiteral("Multiplier:"), typeGroup);
    multiValueEntry = narrowField(new FieldEdit(formatNumber("%.7g", vs.multiValue), run(&SideFrame::setContour), typeGroup));
    tg->addWidget(multiValueLabel, 3, 0);
    tg->addWidget(multiValueEntry, 3, 1);
    multiValueLabel->setVisible(vs.contourType == 1);
    multiValueEntry->setVisible(vs.contourType == 1);
    connect(numLEntry, &QSpinBox::valueChanged, this, run(&SideFrame::setContour));
    connect(contourSignEntry, &QComboBox::activated, this, run(&SideFrame::setContour));
    connect(contourTypeCombo, &QComboBox::activated, this, run(&SideFrame::setContour));

    auto* limitGroup = new QGroupBox(QStringLiteral("Contour limits [%]:"), content_);
    auto* lg = new QGridLayout(limitGroup);
    lg->addWidget(new LeftLabel(QStringLiteral("Rel. to:"), limitGroup), 0, 0);
    maxLimitType = new QComboBox(limitGroup);
    maxLimitType->addItems({QStringLiteral("Current 2D"), QStringLiteral("Full data")});
    maxLimitType->setCurrentIndex(vs.limitType);
    lg->addWidget(maxLimitType, 0, 1);
    lg->addWidget(new LeftLabel(QStringLiteral("Max:"), limitGroup), 1, 0);
    // Limits are stored as fractions and shown as percent: a maxLevels of 1.0 shows as "100".
    maxContourEntry = narrowField(new FieldEdit(formatNumber("%.7g", vs.maxLevels * 100.0), run(&SideFrame::setContour), limitGroup));
    lg->addWidget(maxContourEntry, 1, 1);
    lg->addWidget(new LeftLabel(QStringLiteral("Min:"), limitGroup), 2, 0);
    minContourEntry = narrowField(new FieldEdit(formatNumber("%.7g", vs.minLevels * 100.0), run(&SideFrame::setContour), limitGroup));
    lg->addWidget(minContourEntry, 2, 1);
    connect(maxLimitType, &QComboBox::activated, this, run(&SideFrame::setContour));

    auto* projGroup = new QGroupBox(QStringLiteral("Projections:"), content_);
    auto* pg = new QGridLayout(projGroup);
    const QStringList kinds{QStringLiteral("Sum"), QStringLiteral("Max"), QStringLiteral("Min"), QStringLiteral("Off"),
                            QStringLiteral("Slice")};
    pg->addWidget(new LeftLabel(QStringLiteral("Top:"), projGroup), 0, 0);
    projDropTop = new QComboBox(projGroup);
    projDropTop->addItems(kinds);
    projDropTop->setCurrentIndex(vs.projTop);
    pg->addWidget(projDropTop, 0, 1);
    projTraceTop = new SliceSpinBox(projGroup, 0, std::max(0, rows - 1));
    projTraceTop->setValue(static_cast<int>(vs.projPos[0]));
    pg->addWidget(projTraceTop, 1, 1);
    pg->addWidget(new LeftLabel(QStringLiteral("Right:"), projGroup), 2, 0);
    projDropRight = new QComboBox(projGroup);
    projDropRight->addItems(kinds);
    projDropRight->setCurrentIndex(vs.projRight);
    pg->addWidget(projDropRight, 2, 1);
    projTraceRight = new SliceSpinBox(projGroup, 0, std::max(0, cols - 1));
    projTraceRight->setValue(static_cast<int>(vs.projPos[1]));
    pg->addWidget(projTraceRight, 3, 1);
    selectTraceButton = new QPushButton(QStringLiteral("Select slices"), projGroup);
    pg->addWidget(selectTraceButton, 4, 1);
    // Index 4 is "Slice": only then are the trace spinner of that direction and the select button
    // shown.
    projTraceTop->setVisible(vs.projTop == 4);
    projTraceRight->setVisible(vs.projRight == 4);
    selectTraceButton->setVisible(vs.projTop == 4 || vs.projRight == 4);
    rangeCheckbox = new QCheckBox(QStringLiteral("Projection ranges"), projGroup);
    rangeCheckbox->setChecked(vs.projLimitsBool);
    pg->addWidget(rangeCheckbox, 5, 0, 1, 2);
    // Each range spinner runs from 0 to size-1; a missing limit falls back to the full span and
    // any stored one is clamped into it. Example: rows 128 with no top max gives 127. Labels and
    // spinners are collected for activateRanges.
    auto rangeBox = [&](const QString& label, int row, int size, std::optional<long long> value, long long fallback) {
        auto* l = new LeftLabel(label, projGroup);
        auto* b = new SliceSpinBox(projGroup, 0, std::max(0, size - 1));
        b->setValue(static_cast<int>(std::clamp<long long>(value.value_or(fallback), 0, std::max(0, size - 1))));
        pg->addWidget(l, row, 0);
        pg->addWidget(b, row, 1);
        rangeWidgets.push_back(l);
        rangeWidgets.push_back(b);
        connect(b, &QSpinBox::valueChanged, this, [this, main] { main->guarded([this] { changeRanges(); }); });
        return b;
    };
    projTopRangeMax = rangeBox(QStringLiteral("Top max:"), 6, rows, vs.projLimits[0], rows - 1);
    projTopRangeMin = rangeBox(QStringLiteral("Top min:"), 7, rows, vs.projLimits[1], 0);
    projRightRangeMax = rangeBox(QStringLiteral("Right max:"), 8, cols, vs.projLimits[2], cols - 1);
    projRightRangeMin = rangeBox(QStringLiteral("Right min:"), 9, cols, vs.projLimits[3], 0);
    // changeProj takes 1 for top and 2 for right, changeTrace 0 for top and 1 for right.
    connect(projDropTop, &QComboBox::activated, this, [this, main](int i) { main->guarded([&] { changeProj(i, 1); }); });
    connect(projDropRight, &QComboBox::activated, this, [this, main](int i) { main->guarded([&] { changeProj(i, 2); }); });
    connect(projTraceTop, &QSpinBox::valueChanged, this, [this, main](int i) { main->guarded([&] { changeTrace(i, 0); }); });
    connect(projTraceRight, &QSpinBox::valueChanged, this, [this, main](int i) { main->guarded([&] { changeTrace(i, 1); }); });
    connect(selectTraceButton, &QPushButton::clicked, this, run(&SideFrame::selectTraces));
    connect(rangeCheckbox, &QCheckBox::toggled, this, [this, main](bool on) { main->guarded([&] { activateRanges(on); }); });

    diagonalGroup = new QGroupBox(QStringLiteral("Diagonal:"), content_);
    diagonalGroup->setCheckable(true);
    diagonalGroup->setChecked(vs.diagonalBool);
    auto* dg = new QGridLayout(diagonalGroup);
    dg->addWidget(new LeftLabel(QStringLiteral("Multiplier:"), diagonalGroup), 0, 0);
    diagonalEntry = narrowField(new FieldEdit(formatNumber("%.7g", vs.diagonalMult), run(&SideFrame::setDiagonal), diagonalGroup));
    dg->addWidget(diagonalEntry, 0, 1);
    connect(diagonalGroup, &QGroupBox::toggled, this, [this, main](bool on) { main->guarded([&] { switchDiagonal(on); }); });

    int row = 0;
    // The four groups go in rows 0 to 3, each spanning three columns.
    for (QGroupBox* g : {typeGroup, limitGroup, projGroup, diagonalGroup})
        plotGrid_->addWidget(g, row++, 0, 1, 3);
}

// Starts from the current settings; an unreadable field keeps its old value and shows a message.
// Absolute values are taken and min and max are put in order. Example: max "-20" and min "50"
// become max 50 and min 20. The written-back percentages are divided by 100 for setLevels.
void SideFrame::setContour() {
    CurrentContour* c = contourOf(father_);
    if (!c || !maxContourEntry)
        return;
    const auto& vs = c->viewSettings;
    double maxV = vs.maxLevels * 100.0, minV = vs.minLevels * 100.0, mult = vs.multiValue;
    if (const auto v = safeEvalReal(maxContourEntry->text()))
        maxV = std::fabs(*v);
    else
        father_->dispMsg(QStringLiteral("Invalid value for contour maximum"));
    if (const auto v = safeEvalReal(minContourEntry->text()))
        minV = std::fabs(*v);
    else
        father_->dispMsg(QStringLiteral("Invalid value for contour minimum"));
    if (minV > maxV)
        std::swap(minV, maxV);
    maxContourEntry->setText(formatNumber("%.7g", maxV));
    minContourEntry->setText(formatNumber("%.7g", minV));
    const int type = contourTypeCombo->currentIndex();
    multiValueLabel->setVisible(type == 1);
    multiValueEntry->setVisible(type == 1);
    if (const auto v = safeEvalReal(multiValueEntry->text()))
        mult = std::fabs(*v);
    else
        father_->dispMsg(QStringLiteral("Invalid value for contour multiplier"));
    multiValueEntry->setText(formatNumber("%.7g", mult));
    c->setLevels(numLEntry->value(), maxV / 100.0, minV / 100.0, maxLimitType->currentIndex(),
                 contourSignEntry->currentIndex(), type, mult);
}

// Mirrors levels changed elsewhere as percent, e.g. 0.05 shows as "5"; without contour controls it
// does nothing.
void SideFrame::scrollLevels(double minLevels, double maxLevels) {
    if (!minContourEntry)
        return;
    minContourEntry->setText(formatNumber("%.7g", minLevels * 100.0));
    maxContourEntry->setText(formatNumber("%.7g", maxLevels * 100.0));
}

// Shows or hides the trace spinner of that direction and the select button to match, then sets the
// projection and redraws it.
void SideFrame::changeProj(int type, int direction) {
    CurrentContour* c = contourOf(father_);
    if (!c || !projDropTop)
        return;
    (direction == 1 ? projTraceTop : projTraceRight)->setVisible(type == 4);
    selectTraceButton->setVisible(projDropTop->currentIndex() == 4 || projDropRight->currentIndex() == 4);
    c->setProjType(type, direction);
    c->clearProj();
    c->showProj();
}

void SideFrame::changeTrace(int index, int direction) {
    CurrentContour* c = contourOf(father_);
    if (!c)
        return;
    c->setProjTraces(index, direction);
    c->clearProj();
    c->showProj();
}

// The callback holds a QPointer, so a pick arriving after the panel is gone is ignored; the view's
// pick mode is set to 3.
void SideFrame::selectTraces() {
    CurrentContour* c = contourOf(father_);
    if (!c)
        return;
    QPointer<SideFrame> self(this);
    c->peakPickFunc = [self](const std::vector<double>& position) {
        if (self)
            self->pickedTraces(position);
    };
    c->peakPick = 3;
}

// Needs the full pick of five values: the y index (position[3]) sets the top trace and the x index
// (position[0]) the right one, each only when that direction is in Slice mode. Setting a spinner
// fires its handler, which calls changeTrace.
void SideFrame::pickedTraces(const std::vector<double>& position) {
    if (position.size() < 5 || !projDropTop)
        return;
    if (projDropTop->currentIndex() == 4)
        projTraceTop->setValue(static_cast<int>(position[3]));
    if (projDropRight->currentIndex() == 4)
        projTraceRight->setValue(static_cast<int>(position[0]));
}

// changeRanges is also called so the view gets the new on or off state with the current limits.
void SideFrame::activateRanges(bool on) {
    for (QWidget* w : rangeWidgets)
        w->setVisible(on);
    changeRanges();
}

void SideFrame::changeRanges() {
    CurrentContour* c = contourOf(father_);
    if (!c || !rangeCheckbox)
        return;
    // The limits go in the order top max, top min, right max, right min, the same order
    // swapContourDirections relies on.
    c->setProjLimits(rangeCheckbox->isChecked(),
                     {projTopRangeMax->value(), projTopRangeMin->value(), projRightRangeMax->value(),
                      projRightRangeMin->value()});
    c->clearProj();
    c->showProj();
}

// std::nullopt leaves the multiplier as it is and changes only whether the diagonal is shown.
void SideFrame::switchDiagonal(bool on) { father_->view().setDiagonal(on, std::nullopt); }

// Unreadable text brings a message and the multiplier in use back into the field; readable text is
// reformatted and applied, leaving on or off as it is.
void SideFrame::setDiagonal() {
    if (!diagonalEntry)
        return;
    Current1D& cur = father_->view();
    const auto v = safeEvalReal(diagonalEntry->text());
    if (!v) {
        father_->dispMsg(QStringLiteral("Invalid value for diagonal multiplier"));
        diagonalEntry->setText(formatNumber("%.7g", cur.viewSettings.diagonalMult));
        return;
    }
    diagonalEntry->setText(formatNumber("%.7g", *v));
    cur.setDiagonal(std::nullopt, *v);
}

// ------------------------------------------------------------------ multi-plot settings

void SideFrame::buildMulti() {
    // One block per overlay, each with colour and remove buttons, scale, offset and shift boxes,
    // and slice controls when the overlay has more than one dimension.
    CurrentMulti* m = multiOf(father_);
    if (!m)
        return;
    WorkspaceHost* main = father_;
    // Offsets are shown divided by 10^oom and multiplied back on change. Example: oom 6 and an
    // offset of 2.5e6 show as 2.5, and 3.0 typed there sets 3e6.
    const int oom = m->getOOM();
    int row = 0;
    for (std::size_t i = 0; i < m->overlays().size(); ++i) {
        const Overlay& o = m->overlays()[i];
        const int idx = static_cast<int>(i);
        ExtraBlock b;
        auto* frame = new QWidget(content_);
        auto* g = new QGridLayout(frame);
        g->setContentsMargins(0, 4, 0, 4);
        // The name is cut to 20 characters and coloured with the overlay's colour.
        b.name = new QLabel(QString::fromStdString(o.name).left(20), frame);
        b.name->setStyleSheet(QStringLiteral("color: %1").arg(QString::fromStdString(colorHex(o.color))));
        g->addWidget(b.name, 0, 0, 1, 3);
        b.colour = new QPushButton(QStringLiteral("Colour"), frame);
        b.remove = new QPushButton(QStringLiteral("x"), frame);
        g->addWidget(b.colour, 1, 0);
        g->addWidget(b.remove, 1, 1);
        connect(b.colour, &QPushButton::clicked, this, [this, main, idx] { main->guarded([&] { setExtraColor(idx); }); });
        connect(b.remove, &QPushButton::clicked, this, [this, main, idx] { main->guarded([&] { delMultiSpec(idx); }); });
        auto box = [&](double value) {
            auto* d = new QDoubleSpinBox(frame);
            d->setDecimals(4);
            d->setRange(-1000.0, 1000.0);
            d->setSingleStep(0.1);
            d->setValue(value);
            d->setKeyboardTracking(false);
            return d;
        };
        g->addWidget(new LeftLabel(QStringLiteral("Scale:"), frame), 2, 0);
        b.scale = box(o.scale);
        g->addWidget(b.scale, 2, 1, 1, 2);
        b.offsetLabel = new LeftLabel(QStringLiteral("Offset (\u00d71e%1):").arg(oom), frame);
        g->addWidget(b.offsetLabel, 3, 0);
        b.offset = box(o.offset / std::pow(10.0, oom));
        g->addWidget(b.offset, 3, 1, 1, 2);
        g->addWidget(new LeftLabel(QStringLiteral("Shift:"), frame), 4, 0);
        b.shift = box(o.shift);
        g->addWidget(b.shift, 4, 1, 1, 2);
        // The handlers capture the index and the host, not the block, and reach the multi view at
        // call time.
        connect(b.scale, &QDoubleSpinBox::valueChanged, this, [main, idx](double v) {
            main->guarded([&] { dynamic_cast<CurrentMulti&>(main->view()).setExtraScale(static_cast<std::size_t>(idx), v); });
        });
        connect(b.offset, &QDoubleSpinBox::valueChanged, this, [main, idx, oom](double v) {
            main->guarded([&] {
                dynamic_cast<CurrentMulti&>(main->view()).setExtraOffset(static_cast<std::size_t>(idx), v * std::pow(10.0, oom));
            });
        });
        connect(b.shift, &QDoubleSpinBox::valueChanged, this, [main, idx](double v) {
            main->guarded([&] { dynamic_cast<CurrentMulti&>(main->view()).setExtraShift(static_cast<std::size_t>(idx), v); });
        });
        const Shape shape = o.data->shape();
        if (shape.size() > 1) {
            b.axes = new QButtonGroup(frame);
            for (std::size_t n = 0; n < shape.size(); ++n) {
                // Each dimension n takes three rows from row 5: the label in row 3n+5, the radio
                // and the spinner in row 3n+6. Example: n=0 uses rows 5 and 6, n=1 rows 8 and 9.
                const int r = 3 * static_cast<int>(n) + 5;
                auto* rb = new QRadioButton(frame);
                b.axes->addButton(rb, static_cast<int>(n));
                g->addWidget(rb, r + 1, 0);
                g->addWidget(new LeftLabel(QStringLiteral("D%1").arg(n + 1), frame), r, 1);
                auto* spin = new SliceSpinBox(frame, 0, static_cast<int>(shape[n]) - 1);
                spin->setValue(n < o.loc.size() ? static_cast<int>(o.loc[n]) : 0);
                g->addWidget(spin, r + 1, 1, 1, 2);
                b.entries.push_back(spin);
                const int dim = static_cast<int>(n);
                connect(spin, &QSpinBox::valueChanged, this,
                        [this, main, dim, idx] { main->guarded([&] { getExtraSlice(dim, idx); }); });
            }
            // The radio of the overlay's plotted axis is checked before the group is connected, so
            // building calls no handler.
            if (!o.axes.empty())
                if (QAbstractButton* rb = b.axes->button(static_cast<int>(o.axes.back())))
                    rb->setChecked(true);
            connect(b.axes, &QButtonGroup::idClicked, this,
                    [this, main, idx](int id) { main->guarded([&] { getExtraSlice(id, idx, true); }); });
        }
        plotGrid_->addWidget(frame, row++, 0, 1, 3);
        extraBlocks.push_back(b);
    }
    addButton = new QPushButton(QStringLiteral("Add data"), content_);
    connect(addButton, &QPushButton::clicked, this, [this, main] { main->guarded([this] { addMultiSpec(); }); });
    plotGrid_->addWidget(addButton, row, 0, 1, 3);
}

// Does nothing without a shell or when the non-editable name choice is cancelled.
void SideFrame::addMultiSpec() {
    ShellHost* shell = father_->shell();
    if (!shell)
        return;
    const QStringList names = shell->workspaceNames();
    bool ok = false;
    const QString name = QInputDialog::getItem(this, QStringLiteral("Select spectrum to show"),
                                               QStringLiteral("Spectrum name:"), names, 0, false, &ok);
    if (ok)
        addMultiSpecNamed(name);
}

// An unknown name throws; after adding, the panel is rebuilt to show the new block.
void SideFrame::addMultiSpecNamed(const QString& name) {
    CurrentMulti* m = multiOf(father_);
    ShellHost* shell = father_->shell();
    if (!m || !shell)
        return;
    std::shared_ptr<Spectrum> data = shell->workspaceRecord(name);
    if (!data)
        throw TarvikException("No workspace named " + name.toStdString());
    m->addExtraData(std::move(data), name.toStdString());
    upd();
}

// The rebuild is needed after removal: the later blocks shift down by one, and their handlers
// captured the old indexes.
void SideFrame::delMultiSpec(int i) {
    if (CurrentMulti* m = multiOf(father_)) {
        m->delExtraData(static_cast<std::size_t>(i));
        upd();
    }
}

// The dialog starts from the overlay's colour; a cancelled dialog gives an invalid colour and
// nothing changes. The name label is recoloured to match.
void SideFrame::setExtraColor(int i) {
    CurrentMulti* m = multiOf(father_);
    if (!m || i < 0 || static_cast<std::size_t>(i) >= extraBlocks.size())
        return;
    const Rgba old = m->overlays()[static_cast<std::size_t>(i)].color;
    const QColor chosen = QColorDialog::getColor(QColor::fromRgbF(float(old.r), float(old.g), float(old.b), float(old.a)), this);
    if (!chosen.isValid())
        return;
    m->setExtraColor(static_cast<std::size_t>(i), Rgba{chosen.redF(), chosen.greenF(), chosen.blueF(), chosen.alphaF()});
    extraBlocks[static_cast<std::size_t>(i)].name->setStyleSheet(QStringLiteral("color: %1").arg(chosen.name()));
}

// The same axis rule as getSlice, for one overlay: moving the spinner of its plotted axis moves
// the plot to the last dimension, or the second-last when that one moved. An overlay without axes
// counts as plotting its last dimension.
void SideFrame::getExtraSlice(int n, int i, bool button) {
    CurrentMulti* m = multiOf(father_);
    if (!m || i < 0 || static_cast<std::size_t>(i) >= extraBlocks.size())
        return;
    ExtraBlock& b = extraBlocks[static_cast<std::size_t>(i)];
    const Overlay& o = m->overlays()[static_cast<std::size_t>(i)];
    const int ndim = static_cast<int>(b.entries.size());
    const long long oldX = o.axes.empty() ? ndim - 1 : o.axes.back();
    long long x = oldX;
    if (button)
        x = n;
    else if (n == oldX)
        x = (n == ndim - 1) ? ndim - 2 : ndim - 1;
    std::vector<long long> loc;
    for (SliceSpinBox* s : b.entries)
        loc.push_back(s->value());
    if (b.axes)
        if (QAbstractButton* rb = b.axes->button(static_cast<int>(x))) {
            const QSignalBlocker block(b.axes);
            rb->setChecked(true);
        }
    m->setExtraSlice(static_cast<std::size_t>(i), {x}, loc);
    m->showFid();
}

// Only multi views need this; redrawing before the rebuild lets the new blocks show the repaired
// positions.
void SideFrame::checkChanged() {
    if (!multiOf(father_))
        return;
    // the redraw repairs the positions of overlays whose records changed shape
    father_->view().showFid();
    upd();
}

// ------------------------------------------------------------------ bottom panel

BottomFrame::BottomFrame(WorkspaceHost* father) : QWidget(father->hostWidget()), father_(father) {
    WorkspaceHost* main = father;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    fourierButton = new QPushButton(QStringLiteral("Fourier"), this);
    // The Fourier button spans rows 1 and 2 of the first column.
    connect(fourierButton, &QPushButton::clicked, this, [this, main] { main->guarded([this] { father_->viewOp([](Current1D& v) { v.complexFourier(); }); }); });
    grid->addWidget(fourierButton, 1, 0, 2, 1);
    auto* group = new QButtonGroup(this);
    timeButton = new QRadioButton(QStringLiteral("Time"), this);
    freqButton = new QRadioButton(QStringLiteral("Frequency"), this);
    group->addButton(timeButton, 0);
    group->addButton(freqButton, 1);
    grid->addWidget(timeButton, 0, 1);
    grid->addWidget(freqButton, 1, 1);
    // Ids 0 (time) and 1 (frequency) go straight to setSpec through changeSpec.
    connect(group, &QButtonGroup::idClicked, this, [this, main](int id) { main->guarded([&] { changeSpec(id); }); });
    // clicked fires only on user clicks, so setChecked in upd() does not call setWholeEcho.
    echoTick = new QCheckBox(QStringLiteral("Whole echo"), this);
    connect(echoTick, &QCheckBox::clicked, this,
            [this, main](bool on) { main->guarded([&] { setWholeEcho(on); }); });
    grid->addWidget(echoTick, 0, 2, 2, 1);
    grid->addWidget(new CenterLabel(QStringLiteral("Freq [MHz]:"), this), 0, 3);
    // Both fields call changeFreq, so editing either applies both values again.
    freqEntry = new FieldEdit(QString(), [this, main] { main->guarded([this] { changeFreq(); }); }, this);
    grid->addWidget(freqEntry, 1, 3);
    grid->addWidget(new CenterLabel(QStringLiteral("Sweepwidth [kHz]:"), this), 0, 4);
    swEntry = new FieldEdit(QString(), [this, main] { main->guarded([this] { changeFreq(); }); }, this);
    grid->addWidget(swEntry, 1, 4);
    grid->addWidget(new CenterLabel(QStringLiteral("Plot:"), this), 0, 5);
    plotDrop = new QComboBox(this);
    plotDrop->addItems({"Real", "Imag", "Both", "Abs"});
    // QComboBox::activated fires only on a user choice, so setCurrentIndex in upd() does not run
    // these handlers.
    connect(plotDrop, &QComboBox::activated, this, [this, main](int i) { main->guarded([&] { changePlot(i); }); });
    grid->addWidget(plotDrop, 1, 5);
    grid->addWidget(new CenterLabel(QStringLiteral("Axis:"), this), 0, 6);
    axisDropTime = new QComboBox(this);
    axisDropTime->addItems({"s", "ms", QStringLiteral("\u03bcs")});
    axisDropFreq = new QComboBox(this);
    axisDropFreq->addItems({"Hz", "kHz", "MHz", "ppm"});
    // The time and frequency combos share one cell; upd() shows only the one for the current
    // domain. Indexes: s 0, ms 1, μs 2; Hz 0, kHz 1, MHz 2, ppm 3.
    for (QComboBox* box : {axisDropTime, axisDropFreq})
        connect(box, &QComboBox::activated, this, [this, main](int i) { main->guarded([&] { changeAxis(i); }); });
    grid->addWidget(axisDropTime, 1, 6);
    grid->addWidget(axisDropFreq, 1, 6);
    axis2Label = new CenterLabel(QStringLiteral("Axis2:"), this);
    axisDropTime2 = new QComboBox(this);
    axisDropTime2->addItems({"s", "ms", QStringLiteral("\u03bcs")});
    axisDropFreq2 = new QComboBox(this);
    axisDropFreq2->addItems({"Hz", "kHz", "MHz", "ppm"});
    for (QComboBox* box : {axisDropTime2, axisDropFreq2})
        connect(box, &QComboBox::activated, this, [this, main](int i) { main->guarded([&] { changeAxis2(i); }); });
    grid->addWidget(axis2Label, 0, 7);
    grid->addWidget(axisDropTime2, 1, 7);
    grid->addWidget(axisDropFreq2, 1, 7);
    grid->setColumnStretch(8, 1);
}

void BottomFrame::upd() {
    Current1D& cur = father_->view();
    // The frequency is shown in MHz and the sweep width in kHz: 100e6 Hz shows as "100.000000".
    freqEntry->setText(formatNumber("%.6f", cur.freq() / 1e6));
    swEntry->setText(formatNumber("%.6f", cur.sw() / 1000.0));
    // The second axis row starts hidden, and ppm is enabled again before it is decided for the
    // current data.
    axis2Label->hide();
    axisDropTime2->hide();
    axisDropFreq2->hide();
    setItemEnabled(axisDropFreq, 3, true);
    const QSignalBlocker b1(timeButton), b2(freqButton), b3(axisDropTime), b4(axisDropFreq), b5(echoTick),
        b6(plotDrop);
    if (cur.spec() == 0) {
        timeButton->setChecked(true);
        axisDropFreq->hide();
        axisDropTime->show();
        axisDropTime->setCurrentIndex(cur.getAxType());
    } else {
        freqButton->setChecked(true);
        axisDropTime->hide();
        axisDropFreq->show();
        // ppm needs a non-zero frequency and reference; only then is index 3 chosen when the view
        // uses ppm, otherwise the axis type index.
        const bool ppmPossible = cur.freq() != 0.0 && cur.ref() != 0.0;
        setItemEnabled(axisDropFreq, 3, ppmPossible);
        axisDropFreq->setCurrentIndex(ppmPossible && cur.getppm() ? 3 : cur.getAxType());
    }
    const ViewKind kind = cur.kind();
    // Contour and arrayed views with more than one dimension also show the units of the
    // second-last axis (index -2).
    if ((kind == ViewKind::Contour || kind == ViewKind::Array) && cur.ndim() > 1) {
        const QSignalBlocker c1(axisDropTime2), c2(axisDropFreq2);
        axis2Label->show();
        setItemEnabled(axisDropFreq2, 3, true);
        if (cur.spec(-2) == 0) {
            axisDropTime2->show();
            axisDropTime2->setCurrentIndex(cur.getAxType(-2));
        } else {
            axisDropFreq2->show();
            const bool ppmPossible = cur.freq(-2) != 0.0 && cur.ref(-2) != 0.0;
            setItemEnabled(axisDropFreq2, 3, ppmPossible);
            axisDropFreq2->setCurrentIndex(ppmPossible && cur.getppm(-2) ? 3 : cur.getAxType(-2));
        }
    }
    echoTick->setChecked(cur.wholeEcho());
    plotDrop->setCurrentIndex(cur.viewSettings.plotType);
}

void BottomFrame::frameEnable(bool enable) { setEnabled(enable); }

void BottomFrame::changeSpec(int id) {
    father_->viewOp([id](Current1D& v) { v.setSpec(id); });
    // The panel is updated afterwards to show the unit combo of the new domain.
    upd();
}

void BottomFrame::setWholeEcho(bool on) {
    father_->viewOp([on](Current1D& v) { v.setWholeEcho(on ? 1 : 0); });
}

// Values that can't be used stay std::nullopt and are left unchanged by setFreq; a zero sweep
// width is rejected. Example: "50" kHz becomes 50000 Hz and "300" MHz 3e8 Hz.
void BottomFrame::changeFreq() {
    WorkspaceHost* main = father_;
    const auto len = static_cast<long long>(father_->view().len());
    std::optional<double> sw;
    if (const auto v = safeEvalReal(swEntry->text(), len)) {
        if (*v == 0.0)
            main->dispMsg(QStringLiteral("Sweepwidth cannot be 0"));
        else
            sw = *v * 1000.0;
    } else {
        main->dispMsg(QStringLiteral("Invalid sweepwidth"));
    }
    std::optional<double> freq;
    if (const auto v = safeEvalReal(freqEntry->text(), len))
        freq = *v * 1e6;
    else
        main->dispMsg(QStringLiteral("Invalid spectrum frequency"));
    // Nothing readable: nothing to change (and no empty history line).
    if (freq || sw)
        father_->viewOp([&](Current1D& v) { v.setFreq(freq, sw); });
    // Always runs, so fields with rejected text show the values in use again.
    upd();
}

void BottomFrame::changePlot(int index) { father_->view().setPlotType(index); }

void BottomFrame::changeAxis(int index, bool update) { father_->view().setAxType(index, update); }

// -2 selects the second-last axis, the vertical one of contour and arrayed views.
void BottomFrame::changeAxis2(int index, bool update) { father_->view().setAxType(index, update, -2); }

// ------------------------------------------------------------------ text panel

TextFrame::TextFrame(WorkspaceHost* father) : QWidget(father->hostWidget()), father_(father) {
    WorkspaceHost* main = father;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Vertical scrolling is off and the height is fixed to one row plus a horizontal scroll bar,
    // so the fields scroll sideways when the panel is narrow.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new QWidget;
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(2, 2, 2, 2);
    getButton = new QPushButton(QStringLiteral("&Get Position"), row);
    connect(getButton, &QPushButton::clicked, this, [this, main] { main->guarded([this] { getPosition(); }); });
    grid->addWidget(getButton, 0, 0);
    int col = 1;
    // Labels and fields take alternating columns from column 1, each field 60% as wide as its size
    // hint; the y fields are collected so upd() can hide them.
    auto field = [&](const QString& label, const QString& initial, bool isY) {
        auto* l = new QLabel(label, row);
        auto* e = new FieldEdit(initial, {}, row);
        e->setFixedWidth(static_cast<int>(0.6 * e->sizeHint().width()));
        grid->addWidget(l, 0, col++);
        grid->addWidget(e, 0, col++);
        if (isY) {
            yWidgets_.push_back(l);
            yWidgets_.push_back(e);
        }
        return e;
    };
    xpoint = field(QStringLiteral("x-Position:"), QStringLiteral("0"), false);
    ypoint = field(QStringLiteral("y-Position:"), QStringLiteral("0"), true);
    xpos = field(QStringLiteral("x-Value:"), QStringLiteral("0.0"), false);
    ypos = field(QStringLiteral("y-Value:"), QStringLiteral("0.0"), true);
    amp = field(QStringLiteral("Amp:"), QStringLiteral("0.0"), false);
    deltaxpoint = field(QStringLiteral("\u0394x:"), QStringLiteral("0.0"), false);
    deltaypoint = field(QStringLiteral("\u0394y:"), QStringLiteral("0.0"), true);
    deltaamp = field(QStringLiteral("\u0394amp:"), QStringLiteral("0.0"), false);
    grid->setColumnStretch(col, 1);
    scroll->setWidget(row);
    scroll->setFixedHeight(row->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    outer->addWidget(scroll);
}

void TextFrame::upd() {
    // Only contour views have a y readout.
    const bool contour = father_->view().kind() == ViewKind::Contour;
    for (QWidget* w : yWidgets_)
        w->setVisible(contour);
}

// Each descendant widget is switched individually, rather than the panel itself.
void TextFrame::frameEnable(bool enable) {
    for (QWidget* w : findChildren<QWidget*>())
        w->setEnabled(enable);
}

void TextFrame::getPosition() {
    Current1D& cur = father_->view();
    // The callback holds a QPointer, so a pick arriving after the panel is gone is ignored.
    QPointer<TextFrame> self(this);
    cur.peakPickFunc = [self](const std::vector<double>& position) {
        if (self)
            self->setLabels(position);
    };
    // a cross-hair with the horizontal line where there is a y position to read
    cur.peakPick = cur.kind() == ViewKind::Contour ? 2 : 1;
}

// A pick carries x index, x value and amplitude, plus y index and y value when it has five
// entries; shorter picks than three are ignored. Differences are taken from the previous pick: an
// x value of 2.0 after 1.5 shows Δx "0.500".
void TextFrame::setLabels(const std::vector<double>& position) {
    if (position.size() < 3)
        return;
    if (position.size() >= 5) {
        ypoint->setText(QString::number(static_cast<long long>(position[3])));
        deltaypoint->setText(formatNumber("%#.3g", std::fabs(oldy - position[4])));
        ypos->setText(formatNumber("%#.3g", position[4]));
        oldy = position[4];
    }
    const double x = position[1], a = position[2];
    deltaxpoint->setText(formatNumber("%#.3g", std::fabs(oldx - x)));
    deltaamp->setText(formatNumber("%#.3g", std::fabs(oldamp - a)));
    xpoint->setText(QString::number(static_cast<long long>(position[0])));
    xpos->setText(formatNumber("%#.3g", x));
    amp->setText(formatNumber("%#.3g", a));
    oldx = x;
    oldamp = a;
}

} // namespace tarvik
