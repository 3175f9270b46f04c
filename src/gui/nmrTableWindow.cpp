/*
 * Builds the NMR table window: a periodic grid of per-element frequency fields over an NmrTable
 * model, plus any number of per-element detail windows and a list window opened from it. Each edit
 * goes through a model setter and then refresh(), which rewrites every field from the model and
 * then refreshes the open detail and list windows, so the widgets hold no values of their own.
 * Callbacks run through guarded, which hands them to the host's guarded when there is a host and
 * otherwise calls them directly. All three window types delete themselves on close, and closing
 * the table closes its children first.
 */
#include "gui/nmrTableWindow.h"

#include "gui/menuActions.h"
#include "gui/tensorWindows.h"
#include "gui/widgets.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Border in the spin's colour, background of the same hue and saturation
// with HSL lightness 245.
QString spinStyle(const std::string& colourName) {
    const QColor border(QString::fromStdString(colourName));
    // hslHue() is -1 for achromatic colours such as grey, black or white; it is raised to 0 so
    // fromHsl gets a valid hue.
    const QColor back = QColor::fromHsl(border.hslHue() < 0 ? 0 : border.hslHue(), border.hslSaturation(), 245);
    return QStringLiteral("QLineEdit{border: 2px solid %1; background-color: %2;}")
        .arg(border.name(), back.name());
}

// Forces rich text so the <sub> and <sup> markup in headings and cell labels is rendered rather
// than left to auto-detection.
QLabel* richLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::RichText);
    return l;
}

} // namespace

// ------------------------------------------------------------------ periodic table

PeriodicTable::PeriodicTable(ToolHost* father, IsotopeInfo info)
    : QWidget(father ? father->hostWidget() : nullptr, Qt::Window), father_(father), table_(std::move(info)) {
    // The window deletes itself on close, which lets the menu action create it with new and never
    // hold it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("NMR table"));
    auto* outer = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(richLabel(QStringLiteral("B<sub>0</sub>[T]:"), this));
    // The callback reads the field's text when it runs, so the value typed at that moment is
    // passed to the model.
    b0Entry = new FieldEdit(QString(), [this] { guarded([this] { setB0Text(b0Entry->text()); }); }, this);
    b0Entry->setMaximumWidth(90);
    top->addWidget(b0Entry);
    top->addWidget(new QLabel(QStringLiteral("e[GHz]:"), this));
    electronEntry =
        new FieldEdit(QString(), [this] { guarded([this] { setElectronText(electronEntry->text()); }); }, this);
    electronEntry->setMaximumWidth(90);
    top->addWidget(electronEntry);
    top->addWidget(new QLabel(QStringLiteral("Spin:"), this));
    legendLayout_ = new QGridLayout;
    legendLayout_->setSpacing(2);
    top->addLayout(legendLayout_);
    top->addStretch(1);
    auto* detailsButton = new QPushButton(QStringLiteral("Details"), this);
    connect(detailsButton, &QPushButton::clicked, this, [this] { guarded([this] { openDetails(1); }); });
    top->addWidget(detailsButton);
    auto* listButton = new QPushButton(QStringLiteral("List"), this);
    connect(listButton, &QPushButton::clicked, this, [this] { guarded([this] { openList(); }); });
    top->addWidget(listButton);
    outer->addLayout(top);

    problemLabel = new QLabel(this);
    problemLabel->setStyleSheet(QStringLiteral("QLabel{color: red;}"));
    problemLabel->setWordWrap(true);
    const auto& warnings = table_.info().warnings;
    // Only the first warning is shown; with three warnings the label reads the first plus " (and 2
    // more problems)". The same text goes to the host's message line when there is a host.
    if (!warnings.empty()) {
        QString text = q(warnings.front());
        if (warnings.size() > 1)
            text += QStringLiteral(" (and %1 more problems)").arg(warnings.size() - 1);
        problemLabel->setText(text);
        if (father_)
            father_->dispMsg(text, QStringLiteral("red"));
    }
    problemLabel->setVisible(!warnings.empty());
    outer->addWidget(problemLabel);

    auto* cells = new QGridLayout;
    cells->setSpacing(3);
    // Atomic numbers run from 1 to maxAtomNum; an element for which cellPosition gives no place
    // gets no cell and no entry in the maps.
    for (int z = 1; z <= table_.maxAtomNum(); ++z) {
        const auto pos = cellPosition(z);
        if (!pos)
            continue;
        auto* cell = new QFrame(this);
        auto* cl = new QVBoxLayout(cell);
        cl->setContentsMargins(1, 1, 1, 1);
        cl->setSpacing(1);
        auto* label = richLabel(q(table_.cellLabel(z)), cell);
        cl->addWidget(label);
        // No callback here; Return is connected below so the lambda can capture this cell's atomic
        // number and entry.
        auto* entry = new FieldEdit(QString(), {}, cell);
        connect(entry, &QLineEdit::returnPressed, this,
                [this, z, entry] { guarded([this, z, entry] { setElementText(z, entry->text()); }); });
        entry->setFixedWidth(70);
        cl->addWidget(entry);
        cells->addWidget(cell, pos->row, pos->column);
        cellLabels[z] = label;
        cellEntries[z] = entry;
        // The cell frame, its label and its entry all map to the same z, so a double click on any
        // part of the cell finds the element in eventFilter.
        for (QObject* o : {static_cast<QObject*>(cell), static_cast<QObject*>(label), static_cast<QObject*>(entry)}) {
            o->installEventFilter(this);
            cellOf_[o] = z;
        }
    }
    // A gap between the periods and the lanthanides and actinides.
    cells->setRowMinimumHeight(7, 0);
    outer->addLayout(cells);
    outer->addStretch(1);
    // Fills every field, colour and the spin legend from the model before the window is shown.
    refresh();
}

PeriodicTable::~PeriodicTable() = default;

void PeriodicTable::guarded(const std::function<void()>& f) {
    if (father_)
        father_->guarded(f);
    else
        f();
}

void PeriodicTable::refresh() {
    b0Entry->setText(q(table_.b0Text()));
    electronEntry->setText(q(table_.electronText()));
    // Walks only the cells that were created, so elements without a grid position are never
    // touched.
    for (auto& [z, entry] : cellEntries) {
        // The label carries the mass number of the selected isotope.
        cellLabels.at(z)->setText(q(table_.cellLabel(z)));
        entry->setText(q(table_.cellText(z)));
        entry->setReadOnly(!table_.cellEditable(z));
        const auto colour = table_.cellColour(z);
        // An empty style sheet clears the colour of a cell whose isotope has none.
        entry->setStyleSheet(colour ? spinStyle(*colour) : QString());
    }
    // The legend boxes are deleted and rebuilt on every refresh, with the column index restarting
    // at 0, so the legend always matches the current legendSpins list.
    for (QLineEdit* l : legend)
        delete l;
    legend.clear();
    int column = 0;
    for (int twoI : table_.legendSpins()) {
        auto* box = new QLineEdit(q(spinName(twoI)), this);
        box->setReadOnly(true);
        box->setAlignment(Qt::AlignCenter);
        box->setFixedWidth(42);
        box->setStyleSheet(spinStyle(spinColour(twoI)));
        legendLayout_->addWidget(box, 0, column++);
        legend.push_back(box);
    }
    // Open child windows are brought up to date after the table; each pointer is checked before
    // use.
    for (auto& d : details)
        if (d)
            d->refresh();
    if (list)
        list->refresh();
}

void PeriodicTable::setB0Text(const QString& text) {
    // An unreadable value sets nothing, but refresh still runs, so the field falls back to the
    // model's current text.
    if (const auto v = safeEvalReal(text))
        table_.setB0(*v);
    refresh();
}

void PeriodicTable::setElectronText(const QString& text) {
    if (const auto v = safeEvalReal(text))
        table_.setElectronFreq(*v);
    refresh();
}

void PeriodicTable::setElementText(int atomNum, const QString& text) {
    // A read-only cell ignores typed text; the refresh below restores its shown value.
    if (table_.cellEditable(atomNum))
        if (const auto v = safeEvalReal(text))
            table_.setElementFrequency(atomNum, *v);
    refresh();
}

void PeriodicTable::setIsotopeText(std::size_t isotope, const QString& text) {
    if (const auto v = safeEvalReal(text))
        table_.setFrequency(isotope, *v);
    refresh();
}

DetailWindow* PeriodicTable::openDetails(int atomNum) {
    // Each call opens a new detail window, even for an element already shown; all of them are kept
    // for refresh and close.
    auto* d = new DetailWindow(this, atomNum);
    details.emplace_back(d);
    d->show();
    return d;
}

ListWindow* PeriodicTable::openList() {
    // Only the latest list window is held, so only that one is refreshed and closed by this table.
    auto* l = new ListWindow(this);
    list = l;
    l->show();
    return l;
}

bool PeriodicTable::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto it = cellOf_.find(watched);
        // An editable field keeps its double click for selecting text.
        auto* entry = qobject_cast<QLineEdit*>(watched);
        // The details open unless the double click landed on an editable line edit; returning true
        // consumes the event.
        if (it != cellOf_.end() && !(entry && !entry->isReadOnly())) {
            const int z = it->second;
            guarded([this, z] { openDetails(z); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PeriodicTable::closeEvent(QCloseEvent* event) {
    // Child windows are closed before this one; they delete themselves through WA_DeleteOnClose.
    for (auto& d : details)
        if (d)
            d->close();
    if (list)
        list->close();
    event->accept();
}

// ------------------------------------------------------------------ details

namespace {
// Ten headings in grid columns 1 to 10, with column 0 left for the radio buttons; index 5 is the
// frequency column, shown as an editable field in each row.
const char* const DETAIL_HEADINGS[] = {"Mass:",
                                       "Spin:",
                                       "Abundance [%]:",
                                       "γ [10<sup>7</sup> rad s<sup>-1</sup> T<sup>-1</sup>]:",
                                       "Q [fm<sup>2</sup>]:",
                                       "Frequency [MHz]:",
                                       "Sensitivity:",
                                       "Sample:",
                                       "Condition:",
                                       "Linewidth:"};
}

DetailWindow::DetailWindow(PeriodicTable* table, int atomNum) : QWidget(table, Qt::Window), table_(table) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Details"));
    const NmrTable& t = table_->table();
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("N:"), this));
    numberBox = new QSpinBox(this);
    // The range stays at least 1 to 1 even when the model has no elements.
    numberBox->setRange(1, std::max(1, t.maxAtomNum()));
    top->addWidget(numberBox);
    top->addWidget(new QLabel(QStringLiteral("Element:"), this));
    symbolBox = new QComboBox(this);
    for (const std::string& s : t.sortedSymbols())
        symbolBox->addItem(q(s));
    top->addWidget(symbolBox);
    top->addWidget(new QLabel(QStringLiteral("Name:"), this));
    nameLabel = new QLabel(this);
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);
    nameLabel->setMinimumWidth(120);
    top->addWidget(nameLabel);
    top->addStretch(1);
    referenceBox = new QComboBox(this);
    // One entry per isotope in the model's info, so the combo index is the isotope index used as
    // the sensitivity reference.
    for (std::size_t i = 0; i < t.info().size(); ++i)
        referenceBox->addItem(q(t.info().formatName[i]));
    top->addWidget(referenceBox);
    outer->addLayout(top);

    rowsLayout_ = new QGridLayout;
    for (int c = 0; c < 10; ++c) {
        auto* h = richLabel(QString::fromUtf8(DETAIL_HEADINGS[c]), this);
        rowsLayout_->addWidget(h, 0, c + 1);
    }
    outer->addLayout(rowsLayout_);
    outer->addStretch(1);
    radios_ = new QButtonGroup(this);
    // The button id is the isotope index assigned in buildRows.
    connect(radios_, &QButtonGroup::idClicked, this,
            [this](int id) { table_->guarded([this, id] { selectIsotope(static_cast<std::size_t>(id)); }); });
    // updating_ blocks the valueChanged that setAtomNum's own setValue emits, which would
    // otherwise call setAtomNum again.
    connect(numberBox, &QSpinBox::valueChanged, this, [this](int v) {
        if (!updating_)
            table_->guarded([this, v] { setAtomNum(v); });
    });
    // activated is emitted only on a user choice, not on setCurrentIndex, so no updating_ check is
    // needed here.
    connect(symbolBox, &QComboBox::activated, this,
            [this](int i) { table_->guarded([this, i] { setSymbol(i); }); });
    connect(referenceBox, &QComboBox::activated, this,
            [this](int i) { table_->guarded([this, i] { setReference(i); }); });
    setAtomNum(atomNum);
}

void DetailWindow::setAtomNum(int atomNum) {
    const NmrTable& t = table_->table();
    // Out-of-range numbers are clamped: 0 becomes 1, and 200 with a maximum of 118 becomes 118.
    atomNum_ = std::clamp(atomNum, 1, std::max(1, t.maxAtomNum()));
    updating_ = true;
    numberBox->setValue(atomNum_);
    const int symbolIndex = symbolBox->findText(q(t.symbolOf(atomNum_)));
    // A symbol not in the combo leaves the previous selection in place.
    if (symbolIndex >= 0)
        symbolBox->setCurrentIndex(symbolIndex);
    updating_ = false;
    nameLabel->setText(q(t.elementNameOf(atomNum_)));
    buildRows();
}

void DetailWindow::setSymbol(int index) {
    // A symbol the model cannot map to an atomic number is ignored.
    if (const auto z = table_->table().atomNumOfSymbol(symbolBox->itemText(index).toStdString()))
        setAtomNum(*z);
}

void DetailWindow::setReference(int isotope) {
    if (isotope < 0 || static_cast<std::size_t>(isotope) >= table_->table().info().size())
        return;
    reference_ = static_cast<std::size_t>(isotope);
    refresh();
}

void DetailWindow::selectIsotope(std::size_t isotope) {
    // The table's refresh also reaches this window's refresh, which updates the radio buttons.
    table_->table().select(atomNum_, isotope);
    table_->refresh();
}

void DetailWindow::buildRows() {
    for (Row& r : rows) {
        // Deleting a radio button removes it from the button group; the nullptr kept in labels for
        // column 5 is a no-op delete.
        delete r.radio;
        for (QLabel* l : r.labels)
            delete l;
        delete r.frequency;
    }
    rows.clear();
    const NmrTable& t = table_->table();
    int line = 1;
    for (std::size_t iso : t.isotopesOf(atomNum_)) {
        Row r{iso, nullptr, {}, nullptr};
        auto* radio = new QRadioButton(this);
        radios_->addButton(radio, static_cast<int>(iso));
        r.radio = radio;
        rowsLayout_->addWidget(radio, line, 0);
        for (int c = 0; c < 10; ++c) {
            if (c == 5) {
                // A nullptr placeholder keeps labels indexed like the headings, so refresh can use
                // the same column index for both.
                r.labels.push_back(nullptr);
                r.frequency = new FieldEdit(QString(), {}, this);
                r.frequency->setMinimumWidth(100);
                // The lambda captures the isotope index and the field pointer rather than the row,
                // since rows is rebuilt for every element change.
                connect(r.frequency, &QLineEdit::returnPressed, this, [this, iso, f = r.frequency] {
                    table_->guarded([this, iso, f] { table_->setIsotopeText(iso, f->text()); });
                });
                rowsLayout_->addWidget(r.frequency, line, c + 1);
                continue;
            }
            auto* l = new SelectLabel(QString(), this);
            r.labels.push_back(l);
            rowsLayout_->addWidget(l, line, c + 1);
        }
        rows.push_back(std::move(r));
        ++line;
    }
    refresh();
}

void DetailWindow::refresh() {
    const NmrTable& t = table_->table();
    const auto selected = t.selected(atomNum_);
    for (Row& r : rows) {
        const std::size_t i = r.isotope;
        // Ordered like DETAIL_HEADINGS; index 5 is empty because the frequency field is filled
        // separately.
        const std::string texts[] = {t.massText(i),          t.spinText(i), t.abundanceText(i), t.gammaText(i),
                                     t.qText(i),             "",            t.sensitivityText(i, reference_),
                                     t.info().refSample[i],  t.info().sampleCondition[i],      t.linewidthText(i)};
        for (int c = 0; c < 10; ++c)
            if (r.labels[static_cast<std::size_t>(c)])
                r.labels[static_cast<std::size_t>(c)]->setText(q(texts[c]));
        r.frequency->setText(q(t.frequencyText(i)));
        // Without a frequency ratio there is nothing to set the field from.
        r.frequency->setReadOnly(!t.frequency(i));
        // Only the model's selected isotope is checked; with no selection every radio is cleared.
        static_cast<QRadioButton*>(r.radio)->setChecked(selected && *selected == i);
    }
    // The combo is set only when it differs from reference_, which also lets the model's reference
    // show after a rebuild.
    if (referenceBox->currentIndex() != static_cast<int>(reference_))
        referenceBox->setCurrentIndex(static_cast<int>(reference_));
}

// ------------------------------------------------------------------ list

ListWindow::ListWindow(PeriodicTable* table) : QWidget(table, Qt::Window), table_(table) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("List"));
    resize(900, 800);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Order:"), this));
    orderBox = new QComboBox(this);
    // The combo index is cast to ListOrder in refresh, so these names must stay in ListOrder's
    // order.
    for (const char* name : LIST_ORDER_NAMES)
        orderBox->addItem(QString::fromUtf8(name));
    top->addWidget(orderBox);
    top->addStretch(1);
    outer->addLayout(top);
    tableWidget = new QTableWidget(this);
    tableWidget->setColumnCount(static_cast<int>(LIST_COLUMN_NAMES.size()));
    QStringList headers;
    for (const char* name : LIST_COLUMN_NAMES)
        headers << QString::fromUtf8(name);
    tableWidget->setHorizontalHeaderLabels(headers);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->verticalHeader()->hide();
    outer->addWidget(tableWidget);
    // currentIndexChanged also fires on programmatic changes, so any change of order rebuilds the
    // list.
    connect(orderBox, &QComboBox::currentIndexChanged, this, [this] { table_->guarded([this] { refresh(); }); });
    refresh();
}

void ListWindow::refresh() {
    const NmrTable& t = table_->table();
    // currentIndex() is -1 for an empty combo; it is raised to 0 so the cast gives a valid order.
    const auto rowsOrder = t.listRows(static_cast<ListOrder>(std::max(0, orderBox->currentIndex())));
    tableWidget->setRowCount(static_cast<int>(rowsOrder.size()));
    for (int r = 0; r < static_cast<int>(rowsOrder.size()); ++r) {
        const auto cells = t.listRow(rowsOrder[static_cast<std::size_t>(r)]);
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(q(cells[static_cast<std::size_t>(c)]));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // The table widget takes ownership of each item and deletes the one it replaces.
            tableWidget->setItem(r, c, item);
        }
    }
    tableWidget->resizeColumnsToContents();
}

// ------------------------------------------------------------------ menu actions

void registerNmrTableActions(ActionRegistry& r) {
    ShellHost* shell = &r.shell();
    // The window is given the shell as host and owns itself through WA_DeleteOnClose, so each
    // trigger opens a new, independent table.
    r.add("nmrtableAct", [shell] { (new PeriodicTable(shell, loadProgramIsotopes(nullptr)))->show(); });
}

} // namespace tarvik
