#pragma once
// The NMR periodic table and its details and list windows. The state (field,
// selected isotopes, texts, sorting) is the Qt-free NmrTable; these windows
// show it and hand typed values to it.
#include "nmr/nmrTable.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace tarvik {

class ActionRegistry;
class ToolHost;
class DetailWindow;
class ListWindow;

// "NMR table": one cell per element with the frequency of its selected
// isotope at the current field.
class PeriodicTable : public QWidget {
public:
    // `info` is the isotope table; its warnings are shown in the main
    // window's status bar and, when nothing could be read, in the window.
    PeriodicTable(ToolHost* father, IsotopeInfo info);
    ~PeriodicTable() override;

    NmrTable& table() { return table_; }
    // Rewrites every field, the legend and every open details and list window.
    void refresh();
    DetailWindow* openDetails(int atomNum);
    ListWindow* openList();
    void guarded(const std::function<void()>& f);

    // Return in a field: B0, electron frequency, an element's frequency.
    void setB0Text(const QString& text);
    void setElectronText(const QString& text);
    void setElementText(int atomNum, const QString& text);
    void setIsotopeText(std::size_t isotope, const QString& text);

    QLineEdit* b0Entry;
    QLineEdit* electronEntry;
    QLabel* problemLabel;  // what went wrong with the isotope file, if anything
    std::map<int, QLabel*> cellLabels;
    std::map<int, QLineEdit*> cellEntries;
    std::vector<QLineEdit*> legend;
    std::vector<QPointer<DetailWindow>> details;
    QPointer<ListWindow> list;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ToolHost* father_;
    NmrTable table_;
    QGridLayout* legendLayout_;
    std::map<QObject*, int> cellOf_;  // double-click targets
};

// "Details": all isotopes of one element.
class DetailWindow : public QWidget {
public:
    DetailWindow(PeriodicTable* table, int atomNum);
    void setAtomNum(int atomNum);
    void setSymbol(int index);
    void setReference(int isotope);
    void selectIsotope(std::size_t isotope);
    void refresh();
    int atomNum() const { return atomNum_; }

    QSpinBox* numberBox;
    QComboBox* symbolBox;
    QLabel* nameLabel;
    QComboBox* referenceBox;
    // One row per isotope of the shown element: the radio button and the
    // texts of the columns after it.
    struct Row {
        std::size_t isotope;
        QWidget* radio;
        std::vector<QLabel*> labels;  // mass, spin, abundance, gamma, Q, -, sensitivity, sample, condition, linewidth
        QLineEdit* frequency;
    };
    std::vector<Row> rows;

private:
    void buildRows();
    PeriodicTable* table_;
    QGridLayout* rowsLayout_;
    QButtonGroup* radios_;
    int atomNum_ = 1;
    std::size_t reference_ = 0;
    bool updating_ = false;
};

// "List": every isotope in a table sorted by the chosen order.
class ListWindow : public QWidget {
public:
    explicit ListWindow(PeriodicTable* table);
    void refresh();

    QComboBox* orderBox;
    QTableWidget* tableWidget;

private:
    PeriodicTable* table_;
};

void registerNmrTableActions(ActionRegistry& registry);

} // namespace tarvik
