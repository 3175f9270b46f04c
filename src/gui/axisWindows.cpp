/*
 * Builds the two axis windows and registers their menu actions. XaxWindow turns an expression, or
 * a linear or logarithmic start/stop pair, into one value per point of the current axis. Return in
 * any field previews: the values fill the table and are shown on the view. Ok computes them again
 * and sets them through the workspace. RefWindow takes a line's frequency, typed or picked on the
 * spectrum, and a ppm value for it, turns them into a reference frequency, sets that on the axis
 * and, when a name is given, stores it; bad input raises TarvikException.
 */
#include "gui/axisWindows.h"

#include "core/exceptions.h"
#include "core/safeEval.h"
#include "gui/menuActions.h"
#include "gui/programPaths.h"
#include "gui/widgets.h"
#include "view/current1D.h"
#include "view/entryRules.h"
#include "view/macroBook.h"
#include "view/processingRules.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>

namespace tarvik {

namespace {

std::string textOf(const QLineEdit* e) { return e->text().toStdString(); }
QString qstr(const std::string& s) { return QString::fromStdString(s); }

// Start and stop fields side by side on a page of the stack.
QWidget* rangePage(QWidget* parent, QLineEdit*& start, QLineEdit*& stop, const std::function<void()>& onReturn) {
    // start and stop are out-parameters: the caller's pointers are set here, so the window can
    // reach fields that live on a stack page. Both fields share the caller's Return handler.
    auto* page = new QWidget(parent);
    auto* g = new QGridLayout(page);
    g->setContentsMargins(0, 0, 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Start [s]:")), 0, 0);
    start = new FieldEdit(QString(), onReturn, page);
    start->setMaximumWidth(120);
    g->addWidget(start, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Stop [s]:")), 1, 0);
    stop = new FieldEdit(QString(), onReturn, page);
    stop->setMaximumWidth(120);
    g->addWidget(stop, 1, 1);
    return page;
}

} // namespace

// ------------------------------------------------------------------ user x axis

XaxWindow::XaxWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("User defined x-axis"), .resizable = true}) {
    // Every entry shares this handler. preview can throw TarvikException from getValues, so it
    // runs inside guarded like the other callbacks.
    auto onReturn = [this] { guarded([this] { preview(); }); };
    grid()->addWidget(new CenterLabel(QStringLiteral("Input x-axis values:")), 0, 0, 1, 2);
    typeDrop = new QComboBox(this);
    typeDrop->addItems({QStringLiteral("Expression"), QStringLiteral("Linear"), QStringLiteral("Logarithmic")});
    grid()->addWidget(typeDrop, 1, 0, 1, 2);
    stack_ = new QStackedWidget(this);
    exprEntry = new FieldEdit(QString(), onReturn, stack_);
    stack_->addWidget(exprEntry);
    stack_->addWidget(rangePage(stack_, linStartEntry, linStopEntry, onReturn));
    stack_->addWidget(rangePage(stack_, logStartEntry, logStopEntry, onReturn));
    // The dropdown items (Expression, Linear, Logarithmic) are in the same order as the pages
    // added to the stack, so the combo index picks the page directly; getValues switches on the
    // same index.
    connect(typeDrop, &QComboBox::currentIndexChanged, stack_, &QStackedWidget::setCurrentIndex);
    grid()->addWidget(stack_, 2, 0, 1, 2);
    // One row per point of the axis, fixed when the window is built; preview fills column 1 and
    // leaves the index column alone.
    const long long n = length();
    table = new QTableWidget(static_cast<int>(n), 2, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("Value [s]")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < static_cast<int>(n); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(QString::number(i)));
        table->setItem(i, 1, new QTableWidgetItem(QString()));
    }
    grid()->addWidget(table, 3, 0, 1, 2);
    resize(250, 500);
    finishSetup();
}

std::vector<double> XaxWindow::getValues() const {
    const long long n = length();
    // Index 1 is linear and 2 is logarithmic; anything else, including 0 (Expression), evaluates
    // the expression text for n points.
    switch (typeDrop->currentIndex()) {
    case 1: {
        const auto start = safeEvalReal(textOf(linStartEntry));
        if (!start)
            throw TarvikException("X-axis: linear start value is not valid");
        const auto stop = safeEvalReal(textOf(linStopEntry));
        if (!stop)
            throw TarvikException("X-axis: linear stop value is not valid");
        return linearAxis(*start, *stop, n);
    }
    case 2: {
        const auto start = safeEvalReal(textOf(logStartEntry));
        // Logarithmic ends must be strictly positive: a start of 0 or -1 is refused here, before
        // logAxis sees it.
        if (!start || *start <= 0.0)
            throw TarvikException("X-axis: logarithmic start value is not valid");
        const auto stop = safeEvalReal(textOf(logStopEntry));
        if (!stop || *stop <= 0.0)
            throw TarvikException("X-axis: logarithmic stop value is not valid");
        return logAxis(*start, *stop, n);
    }
    default:
        return xaxValues(textOf(exprEntry), n);
    }
}

void XaxWindow::preview() {
    const std::vector<double> values = getValues();
    // Bounded by both sizes, so a result longer than the table fills only the existing rows and a
    // shorter one leaves the remaining rows as they were.
    for (std::size_t i = 0; i < values.size() && static_cast<int>(i) < table->rowCount(); ++i)
        table->item(static_cast<int>(i), 1)->setText(qstr(shortG(values[i])));
    view().setXaxPreview(values);
}

void XaxWindow::applyFunc() {
    // Computed again rather than taken from the preview, so Ok uses the current field text even if
    // Return was never pressed.
    const std::vector<double> values = getValues();
    workspace()->viewOp([&](Current1D& v) { v.setXax(values); });
}

// ------------------------------------------------------------------ reference

RefWindow* RefWindow::open(WorkspaceHost& father) {
    // A spec() of 0 gets the time-data refusal before any window is made; the constructor itself
    // does not check this.
    if (father.view().spec() == 0)
        throw TarvikException("Setting ppm is only available for frequency data");
    return new RefWindow(&father, programFile(QStringLiteral("References.txt")));
}

RefWindow::RefWindow(WorkspaceHost* father, const QString& referencesPath)
    : PickingToolWindow(father, {.name = QStringLiteral("Reference")}) {
    // Read anew at each opening; a missing file leaves "User Defined" alone.
    QFile file(referencesPath);
    std::string text;
    if (file.open(QIODevice::ReadOnly))
        text = file.read(1 << 20).toStdString();
    secondary_ = secondaryReferences(text);
    auto onReturn = [this] { guarded([this] { rewrite(); }); };
    grid()->addWidget(new CenterLabel(QStringLiteral("Name:")), 0, 0);
    nameEntry = new FieldEdit(QString(), {}, this);
    grid()->addWidget(nameEntry, 1, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Frequency [MHz]:")), 2, 0);
    // view().ref() is in Hz; dividing by 1e6 gives the MHz the label asks for.
    freqEntry = new FieldEdit(qstr(fixed7(father->view().ref() / 1e6)), onReturn, this);
    grid()->addWidget(freqEntry, 3, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Secondary Reference:")), 4, 0);
    refSecond = new QComboBox(this);
    for (const auto& [name, value] : secondary_)
        refSecond->addItem(qstr(name));
    // The combo items were added in the order of secondary_, so the chosen index selects the same
    // pair, whose second string goes into the ppm field. The bounds check skips an index of -1.
    connect(refSecond, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && static_cast<std::size_t>(i) < secondary_.size())
            refEntry->setText(qstr(secondary_[static_cast<std::size_t>(i)].second));
    });
    grid()->addWidget(refSecond, 5, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Reference [ppm]:")), 6, 0);
    refEntry = new FieldEdit(QStringLiteral("0.0"), onReturn, this);
    grid()->addWidget(refEntry, 7, 0);
    // Picking starts here, so a click on the spectrum fills freqEntry through picked.
    startPicking();
    finishSetup();
}

void RefWindow::picked(long long index) {
    const Current1D& cur = view();
    const std::vector<double>& x = cur.xax();
    if (index >= 0 && static_cast<std::size_t>(index) < x.size())
        freqEntry->setText(qstr(fixed7((cur.ref() + x[static_cast<std::size_t>(index)]) / 1e6)));
    // Re-armed after each pick so the next click also picks.
    armPick();
}

void RefWindow::rewrite() {
    const auto freq = safeEvalReal(textOf(freqEntry), length());
    const auto ppm = safeEvalReal(textOf(refEntry), length());
    // If either field does not evaluate, nothing is rewritten and the typed text stays for the
    // user to correct.
    if (!freq || !ppm)
        return;
    freqEntry->setText(qstr(fixed7(*freq)));
    refEntry->setText(qstr(plainDecimal(*ppm)));
}

void RefWindow::applyFunc() {
    applying([&] {
        const auto freq = safeEvalReal(textOf(freqEntry), length());
        const auto ppm = safeEvalReal(textOf(refEntry), length());
        // a reference at or below zero Hz means nothing
        if (!freq || !ppm || *freq <= 0.0 || *ppm <= -1e6)
            throw TarvikException("Not a valid value");
        // freq is in MHz as shown in its field; referenceFrequency combines it with the ppm value
        // into the value set on the axis and stored.
        const double reffreq = referenceFrequency(*freq, *ppm);
        const QString name = nameEntry->text();
        if (!name.isEmpty()) {
            // The duplicate-name check runs before anything is changed, so a clash leaves both the
            // reference list and the axis untouched.
            if (host()->macroBook().reference(name.toStdString()))
                throw TarvikException("Reference name '" + name.toStdString() + "' already exists");
            // With a shell the reference is added through it; otherwise it goes straight into the
            // host's macro book.
            if (ShellHost* shell = workspace()->shell())
                shell->referenceAdd(reffreq, name);
            else
                host()->macroBook().addReference(name.toStdString(), reffreq);
        }
        // The axis reference is set last, after any naming has succeeded; with an empty name only
        // this step happens.
        workspace()->viewOp([&](Current1D& v) { v.setRef(reffreq); });
    });
}

// ------------------------------------------------------------------ menu actions

void registerAxisActions(ActionRegistry& r) {
    r.onWorkspace("userxAct", [](WorkspaceHost& w) { new XaxWindow(&w); });
    // open throws on time data, so the action then makes no window.
    r.onWorkspace("setrefAct", [](WorkspaceHost& w) { RefWindow::open(w); });
}

} // namespace tarvik
