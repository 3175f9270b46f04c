#include "gui/panels.h"

#include "gui/toolHost.h"
#include "gui/widgets.h"
#include "view/currentStacked.h"

#include <QPointer>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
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

#include <cmath>
#include <cstdio>

namespace tarvik {

QString formatNumber(const char* format, double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return QString::fromLatin1(buf);
}

namespace {

void setItemEnabled(QComboBox* box, int index, bool on) {
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(on);
}

} // namespace

// ------------------------------------------------------------------ side panel

SideFrame::SideFrame(WorkspaceHost* father) : QWidget(father->hostWidget()), father_(father) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll_);
}

bool SideFrame::twoD() const { return father_->view().kind() == ViewKind::Stack; }

void SideFrame::upd() {
    // Rebuilt from scratch: no control keeps stale limits. The old widgets
    // may be sending the signal that led here, so they go later.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    entries.clear();
    fromSpin = toSpin = stepSpin = nullptr;
    spacingEntry = nullptr;
    content_ = new QWidget;
    auto* v = new QVBoxLayout(content_);
    dimGrid_ = new QGridLayout;
    plotGrid_ = new QGridLayout;
    v->addLayout(dimGrid_);
    v->addLayout(plotGrid_);
    v->addStretch(1);
    xGroup_ = new QButtonGroup(content_);
    yGroup_ = new QButtonGroup(content_);

    Current1D& cur = father_->view();
    const Shape shape = cur.master().shape();
    const int ndim = static_cast<int>(shape.size());
    const bool two = twoD();
    WorkspaceHost* main = father_;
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
    if (two && ndim > 1) {
        const int size = static_cast<int>(shape[static_cast<std::size_t>(cur.axes()[cur.axes().size() - 2])]);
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
    // Check the displayed axes without running their handlers.
    if (ndim > 1) {
        const QSignalBlocker bx(xGroup_), by(yGroup_);
        if (QAbstractButton* b = xGroup_->button(static_cast<int>(cur.axes().back())))
            b->setChecked(true);
        if (two && cur.axes().size() > 1)
            if (QAbstractButton* b = yGroup_->button(static_cast<int>(cur.axes()[cur.axes().size() - 2])))
                b->setChecked(true);
    }
    scroll_->setWidget(content_);
    QPointer<QWidget> c(content_);
    QTimer::singleShot(100, this, [this, c] {
        if (c)
            setMinimumWidth(c->sizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width());
    });
    // One-dimensional data in a 1D plot: nothing to show, no empty column.
    const bool empty = ndim <= 1;
    scroll_->setVisible(!empty);
    if (empty)
        setMinimumWidth(0);
}

void SideFrame::frameEnable(bool enable) { setEnabled(enable); }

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
    }
    std::vector<long long> loc;
    for (SliceSpinBox* s : entries)
        loc.push_back(s->value());
    cur.setSlice({y, x}, loc);
    father_->changed(Change::Bottom | Change::Side | Change::Menus);
}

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

void SideFrame::scrollSpacing(double value) {
    if (spacingEntry)
        spacingEntry->setText(formatNumber("%#.3g", value));
}

// ------------------------------------------------------------------ bottom panel

BottomFrame::BottomFrame(WorkspaceHost* father) : QWidget(father->hostWidget()), father_(father) {
    WorkspaceHost* main = father;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    fourierButton = new QPushButton(QStringLiteral("Fourier"), this);
    connect(fourierButton, &QPushButton::clicked, this, [this, main] { main->guarded([this] { father_->viewOp([](Current1D& v) { v.complexFourier(); }); }); });
    grid->addWidget(fourierButton, 1, 0, 2, 1);
    auto* group = new QButtonGroup(this);
    timeButton = new QRadioButton(QStringLiteral("Time"), this);
    freqButton = new QRadioButton(QStringLiteral("Frequency"), this);
    group->addButton(timeButton, 0);
    group->addButton(freqButton, 1);
    grid->addWidget(timeButton, 0, 1);
    grid->addWidget(freqButton, 1, 1);
    connect(group, &QButtonGroup::idClicked, this, [this, main](int id) { main->guarded([&] { changeSpec(id); }); });
    echoTick = new QCheckBox(QStringLiteral("Whole echo"), this);
    connect(echoTick, &QCheckBox::clicked, this,
            [this, main](bool on) { main->guarded([&] { setWholeEcho(on); }); });
    grid->addWidget(echoTick, 0, 2, 2, 1);
    grid->addWidget(new CenterLabel(QStringLiteral("Freq [MHz]:"), this), 0, 3);
    freqEntry = new FieldEdit(QString(), [this, main] { main->guarded([this] { changeFreq(); }); }, this);
    grid->addWidget(freqEntry, 1, 3);
    grid->addWidget(new CenterLabel(QStringLiteral("Sweepwidth [kHz]:"), this), 0, 4);
    swEntry = new FieldEdit(QString(), [this, main] { main->guarded([this] { changeFreq(); }); }, this);
    grid->addWidget(swEntry, 1, 4);
    grid->addWidget(new CenterLabel(QStringLiteral("Plot:"), this), 0, 5);
    plotDrop = new QComboBox(this);
    plotDrop->addItems({"Real", "Imag", "Both", "Abs"});
    connect(plotDrop, &QComboBox::activated, this, [this, main](int i) { main->guarded([&] { changePlot(i); }); });
    grid->addWidget(plotDrop, 1, 5);
    grid->addWidget(new CenterLabel(QStringLiteral("Axis:"), this), 0, 6);
    axisDropTime = new QComboBox(this);
    axisDropTime->addItems({"s", "ms", QStringLiteral("\u03bcs")});
    axisDropFreq = new QComboBox(this);
    axisDropFreq->addItems({"Hz", "kHz", "MHz", "ppm"});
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
        connect(box, &QComboBox::activated, this, [this, main](int i) {
            main->guarded([&] { father_->view().setAxType(i, true, -2); });
        });
    grid->addWidget(axis2Label, 0, 7);
    grid->addWidget(axisDropTime2, 1, 7);
    grid->addWidget(axisDropFreq2, 1, 7);
    grid->setColumnStretch(8, 1);
}

void BottomFrame::upd() {
    Current1D& cur = father_->view();
    freqEntry->setText(formatNumber("%.6f", cur.freq() / 1e6));
    swEntry->setText(formatNumber("%.6f", cur.sw() / 1000.0));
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
        const bool ppmPossible = cur.freq() != 0.0 && cur.ref() != 0.0;
        setItemEnabled(axisDropFreq, 3, ppmPossible);
        axisDropFreq->setCurrentIndex(ppmPossible && cur.getppm() ? 3 : cur.getAxType());
    }
    echoTick->setChecked(cur.wholeEcho());
    plotDrop->setCurrentIndex(cur.viewSettings.plotType);
}

void BottomFrame::frameEnable(bool enable) { setEnabled(enable); }

void BottomFrame::changeSpec(int id) {
    father_->viewOp([id](Current1D& v) { v.setSpec(id); });
    upd();
}

void BottomFrame::setWholeEcho(bool on) {
    father_->viewOp([on](Current1D& v) { v.setWholeEcho(on ? 1 : 0); });
}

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
    upd();
}

void BottomFrame::changePlot(int index) { father_->view().setPlotType(index); }

void BottomFrame::changeAxis(int index, bool update) { father_->view().setAxType(index, update); }

// ------------------------------------------------------------------ text panel

TextFrame::TextFrame(WorkspaceHost* father) : QWidget(father->hostWidget()), father_(father) {
    WorkspaceHost* main = father;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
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
    // Only contour views have a y readout; none exists yet in this build.
    for (QWidget* w : yWidgets_)
        w->hide();
}

void TextFrame::frameEnable(bool enable) {
    for (QWidget* w : findChildren<QWidget*>())
        w->setEnabled(enable);
}

void TextFrame::getPosition() {
    Current1D& cur = father_->view();
    QPointer<TextFrame> self(this);
    cur.peakPickFunc = [self](const std::vector<double>& position) {
        if (self)
            self->setLabels(position);
    };
    cur.peakPick = 1;
}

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
