/*
 * Turns the text of form entries into values and lays the entries out in a grid. readEntry picks
 * an evaluator by rule and then rounds or clamps the result. FormField reads its QLineEdit through
 * readEntry, calling its length callback afresh on every read; its throwing readers raise the
 * spec's message where the try readers return nothing. Form stacks each field's optional label and
 * its entry down one column, handing every field the same length callback.
 */
#include "gui/form.h"

#include "core/exceptions.h"
#include "core/safeEval.h"
#include "gui/widgets.h"
#include "view/processingRules.h"

#include <QGridLayout>

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// Complex mode with `length` unbound: the same checks as on a slice.
std::optional<Value> complexUnbound(std::string_view text) {
    std::optional<Value> v = safeEval(text, EvalKind::C, EvalNames{});
    if (!v)
        return std::nullopt;
    // A boolean result becomes the integer 1 or 0 rather than being rejected.
    if (v->is<bool>())
        return Value(static_cast<long long>(v->as<bool>()));
    if (v->isNumber())
        return std::isfinite(v->toDouble()) ? v : std::nullopt;
    if (v->is<cplx>() && std::isfinite(v->as<cplx>().real()) && std::isfinite(v->as<cplx>().imag()))
        return v;
    return std::nullopt;
}

} // namespace

std::optional<Value> readEntry(ReadRule rule, std::string_view text, std::optional<long long> length) {
    if (rule == ReadRule::Complex)
        return length ? evalComplex(text, *length) : complexUnbound(text);
    const std::optional<double> v = safeEvalReal(text, length);
    if (!v)
        return std::nullopt;
    if (rule == ReadRule::Real)
        return Value(*v);
    const std::optional<long long> i = roundedIndex(*v);
    if (!i)
        return std::nullopt;
    // Without a length only the lower bound holds: a rounded value of -3 becomes 0.
    if (rule == ReadRule::Index)
        return Value(length ? clampIndex(*i, *length) : std::max(*i, 0LL));
    return Value(*i);
}

FormField::FormField(FieldSpec spec, QLineEdit* edit, Length length)
    : spec_(std::move(spec)), edit_(edit), length_(std::move(length)) {}

std::optional<Value> FormField::tryRead() const {
    // length_() is called here, at each read, so the entry follows the slice shown at that moment.
    return readEntry(spec_.rule, edit_->text().toStdString(), length_());
}

std::optional<double> FormField::tryReal() const {
    const auto v = tryRead();
    if (!v || !v->isNumber())
        return std::nullopt;
    return v->toDouble();
}

std::optional<long long> FormField::tryInteger() const {
    const auto v = tryRead();
    // Only an int64 value counts, so a Real-rule field whose text is 3 still gives nothing here,
    // because the Real rule yields a double.
    if (!v || !v->is<std::int64_t>())
        return std::nullopt;
    return static_cast<long long>(v->as<std::int64_t>());
}

Value FormField::read() const {
    auto v = tryRead();
    if (!v)
        throw TarvikException(spec_.message);
    return std::move(*v);
}

double FormField::real() const {
    const auto v = tryReal();
    if (!v)
        throw TarvikException(spec_.message);
    return *v;
}

long long FormField::integer() const {
    const auto v = tryInteger();
    if (!v)
        throw TarvikException(spec_.message);
    return *v;
}

void FormField::setText(const QString& text) { edit_->setText(text); }

void FormField::setInteger(long long v) { edit_->setText(QString::number(v)); }

Form::Form(QWidget* owner, QGridLayout* grid, FormField::Length length, int column, int firstRow)
    : owner_(owner), grid_(grid), length_(std::move(length)), column_(column), row_(firstRow) {}

Form::~Form() = default;

FormField& Form::add(FieldSpec spec, std::function<void()> onReturn) {
    // An empty label takes no row; a labelled field uses two rows, so two labelled fields from row
    // 0 fill rows 0 to 3 and leave nextRow at 4.
    if (!spec.label.isEmpty())
        grid_->addWidget(new CenterLabel(spec.label, owner_), row_++, column_);
    auto* edit = new FieldEdit(spec.initial, std::move(onReturn), owner_);
    grid_->addWidget(edit, row_++, column_);
    // Fields are held through unique_ptr so the reference returned below stays valid when the
    // vector grows.
    fields_.push_back(std::make_unique<FormField>(std::move(spec), edit, length_));
    return *fields_.back();
}

}  // namespace tarvik
