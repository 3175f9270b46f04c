#pragma once
// A declarative entry form for tool windows: each field is a label, an entry,
// a reading rule and the message raised when the entry cannot be read. The
// fields stack in one column of the window's grid, label above entry.
#include "core/value.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QGridLayout;
class QLineEdit;
class QWidget;

namespace tarvik {

// How an entry is read. `length` is bound to the points of the displayed
// slice; windows without data leave it unbound.
enum class ReadRule {
    Real,     // a finite real number
    Rounded,  // a finite real rounded half to even to a 64-bit integer
    Index,    // as Rounded, then limited to [0, length] (to 0 and above without data)
    Complex,  // a finite real or complex number, as evaluated (whole stays whole)
};

// The rule applied to a text: a double (Real), an integer (Rounded, Index) or
// a number (Complex); absent when unreadable.
std::optional<Value> readEntry(ReadRule rule, std::string_view text, std::optional<long long> length);

struct FieldSpec {
    QString label;  // above the entry; none when empty
    QString initial;
    ReadRule rule = ReadRule::Real;
    std::string message;  // TarvikException text when the entry is unreadable
};

class FormField {
public:
    using Length = std::function<std::optional<long long>()>;
    FormField(FieldSpec spec, QLineEdit* edit, Length length);
    QLineEdit* edit() const { return edit_; }
    const FieldSpec& spec() const { return spec_; }

    // By the field's rule; absent when unreadable.
    std::optional<Value> tryRead() const;
    std::optional<double> tryReal() const;
    std::optional<long long> tryInteger() const;
    // The same, raising the field's message when unreadable.
    Value read() const;
    double real() const;
    long long integer() const;

    void setText(const QString& text);
    void setInteger(long long v);

private:
    FieldSpec spec_;
    QLineEdit* edit_;
    Length length_;
};

class Form {
public:
    // Fields go into `grid` at `column`, from `firstRow` down.
    Form(QWidget* owner, QGridLayout* grid, FormField::Length length, int column = 0, int firstRow = 0);
    ~Form();
    // `onReturn` runs when the user presses Return in the entry.
    FormField& add(FieldSpec spec, std::function<void()> onReturn = {});
    int nextRow() const { return row_; }

private:
    QWidget* owner_;
    QGridLayout* grid_;
    FormField::Length length_;
    int column_;
    int row_;
    std::vector<std::unique_ptr<FormField>> fields_;
};

}  // namespace tarvik
