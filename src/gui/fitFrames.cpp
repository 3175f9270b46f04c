/*
 * Builds the type-specific option controls of a fitting tab's parameter frame and the Czjzek
 * library window. makeFitTypeControls picks a FitTypeControls subclass by the model key. Each
 * subclass creates its Settings through a Builder, and the base store, show and reset move them to
 * and from the model's header as key/value text. Subclasses add rules and actions: enabling by
 * spinning mode or Czjzek type, picking peaks or shift values on the plot, converting shift
 * conventions and setting the MQ shear and scale. CzjzekPrefWindow edits the library settings and
 * generates or loads a library on a worker thread with progress. It also draws a site's Czjzek
 * distribution as contours.
 */
#include "gui/fitFrames.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "core/safeEval.h"
#include "gui/fitWindows.h"
#include "io/specIO.h"
#include "nmr/tensorConversions.h"
#include "sim/czjzekFiles.h"
#include "sim/mqmas.h"
#include "view/contour.h"
#include "view/current1D.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace tarvik {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string str(const QString& s) { return s.toStdString(); }

// Message for a parameter field or limit that does not read as a number.
const char* const kInvalid = "Fitting: One of the inputs is not valid";
// The index order is used elsewhere: 0 is static, 1 finite spinning and 2 infinite spinning, both
// in the enabling rules and as quad.spinType.
const std::vector<std::string> kModes = {"Static", "Finite MAS", "Infinite MAS"};
// Spins from 1 upward in half steps. spinOf relies on this order: index i means spin 1 + i/2.
const std::vector<std::string> kSpins = {"1", "3/2", "2", "5/2", "3", "7/2", "4", "9/2"};
// Half-integer spins only. Index i is spin 1.5 + i wherever this list backs a combo.
const std::vector<std::string> kHalfSpins = {"3/2", "5/2", "7/2", "9/2"};
// MQ orders; index i is order 3 + 2i.
const std::vector<std::string> kMqs = {"3", "5", "7", "9"};
// Index 1 is Extended, which applyTypeStates tests for.
const std::vector<std::string> kMethods = {"Normal", "Extended"};
const std::vector<std::string> kDs = {"1", "2", "3", "4", "5"};
// Index-aligned with kConventionFiles, which holds what the header stores. The index is also the
// ShiftConvention passed to shiftConversion.
const std::vector<std::string> kConventionTexts = {"\u03b411 - \u03b422 - \u03b433", "\u03b4xx - \u03b4yy - \u03b4zz",
                                                   "\u03b4iso - \u03b4aniso - \u03b7", "\u03b4iso - \u03a9 - \u03ba"};
const std::vector<std::string> kConventionFiles = {"delta_11 - delta_22 - delta_33", "delta_xx - delta_yy - delta_zz",
                                                   "delta_iso - delta_aniso - eta", "delta_iso - omega - kappa"};

// Default text of a key among the type's header defaults; empty when the type has none.
std::string defaultOf(const std::string& fitKey, const std::string& key) {
    for (const auto& [k, v] : sim::headerSettings(fitKey))
        if (k == key) return v;
    return {};
}

// First match wins. A missing key gives an empty string, so callers cannot tell missing from
// empty.
std::string headerValue(const HeaderSettings& h, const std::string& key) {
    for (const auto& [k, v] : h)
        if (k == key) return v;
    return {};
}

// Overwrites the first entry with the key, or appends one, so the header keeps its order.
void setHeader(HeaderSettings& h, const std::string& key, const std::string& value) {
    for (auto& [k, v] : h)
        if (k == key) {
            v = value;
            return;
        }
    h.emplace_back(key, value);
}

// Evaluates the text as an expression. The result is absent for an unreadable expression, a
// non-number, NaN or infinity.
std::optional<double> evalReal(const QString& text) {
    const auto v = safeEval(str(text), EvalKind::FI, EvalNames{});
    if (!v || !v->isNumber()) return std::nullopt;
    const double d = v->toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// The number a parameter field holds; absent for a link or an unreadable text.
std::optional<double> fieldNumber(const QLineEdit* e) {
    const auto v = sim::readParamText(str(e->text()));
    if (!v) return std::nullopt;
    // A link reads as the non-double alternative and so gives absent.
    if (const double* d = std::get_if<double>(&*v)) return *d;
    return std::nullopt;
}

// For example, "5/2" is at index 3, giving 1 + 1.5 = 2.5. An unlisted text falls back to 1.5.
double spinOf(const std::string& text) {
    const auto it = std::find(kSpins.begin(), kSpins.end(), text);
    return it == kSpins.end() ? 1.5 : 1.0 + 0.5 * static_cast<double>(it - kSpins.begin());
}

// Unit text of shift labels: "ppm" on a ppm axis, else the frequency unit.
QString shiftUnit(const Current1D& v) {
    if (v.getppm()) return QStringLiteral("ppm");
    static const char* f[] = {"Hz", "kHz", "MHz"};
    // The axis type is clamped to 0..2 before indexing the three names.
    return QString::fromLatin1(f[std::clamp(v.getAxType(), 0, 2)]);
}

}  // namespace

// Position gets the shift unit, shortened for the two Czjzek types. Listed names get fixed labels,
// and Definition1..3 get empty ones that CsaControls fills. Any other name is shown with a colon.
QString fitColumnTitle(const std::string& key, const std::string& name, const QString& unit) {
    static const std::map<std::string, QString> fixed = {
        {"T", QStringLiteral("T [s]:")},
        {"D", QStringLiteral("D [m^2/s]:")},
        {"Lorentz", QStringLiteral("Lorentz [Hz]:")},
        {"Gauss", QStringLiteral("Gauss [Hz]:")},
        {"Cq", QStringLiteral("C<sub>Q</sub> [MHz]:")},
        {"eta", QStringLiteral("\u03b7:")},
        {"Sigma", QStringLiteral("\u03c3 [MHz]:")},
        {"SigmaCS", QStringLiteral("\u03c3CS [Hz]:")},
        {"Cq0", QStringLiteral("C<sub>Q</sub>0 [MHz]:")},
        {"eta0", QStringLiteral("\u03b70:")},
        {"Lorentz2", QStringLiteral("Lorentz 2 [Hz]:")},
        {"Gauss2", QStringLiteral("Gauss 2 [Hz]:")},
        {"Lorentz1", QStringLiteral("Lorentz 1 [Hz]:")},
        {"Gauss1", QStringLiteral("Gauss 1 [Hz]:")},
        {"Spinspeed", QStringLiteral("Spin. speed [kHz]:")},
        {"Definition1", QString()},
        {"Definition2", QString()},
        {"Definition3", QString()},
    };
    if (name == "Position") {
        const bool shortName = key == "quadczjzek" || key == "mqmasczjzek";
        return (shortName ? QStringLiteral("Pos [") : QStringLiteral("Position [")) + unit + QStringLiteral("]:");
    }
    if (const auto it = fixed.find(name); it != fixed.end()) return it->second;
    return q(name) + QStringLiteral(":");
}

// False only for quaddeconv and mqmas.
bool fitSingleLinks(const std::string& key) { return key != "quaddeconv" && key != "mqmas"; }

// ------------------------------------------------------------ FitTypeControls

FitTypeControls::~FitTypeControls() = default;

// Linear lookup by header key. Null when the type has no such setting, which lets the shared rules
// skip it.
FitTypeControls::Setting* FitTypeControls::setting(const std::string& key) {
    for (Setting& s : settings_)
        if (s.key == key) return &s;
    return nullptr;
}

const FitTypeControls::Setting* FitTypeControls::setting(const std::string& key) const {
    for (const Setting& s : settings_)
        if (s.key == key) return &s;
    return nullptr;
}

// A combo stores the value at its index, not the shown text. For example, the CSA definition
// stores the spelled-out form from kConventionFiles.
void FitTypeControls::store(HeaderSettings& header) const {
    for (const Setting& s : settings_) {
        if (s.key == "Interpolation") {
            // in the head only while on: files without it stay as they were
            sim::setInterpolation(frame_->model().key(), header, s.tick->isChecked());
            continue;
        }
        std::string v;
        if (s.combo)
            v = s.values.at(static_cast<std::size_t>(std::max(0, s.combo->currentIndex())));
        else if (s.spin)
            v = std::to_string(s.spin->value());
        else if (s.edit)
            v = str(s.edit->text());
        else if (s.tick)
            v = s.tick->isChecked() ? "True" : "False";
        setHeader(header, s.key, v);
    }
}

// Signals are blocked while loading, so no rule, conversion or simulation reacts. Subclasses
// re-apply their rules afterwards.
void FitTypeControls::show(const HeaderSettings& header) {
    for (Setting& s : settings_) {
        const std::string v = headerValue(header, s.key);
        if (s.combo) {
            const QSignalBlocker block(s.combo);
            // The value is matched against stored values first, then against shown texts. A value
            // matching neither leaves the combo as it was.
            const auto it = std::find(s.values.begin(), s.values.end(), v);
            if (it != s.values.end()) s.combo->setCurrentIndex(static_cast<int>(it - s.values.begin()));
            else if (const int i = s.combo->findText(q(v)); i >= 0) s.combo->setCurrentIndex(i);
        } else if (s.spin) {
            const QSignalBlocker block(s.spin);
            long long n = 0;
            // from_chars reads a leading number, so "12abc" sets 12. Text without a leading number
            // leaves the spin box unchanged.
            const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (r.ec == std::errc()) s.spin->setValue(static_cast<int>(n));
        } else if (s.edit) {
            // Line edits are set without blocking signals.
            s.edit->setText(q(v));
        } else if (s.tick) {
            const QSignalBlocker block(s.tick);
            // Only the exact text "True" checks the box.
            s.tick->setChecked(v == "True");
        }
    }
}

// Shows the type defaults without writing them to the model header; that happens at the next
// store.
void FitTypeControls::reset() {
    HeaderSettings defaults;
    for (const Setting& s : settings_) defaults.emplace_back(s.key, s.def);
    show(defaults);
}

namespace {

// Builds the settings of a fit type into the option column.
struct BuildContext {
    // Also selects the header defaults each Setting starts with.
    std::string fitKey;
    QWidget* parent;
    QGridLayout* grid;
    // A reference to the caller's counter, so every added widget advances the caller's option
    // rows.
    int& row;
};

// Each call puts a label (not for ticks and buttons) and its widget on successive grid rows. It
// also appends a Setting whose default comes from the type's header defaults.
class Builder {
public:
    Builder(std::vector<FitTypeControls::Setting>& out, BuildContext& ctx)
        : out_(out), fitKey_(ctx.fitKey), parent_(ctx.parent), grid_(ctx.grid), row_(ctx.row) {}

    QLabel* label(const QString& text) {
        auto* l = new QLabel(text, parent_);
        grid_->addWidget(l, row_++, 0);
        return l;
    }
    // shown are the listed texts. values, index-aligned with them, are what store writes and show
    // matches first.
    FitTypeControls::Setting& combo(const std::string& key, const QString& text, const std::vector<std::string>& shown,
                                    const std::vector<std::string>& values) {
        FitTypeControls::Setting s = start(key, text);
        s.combo = new QComboBox(parent_);
        for (const auto& t : shown) s.combo->addItem(q(t));
        s.values = values;
        grid_->addWidget(s.combo, row_++, 0);
        return push(std::move(s));
    }
    FitTypeControls::Setting& combo(const std::string& key, const QString& text, const std::vector<std::string>& shown) {
        return combo(key, text, shown, shown);
    }
    FitTypeControls::Setting& spin(const std::string& key, const QString& text, int lo, int hi) {
        FitTypeControls::Setting s = start(key, text);
        s.spin = new QSpinBox(parent_);
        s.spin->setRange(lo, hi);
        grid_->addWidget(s.spin, row_++, 0);
        return push(std::move(s));
    }
    FitTypeControls::Setting& edit(const std::string& key, const QString& text) {
        FitTypeControls::Setting s = start(key, text);
        s.edit = new QLineEdit(parent_);
        grid_->addWidget(s.edit, row_++, 0);
        return push(std::move(s));
    }
    // A check box carries its own text, so no separate label row is added.
    FitTypeControls::Setting& tick(const std::string& key, const QString& text) {
        FitTypeControls::Setting s;
        s.key = key;
        s.def = defaultOf(fitKey_, key);
        s.tick = new QCheckBox(text, parent_);
        grid_->addWidget(s.tick, row_++, 0);
        return push(std::move(s));
    }
    // Buttons are not settings: nothing is stored or shown for them.
    QPushButton* button(const QString& text) {
        auto* b = new QPushButton(text, parent_);
        grid_->addWidget(b, row_++, 0);
        return b;
    }

private:
    FitTypeControls::Setting start(const std::string& key, const QString& text) {
        FitTypeControls::Setting s;
        s.key = key;
        s.def = defaultOf(fitKey_, key);
        s.label = label(text);
        return s;
    }
    // Returns a reference into out_, which stays valid only until the next push may reallocate the
    // vector.
    FitTypeControls::Setting& push(FitTypeControls::Setting s) {
        out_.push_back(std::move(s));
        return out_.back();
    }
    std::vector<FitTypeControls::Setting>& out_;
    std::string fitKey_;
    QWidget* parent_;
    QGridLayout* grid_;
    int& row_;
};

// ------------------------------------------------------------ shared behaviour

// Spinning-mode rules of the powder types: the rotor angle for spinning
// modes, the speed and the rotor steps for finite spinning only; otherwise
// the speed is fixed.
void applyModeStates(FitTypeControls& c, ParamFrameWidget& f) {
    const FitTypeControls::Setting* mode = c.setting("MAS");
    if (!mode) return;
    // 0 is static, 1 finite spinning and 2 infinite spinning, as ordered in kModes.
    const int m = mode->combo->currentIndex();
    if (auto* a = c.setting("Angle")) {
        a->label->setEnabled(m != 0);
        a->edit->setEnabled(m != 0);
    }
    if (auto* s = c.setting("Sidebands")) {
        s->label->setEnabled(m == 1);
        s->spin->setEnabled(m == 1);
    }
    // Only for types whose single parameters include Spinspeed.
    if (f.singleEntries.count("Spinspeed")) {
        // Outside finite spinning the speed's tick is forced on before it is disabled, so a fit
        // cannot vary the speed.
        if (m != 1) f.singleTicks["Spinspeed"]->setChecked(true);
        f.singleEntries["Spinspeed"]->setEnabled(m == 1);
        f.singleTicks["Spinspeed"]->setEnabled(m == 1);
        if (f.singleLabels.count("Spinspeed")) f.singleLabels["Spinspeed"]->setEnabled(m == 1);
    }
}

// Czjzek type rule: "Normal" fixes C_Q0 and eta0 of every row.
void applyTypeStates(FitTypeControls& c, ParamFrameWidget& f) {
    const FitTypeControls::Setting* method = c.setting("Method");
    if (!method) return;
    const bool extended = method->combo->currentIndex() == 1;
    for (const char* n : {"Cq0", "eta0"}) {
        for (std::size_t i = 0; i < f.multiEntries[n].size(); ++i) {
            f.multiEntries[n][i]->setEnabled(extended);
            // The ticks are checked before being disabled, so Normal keeps both values fixed.
            if (!extended) f.multiTicks[n][i]->setChecked(true);
            f.multiTicks[n][i]->setEnabled(extended);
        }
        // The column's header tick follows the same rule when the frame has one.
        if (f.headerTicks.count(n)) {
            if (!extended) f.headerTicks[n]->setChecked(true);
            f.headerTicks[n]->setEnabled(extended);
        }
    }
}

// Shows `n` components (the count list and the rows).
void showCount(ParamFrameWidget& f, std::size_t n) {
    // Index is the count minus one; for example, n = 3 selects index 2. changeNum is also called
    // directly with the same index.
    f.numExp->setCurrentIndex(static_cast<int>(n) - 1);
    f.changeNum(static_cast<int>(n) - 1);
}

// Formats with the tab window's display precision.
QString display(double v, const ParamFrameWidget& f) {
    return q(sim::displayNumber(v, f.window()->tabWindow->precis));
}

// Redraws the simulation of the whole tab window.
void simulateAll(ParamFrameWidget& f) { f.window()->tabWindow->disp(); }

// ------------------------------------------------------------ relaxation, diffusion

class RelaxControls : public FitTypeControls {
public:
    // Diffusion adds the three gradient settings. Both types pass their log check boxes straight
    // to the plot.
    RelaxControls(ParamFrameWidget* f, BuildContext& ctx, bool diffusion) : FitTypeControls(f) {
        Builder b(settings_, ctx);
        if (diffusion) {
            b.edit("gamma", QStringLiteral("\u03b3 [MHz/T]:"));
            b.edit("delta", QStringLiteral("\u03b4 [s]:"));
            b.edit("DELTA", QStringLiteral("\u0394 [s]:"));
        }
        // the log flags go to the plot before the curves are drawn again
        for (QCheckBox* box : {f->xLogBox, f->yLogBox})
            if (box)
                QObject::connect(box, &QCheckBox::toggled, f, [f] {
                    f->window()->current->setLog(f->xLogBox->isChecked(), f->yLogBox->isChecked());
                });
    }
};

// ------------------------------------------------------------ peaks

class PeakControls : public FitTypeControls {
public:
    // Each peak takes two clicks. The first sets position and integral from the height, and the
    // second sets the width from its distance to the position. completed counts the finished peaks
    // for each slice location.
    PeakControls(ParamFrameWidget* f, BuildContext&) : FitTypeControls(f) {
        pick = new QCheckBox(QStringLiteral("Pick"), f);
        pick->setChecked(true);
        f->buttonGrid->addWidget(pick, 0, 2);
        QObject::connect(pick, &QCheckBox::toggled, f, [this] { arm(); });
    }
    void afterUpdate() override { arm(); }
    // Changing slice drops a half-picked width but keeps the finished peaks of every slice.
    void sliceChanged() override { pickWidth = false; }
    void afterReset() override {
        pick->setChecked(true);
        pickWidth = false;
        // Only the current location's count is cleared; other slices keep theirs.
        completed[frame_->model().location()] = 0;
        arm();
    }
    std::size_t done() const {
        const auto it = completed.find(frame_->model().location());
        return it == completed.end() ? 0 : it->second;
    }
    // Installs the pick callback while Pick is checked and fewer than FITNUM peaks are done.
    // Otherwise it clears a pending pick.
    void arm() {
        Current1D& v = *frame_->window()->current;
        if (pick->isChecked() && done() < sim::FITNUM) {
            v.peakPickFunc = [this](const std::vector<double>& p) {
                frame_->window()->tabWindow->guarded([&] { picked(p); });
            };
            v.peakPick = 1;
        } else if (v.peakPick) {
            v.peakPickReset();
        }
    }
    void picked(const std::vector<double>& p) {
        ParamFrameWidget& f = *frame_;
        const std::size_t k = done();
        // p must hold at least three values: index 1 is x and index 2 is y. at() throws when fewer
        // come.
        const double x = p.at(1), y = p.at(2);
        if (!pickWidth) {
            f.multiEntries["Position"][k]->setText(display(x, f));
            // Height times pi/2. The second click multiplies this by the full width, giving the
            // area of a Lorentzian of that height and width. For example, height 10 and width 4
            // give about 62.8.
            f.multiEntries["Integral"][k]->setText(display(y * std::numbers::pi * 0.5, f));
            // Shows one more row, so the new peak appears at once.
            showCount(f, k + 1);
            pickWidth = true;
            arm();
            return;
        }
        const auto pos = fieldNumber(f.multiEntries["Position"][k]);
        const auto integral = fieldNumber(f.multiEntries["Integral"][k]);
        // The throw leaves pickWidth set and the count unchanged, so the width can be picked
        // again.
        if (!pos || !integral) throw FittingException(kInvalid);
        // Twice the distance from the picked point to the position, divided by the data's axMult.
        // For example, position 100, a click at 103 and axMult 1 give 6.
        const double w = 2.0 * std::abs(*pos - x) / f.model().data().axMult;
        f.multiEntries["Integral"][k]->setText(display(*integral * w, f));
        f.multiEntries["Lorentz"][k]->setText(display(std::abs(w), f));
        // The peak counts as done only after its width is set.
        completed[f.model().location()] = k + 1;
        pickWidth = false;
        arm();
        simulateAll(f);
    }

    QCheckBox* pick;
    bool pickWidth = false;
    std::map<std::vector<std::size_t>, std::size_t> completed;
};

// ------------------------------------------------------------ powder types

// Spreads each orientation triangle over its frequencies instead of binning
// single orientations (smooth patterns from far fewer orientations).
void addInterpolationTick(Builder& b) { b.tick("Interpolation", QStringLiteral("Interpolation")); }

void addPowderSettings(Builder& b, bool spin, bool satellites, bool halfSpins, bool interpolation) {
    if (spin) b.combo("I", QStringLiteral("I:"), halfSpins ? kHalfSpins : kSpins);
    b.combo("MAS", QStringLiteral("MAS:"), kModes);
    if (satellites) b.tick("Satellites", QStringLiteral("Satellites"));
    b.spin("Cheng", QStringLiteral("Cheng:"), 0, sim::MAXCHENG);
    if (interpolation) addInterpolationTick(b);
    b.edit("Angle", QStringLiteral("Rotor Angle:"));
    b.spin("Sidebands", QStringLiteral("# sidebands:"), 2, sim::MAXROTORSTEPS);
}

class CsaControls : public FitTypeControls {
public:
    // Keeps three shift fields per row in one of four conventions. In the two principal
    // conventions the three values of a row can be picked on the plot, three clicks per row.
    CsaControls(ParamFrameWidget* f, BuildContext& ctx) : FitTypeControls(f) {
        Builder b(settings_, ctx);
        b.combo("MAS", QStringLiteral("MAS:"), kModes);
        b.combo("Definition", QStringLiteral("Definition:"), kConventionTexts, kConventionFiles);
        b.spin("Cheng", QStringLiteral("Cheng:"), 0, sim::MAXCHENG);
        addInterpolationTick(b);
        b.edit("Angle", QStringLiteral("Rotor Angle:"));
        b.spin("Sidebands", QStringLiteral("# sidebands:"), 2, sim::MAXROTORSTEPS);
        pick = new QCheckBox(QStringLiteral("Pick"), f);
        pick->setChecked(true);
        f->buttonGrid->addWidget(pick, 0, 2);
        QObject::connect(pick, &QCheckBox::toggled, f, [this] { arm(); });
        // The mode rules run again whenever the spinning mode changes.
        QObject::connect(setting("MAS")->combo, &QComboBox::currentIndexChanged, f,
                         [this] { applyModeStates(*this, *frame_); });
        // On failure changeShiftDef puts back the old index itself; guarded reports the error.
        QObject::connect(setting("Definition")->combo, &QComboBox::currentIndexChanged, f, [this](int i) {
            frame_->window()->tabWindow->guarded([&] { changeShiftDef(i); });
        });
    }

    void show(const HeaderSettings& header) override {
        FitTypeControls::show(header);
        // The loaded fields are already written in the header's convention, so only the labels
        // change and nothing is converted.
        convention_ = setting("Definition")->combo->currentIndex();
        showConvention();
        applyModeStates(*this, *frame_);
    }
    void afterUpdate() override { arm(); }
    void afterReset() override {
        pickNum = 0;
        pickNum2 = 0;
        pick->setChecked(true);
        arm();
    }

    // Relabels the three Definition columns. The third field of the two iso conventions is eta or
    // kappa and has no unit. Picking is offered only for the principal conventions; otherwise it
    // is unchecked with signals blocked, and arm runs once at the end.
    void showConvention() {
        static const char* prefixes[4][3] = {
            {"\u03b4<sub>11</sub> [", "\u03b4<sub>22</sub> [", "\u03b4<sub>33</sub> ["},
            {"\u03b4<sub>xx</sub> [", "\u03b4<sub>yy</sub> [", "\u03b4<sub>zz</sub> ["},
            {"\u03b4<sub>iso</sub> [", "\u03b4<sub>aniso</sub> [", nullptr},
            {"\u03b4<sub>iso</sub> [", "\u03a9 [", nullptr}};
        const int c = std::clamp(convention_, 0, 3);
        const QString unit = shiftUnit(*frame_->window()->current);
        for (int i = 0; i < 3; ++i) {
            QLabel* l = frame_->columnLabels["Definition" + std::to_string(i + 1)];
            if (!l) continue;
            if (prefixes[c][i])
                l->setText(QString::fromUtf8(prefixes[c][i]) + unit + QStringLiteral("] :"));
            else
                l->setText(c == 2 ? QStringLiteral("\u03b7:") : QStringLiteral("\u03ba:"));
        }
        const bool principal = c < 2;
        pick->setVisible(principal);
        if (!principal) {
            const QSignalBlocker block(pick);
            pick->setChecked(false);
        }
        arm();
    }

    // The fields of every shown row go from the old convention to the new
    // one; all of them are read first, so nothing is half converted.
    void changeShiftDef(int index) {
        ParamFrameWidget& f = *frame_;
        const int previous = convention_;
        const std::size_t count = static_cast<std::size_t>(f.numExp->currentIndex() + 1);
        // One slot per shown row; absent for a row with a linked field, whose text is left as it
        // is.
        std::vector<std::optional<std::array<double, 3>>> rows(count);
        for (std::size_t r = 0; r < count; ++r) {
            std::array<double, 3> t{};
            bool link = false;
            for (int i = 0; i < 3; ++i) {
                const auto v = sim::readParamText(str(f.multiEntries["Definition" + std::to_string(i + 1)][r]->text()));
                // An unreadable field puts the combo back to the previous convention without a
                // signal. It then aborts before any field was rewritten.
                if (!v) {
                    const QSignalBlocker block(setting("Definition")->combo);
                    setting("Definition")->combo->setCurrentIndex(previous);
                    throw FittingException(kInvalid);
                }
                if (const double* d = std::get_if<double>(&*v))
                    t[static_cast<std::size_t>(i)] = *d;
                else
                    link = true;  // a linked row keeps its fields
            }
            if (!link) rows[r] = t;
        }
        for (std::size_t r = 0; r < count; ++r) {
            if (!rows[r]) continue;
            // Each row is read in the previous convention and written in the new one. An undefined
            // eta or skew is written as 0.
            const ShiftTensor t = shiftConversion(*rows[r], static_cast<ShiftConvention>(previous));
            std::array<double, 3> out{};
            switch (index) {
                case 0: out = t.standard; break;
                case 1: out = t.xyz; break;
                case 2: out = {t.iso, t.aniso, t.eta.value_or(0.0)}; break;
                default: out = {t.iso, t.span, t.skew.value_or(0.0)}; break;
            }
            for (int i = 0; i < 3; ++i)
                f.multiEntries["Definition" + std::to_string(i + 1)][r]->setText(display(out[static_cast<std::size_t>(i)], f));
        }
        convention_ = index;
        // Switching into a principal convention turns picking back on without the toggled signal;
        // showConvention then arms it.
        if (index < 2) {
            const QSignalBlocker block(pick);
            pick->setChecked(true);
        }
        showConvention();
    }

    void arm() {
        Current1D& v = *frame_->window()->current;
        if (pick->isChecked() && pickNum < sim::FITNUM) {
            v.peakPickFunc = [this](const std::vector<double>& p) {
                frame_->window()->tabWindow->guarded([&] { picked(p.at(1)); });
            };
            v.peakPick = 1;
        } else if (v.peakPick) {
            v.peakPickReset();
        }
    }
    // pickNum2 is the field within row pickNum. The first click of a row shows that row, and the
    // third completes it. For example, clicks at 10, 5 and -20 fill row 0, after which pickNum is
    // 1.
    void picked(double x) {
        ParamFrameWidget& f = *frame_;
        const std::size_t k = pickNum;
        if (pickNum2 == 0) showCount(f, k + 1);
        f.multiEntries["Definition" + std::to_string(pickNum2 + 1)][k]->setText(display(x, f));
        if (++pickNum2 == 3) {
            pickNum2 = 0;
            pickNum = k + 1;
        }
        arm();
    }

    QCheckBox* pick;
    // Rows whose three values are all picked.
    std::size_t pickNum = 0;
    // Next field of the current row, from 0 to 2.
    int pickNum2 = 0;

private:
    // Convention the fields are currently written in; changeShiftDef converts from it.
    int convention_ = 0;
};

class QuadControls : public FitTypeControls {
public:
    // Powder settings with the full spin list, satellites and interpolation. The mode rules follow
    // every change of MAS.
    QuadControls(ParamFrameWidget* f, BuildContext& ctx) : FitTypeControls(f) {
        Builder b(settings_, ctx);
        addPowderSettings(b, true, true, false, true);
        QObject::connect(setting("MAS")->combo, &QComboBox::currentIndexChanged, f,
                         [this] { applyModeStates(*this, *frame_); });
    }
    void show(const HeaderSettings& header) override {
        FitTypeControls::show(header);
        applyModeStates(*this, *frame_);
    }
};

// The MQ order and the shear and scale texts with "&Auto".
void addMqSettings(FitTypeControls& c, ParamFrameWidget* f, Builder& b, std::function<double()> spin) {
    b.combo("MQ", QStringLiteral("MQ:"), kMqs);
    b.edit("Shear", QStringLiteral("Shear:"));
    b.edit("ScaleSW", QStringLiteral("Scale sw:"));
    QPushButton* autoButton = b.button(QStringLiteral("&Auto"));
    // The callback reads the settings through c when clicked, so it uses the MQ order and spin of
    // that moment.
    QObject::connect(autoButton, &QPushButton::clicked, f, [&c, spin] {
        // For example, index 1 gives order 5.
        const int mq = 3 + 2 * c.setting("MQ")->combo->currentIndex();
        const auto [shear, scale] = sim::autoShearScale(spin(), mq);
        c.setting("Shear")->edit->setText(q(shear));
        c.setting("ScaleSW")->edit->setText(q(scale));
    });
}

class MqmasControls : public FitTypeControls {
public:
    MqmasControls(ParamFrameWidget* f, BuildContext& ctx) : FitTypeControls(f) {
        Builder b(settings_, ctx);
        addPowderSettings(b, true, false, true, false);
        // Half-spin list: index 1 gives spin 2.5.
        addMqSettings(*this, f, b, [this] { return 1.5 + setting("I")->combo->currentIndex(); });
        QObject::connect(setting("MAS")->combo, &QComboBox::currentIndexChanged, f,
                         [this] { applyModeStates(*this, *frame_); });
    }
    void show(const HeaderSettings& header) override {
        FitTypeControls::show(header);
        applyModeStates(*this, *frame_);
    }
};

// The library settings a Czjzek frame keeps besides its shown controls.
const std::vector<std::string> kLibraryKeys = {"I",      "Cheng",  "CQgrid", "Etagrid",   "CQmin",
                                               "CQmax",  "Etamin", "Etamax", "MAS",       "Angle",
                                               "Spinspeed", "Sidebands", "Satellites"};

class CzjzekControls : public FitTypeControls {
public:
    // A Czjzek frame starts without a library, marked "Not available" in the header, until its
    // Library window generates or loads one.
    CzjzekControls(ParamFrameWidget* f, BuildContext& ctx, bool mqmas) : FitTypeControls(f), mqmas_(mqmas) {
        Builder b(settings_, ctx);
        b.combo("Method", QStringLiteral("Type:"), kMethods);
        b.combo("d", QStringLiteral("d:"), kDs);
        // the library of the one-dimensional type is a set of powder patterns
        if (!mqmas) addInterpolationTick(b);
        QPushButton* library = b.button(QStringLiteral("Library"));
        // The MQMAS Czjzek spin comes from the header's I, which the library window writes, and
        // not from a control here.
        if (mqmas) addMqSettings(*this, f, b, [this] { return spinOf(headerValue(frame_->model().header(), "I")); });
        QObject::connect(setting("Method")->combo, &QComboBox::currentIndexChanged, f,
                         [this] { applyTypeStates(*this, *frame_); });
        QObject::connect(library, &QPushButton::clicked, f, [this] { openLibrary(); });
        // a library is generated or loaded in the window before anything is simulated
        f->model().setLibrary(nullptr);
        setHeader(f->model().header(), "Library", "Not available");
    }
    void show(const HeaderSettings& header) override {
        FitTypeControls::show(header);
        applyTypeStates(*this, *frame_);
    }
    // Besides the shown controls, resets the library settings in the model header to the type
    // defaults and drops the library. An open library window then re-reads the header.
    void reset() override {
        FitTypeControls::reset();
        // every library setting back to its default, the library dropped
        auto& header = frame_->model().header();
        for (const auto& [k, v] : sim::headerSettings(frame_->model().key()))
            if (std::find(kLibraryKeys.begin(), kLibraryKeys.end(), k) != kLibraryKeys.end()) setHeader(header, k, v);
        setHeader(header, "Library", "Not available");
        frame_->model().setLibrary(nullptr);
        if (window_) window_->upd();
    }
    // One library window per frame. The QPointer turns null when the window closes and is deleted,
    // so a new one can open. The inputs are stored first so the window sees them; a failure is
    // reported, but the window still opens.
    void openLibrary() {
        if (window_) {
            window_->raise();
            return;
        }
        frame_->window()->tabWindow->guarded([&] { frame_->storeInputs(); });
        window_ = new CzjzekPrefWindow(frame_, mqmas_);
        window_->show();
    }

    QPointer<CzjzekPrefWindow> window_;

private:
    bool mqmas_;
};

}  // namespace

// Any key not listed, such as "external", gets null.
std::unique_ptr<FitTypeControls> makeFitTypeControls(ParamFrameWidget* frame, QWidget* parent, QGridLayout* options,
                                                     int& row) {
    const std::string& key = frame->model().key();
    BuildContext b{key, parent, options, row};
    std::unique_ptr<FitTypeControls> c;
    if (key == "relax" || key == "diffusion")
        c = std::make_unique<RelaxControls>(frame, b, key == "diffusion");
    else if (key == "peakdeconv")
        c = std::make_unique<PeakControls>(frame, b);
    else if (key == "csadeconv")
        c = std::make_unique<CsaControls>(frame, b);
    else if (key == "quaddeconv")
        c = std::make_unique<QuadControls>(frame, b);
    else if (key == "quadczjzek" || key == "mqmasczjzek")
        c = std::make_unique<CzjzekControls>(frame, b, key == "mqmasczjzek");
    else if (key == "mqmas")
        c = std::make_unique<MqmasControls>(frame, b);
    return c;
}

// ------------------------------------------------------------ CzjzekPrefWindow

CzjzekPrefWindow::CzjzekPrefWindow(ParamFrameWidget* frame, bool mqmas)
    : QWidget(frame), frame_(frame), mqmas_(mqmas) {
    // The left column holds the library settings, with the spinning ones only for the
    // one-dimensional type. On the right is a CQ-eta contour plot of one site's distribution, and
    // at the bottom the actions and the library and progress labels. upd fills the controls at the
    // end.
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Library"));
    resize(800, 600);
    auto* grid = new QGridLayout(this);
    auto* left = new QGridLayout;
    int row = 0;
    auto label = [&](const QString& text) { left->addWidget(new QLabel(text, this), row++, 0, 1, 2); };
    label(QStringLiteral("I:"));
    spinBox = new QComboBox(this);
    for (const auto& t : mqmas ? kHalfSpins : kSpins) spinBox->addItem(q(t));
    left->addWidget(spinBox, row++, 0, 1, 2);
    label(QStringLiteral("Cheng:"));
    chengSpin = new QSpinBox(this);
    chengSpin->setRange(0, sim::MAXCHENG);
    left->addWidget(chengSpin, row++, 0, 1, 2);
    label(QStringLiteral("C<sub>Q</sub> grid size:"));
    cqGridSpin = new QSpinBox(this);
    cqGridSpin->setRange(2, 1000);
    left->addWidget(cqGridSpin, row++, 0, 1, 2);
    label(QStringLiteral("\u03b7 grid size:"));
    etaGridSpin = new QSpinBox(this);
    etaGridSpin->setRange(2, 1000);
    left->addWidget(etaGridSpin, row++, 0, 1, 2);
    label(QStringLiteral("C<sub>Q</sub> limits [MHz]:"));
    cqMinEntry = new QLineEdit(this);
    cqMaxEntry = new QLineEdit(this);
    left->addWidget(cqMinEntry, row, 0);
    left->addWidget(cqMaxEntry, row++, 1);
    label(QStringLiteral("\u03b7 limits:"));
    etaMinEntry = new QLineEdit(this);
    etaMaxEntry = new QLineEdit(this);
    left->addWidget(etaMinEntry, row, 0);
    left->addWidget(etaMaxEntry, row++, 1);
    // These widgets exist only for the one-dimensional type. upd, enableByMode and generate touch
    // them only when mqmas_ is false.
    if (!mqmas) {
        label(QStringLiteral("MAS:"));
        masBox = new QComboBox(this);
        for (const auto& t : kModes) masBox->addItem(q(t));
        left->addWidget(masBox, row++, 0, 1, 2);
        label(QStringLiteral("Rotor Angle:"));
        angleEntry = new QLineEdit(this);
        left->addWidget(angleEntry, row++, 0, 1, 2);
        label(QStringLiteral("Spin. speed [kHz]:"));
        speedEntry = new QLineEdit(this);
        left->addWidget(speedEntry, row++, 0, 1, 2);
        label(QStringLiteral("# sidebands:"));
        sidebandSpin = new QSpinBox(this);
        sidebandSpin->setRange(2, sim::MAXROTORSTEPS);
        left->addWidget(sidebandSpin, row++, 0, 1, 2);
        satBox = new QCheckBox(QStringLiteral("Satellites"), this);
        left->addWidget(satBox, row++, 0, 1, 2);
        connect(masBox, &QComboBox::currentIndexChanged, this, [this] { enableByMode(); });
    }
    left->setRowStretch(row, 1);
    grid->addLayout(left, 0, 0);

    // the limits are rewritten as numbers on Return, up to the first that does not read
    auto cqReturn = [this] {
        // Max is rewritten before min. The first value that does not read stops the rewrite and
        // leaves the remaining text as typed.
        for (QLineEdit* e : {cqMaxEntry, cqMinEntry}) {
            const auto v = evalReal(e->text());
            if (!v) return;
            e->setText(q(realText(*v)));
        }
    };
    auto etaReturn = [this] {
        for (QLineEdit* e : {etaMaxEntry, etaMinEntry}) {
            const auto v = evalReal(e->text());
            // A value beyond 1 in magnitude stops the rewrite. A negative one is stored as its
            // absolute value, so -0.3 becomes 0.3.
            if (!v || std::abs(*v) > 1.0) return;
            e->setText(q(realText(std::abs(*v))));
        }
    };
    connect(cqMinEntry, &QLineEdit::returnPressed, this, cqReturn);
    connect(cqMaxEntry, &QLineEdit::returnPressed, this, cqReturn);
    connect(etaMinEntry, &QLineEdit::returnPressed, this, etaReturn);
    connect(etaMaxEntry, &QLineEdit::returnPressed, this, etaReturn);

    auto* right = new QGridLayout;
    plot = new QCustomPlot(this);
    plot->xAxis->setLabel(QStringLiteral("C_Q [MHz]"));
    plot->yAxis->setLabel(QStringLiteral("\u03b7"));
    right->addWidget(plot, 0, 0, 1, 3);
    right->addWidget(new QLabel(QStringLiteral("Site:"), this), 1, 0);
    siteSpin = new QSpinBox(this);
    // Sites run over the shown rows, with at least one.
    siteSpin->setRange(1, std::max(1, frame->numExp->currentIndex() + 1));
    right->addWidget(siteSpin, 1, 1);
    showButton = new QPushButton(QStringLiteral("Show"), this);
    right->addWidget(showButton, 1, 2);
    right->setRowStretch(0, 1);
    grid->addLayout(right, 0, 1);
    grid->setColumnStretch(1, 1);

    auto* bottom = new QHBoxLayout;
    closeButton = new QPushButton(QStringLiteral("&Close"), this);
    generateButton = new QPushButton(QStringLiteral("&Generate"), this);
    // A disabled placeholder shown in place of Generate while working.
    busyButton = new QPushButton(QStringLiteral("Busy"), this);
    busyButton->setEnabled(false);
    busyButton->hide();
    loadButton = new QPushButton(QStringLiteral("&Load"), this);
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    stopButton->hide();
    libLabel = new QLabel(this);
    progressLabel = new QLabel(this);
    for (QWidget* w : std::initializer_list<QWidget*>{closeButton, generateButton, busyButton, loadButton, stopButton,
                                                      libLabel, progressLabel})
        bottom->addWidget(w);
    bottom->addStretch(1);
    grid->addLayout(bottom, 1, 0, 1, 2);

    // Wraps an action so its exceptions go to the tab window's guarded reporting. It does nothing
    // once the frame is gone.
    auto guarded = [this](auto f) {
        return [this, f] {
            if (frame_) frame_->window()->tabWindow->guarded(f);
        };
    };
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(generateButton, &QPushButton::clicked, this, guarded([this] { generate(); }));
    connect(loadButton, &QPushButton::clicked, this, guarded([this] { load(); }));
    connect(stopButton, &QPushButton::clicked, this, [this] { cancelWork(); });
    connect(showButton, &QPushButton::clicked, this, guarded([this] { showDistribution(); }));
    upd();
}

// Stops and joins a running worker, so no thread outlives the window. Calls already queued are
// skipped by their self checks.
CzjzekPrefWindow::~CzjzekPrefWindow() { cancelWork(); }

// Blocks the UI thread until the worker sees the token. The worker's last queued call still runs
// finishWork, which resets the busy state.
void CzjzekPrefWindow::cancelWork() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();  // the library code checks the token at every grid point or file
    }
}

void CzjzekPrefWindow::upd() {
    if (!frame_) return;
    const HeaderSettings& h = frame_->model().header();
    auto text = [&](const char* k) { return q(headerValue(h, k)); };
    auto number = [&](const char* k) {
        long long n = 0;
        const std::string v = headerValue(h, k);
        std::from_chars(v.data(), v.data() + v.size(), n);
        return static_cast<int>(n);
    };
    spinBox->setCurrentIndex(std::max(0, static_cast<int>(spinBox->findText(text("I")))));
    chengSpin->setValue(number("Cheng"));
    cqGridSpin->setValue(number("CQgrid"));
    etaGridSpin->setValue(number("Etagrid"));
    cqMinEntry->setText(text("CQmin"));
    cqMaxEntry->setText(text("CQmax"));
    etaMinEntry->setText(text("Etamin"));
    etaMaxEntry->setText(text("Etamax"));
    if (!mqmas_) {
        masBox->setCurrentIndex(std::max(0, static_cast<int>(masBox->findText(text("MAS")))));
        angleEntry->setText(text("Angle"));
        speedEntry->setText(text("Spinspeed"));
        sidebandSpin->setValue(number("Sidebands"));
        satBox->setChecked(text("Satellites") == QLatin1String("True"));
        enableByMode();
    }
    libLabel->setText(QStringLiteral("Library: ") + text("Library"));
    // The site range follows the current row count.
    siteSpin->setMaximum(std::max(1, frame_->numExp->currentIndex() + 1));
}

// Same rule as the mode rules of the option column: angle for any spinning, speed and sidebands
// for finite spinning only.
void CzjzekPrefWindow::enableByMode() {
    const int m = masBox->currentIndex();
    angleEntry->setEnabled(m != 0);
    speedEntry->setEnabled(m == 1);
    sidebandSpin->setEnabled(m == 1);
}

// Close is disabled while busy. The window still goes with its frame, and then the destructor
// stops the worker.
void CzjzekPrefWindow::setBusy(bool busy) {
    generateButton->setVisible(!busy);
    busyButton->setVisible(busy);
    stopButton->setVisible(busy);
    loadButton->setEnabled(!busy);
    closeButton->setEnabled(!busy);
    if (!busy) progressLabel->clear();
}

void CzjzekPrefWindow::generate() {
    if (!frame_ || busy()) return;
    // Joins a finished worker before a new thread is assigned to worker_.
    cancelWork();
    sim::ParamFrame& model = frame_->model();
    HeaderSettings& h = model.header();
    // settings are stored as they are read: those before an error stay
    setHeader(h, "CQgrid", std::to_string(cqGridSpin->value()));
    setHeader(h, "Etagrid", std::to_string(etaGridSpin->value()));
    setHeader(h, "Cheng", std::to_string(chengSpin->value()));
    setHeader(h, "I", str(spinBox->currentText()));
    sim::QuadSettings quad;
    double speed = 0.0;
    if (!mqmas_) {
        setHeader(h, "MAS", str(masBox->currentText()));
        const auto sp = evalReal(speedEntry->text());
        if (!sp) throw FittingException("Spin speed value not valid.");
        speed = *sp;
        setHeader(h, "Spinspeed", realText(speed));
        setHeader(h, "Angle", str(angleEntry->text()));
        setHeader(h, "Sidebands", std::to_string(sidebandSpin->value()));
        setHeader(h, "Satellites", satBox->isChecked() ? "True" : "False");
        const auto angle = evalReal(angleEntry->text());
        if (!angle) throw FittingException("Fitting: Rotor Angle is not valid");
        quad.angle = *angle;
        quad.spinType = static_cast<sim::SpinType>(masBox->currentIndex());
        quad.steps = sidebandSpin->value();
        quad.satellites = satBox->isChecked();
        quad.I = spinOf(str(spinBox->currentText()));
    }
    const auto cqMax = evalReal(cqMaxEntry->text());
    if (!cqMax) throw FittingException("C_Q_max value not valid.");
    // CQ limits are stored as absolute values, so -5 becomes 5. Eta limits must lie in 0..1 as
    // typed.
    setHeader(h, "CQmax", realText(std::abs(*cqMax)));
    const auto cqMin = evalReal(cqMinEntry->text());
    if (!cqMin) throw FittingException("C_Q_min value not valid.");
    setHeader(h, "CQmin", realText(std::abs(*cqMin)));
    const auto etaMax = evalReal(etaMaxEntry->text());
    if (!etaMax || *etaMax < 0.0 || *etaMax > 1.0) throw FittingException("\u03b7_max value not valid.");
    setHeader(h, "Etamax", realText(*etaMax));
    const auto etaMin = evalReal(etaMinEntry->text());
    if (!etaMin || *etaMin < 0.0 || *etaMin > 1.0) throw FittingException("\u03b7_min value not valid.");
    setHeader(h, "Etamin", realText(*etaMin));

    const sim::SliceInput slice = model.sliceInput(model.location());
    // N is the point count of the last dimension of the current slice. nu0 and sw are that
    // dimension's frequency and spectral width.
    const std::size_t N = slice.x.back().size();
    const double nu0 = slice.freq.back(), sw = slice.sw.back();
    const std::size_t cqSteps = static_cast<std::size_t>(cqGridSpin->value());
    const std::size_t etaSteps = static_cast<std::size_t>(etaGridSpin->value());
    // too large a library is refused before any work
    if (cqSteps * etaSteps > sim::MAXLIBRARYPOINTS || N > sim::MAXLIBRARYBYTES / sizeof(cplx) / (cqSteps * etaSteps))
        throw SimException("Sim: The library is too large (" + std::to_string(cqSteps * etaSteps) +
                           " line shapes of " + std::to_string(N) + " points)");
    if (nu0 == 0.0) throw SimException("Sim: Frequency cannot be zero");
    const int cheng = chengSpin->value();
    const double I = mqmas_ ? 1.5 + spinBox->currentIndex() : quad.I;
    const double a = std::abs(*cqMin), b = std::abs(*cqMax), e0 = *etaMin, e1 = *etaMax;
    bool interpolation = false;
    if (!mqmas_) {
        if (const FitTypeControls::Setting* tick = frame_->controls ? frame_->controls->setting("Interpolation") : nullptr)
            interpolation = tick->tick->isChecked();
        // The Interpolation tick of the option column is written to the header. It chooses which
        // orientation table the powder patterns use.
        sim::setInterpolation(model.key(), h, interpolation);
        quad.table = interpolation ? sim::interpolationTable(cheng) : sim::orientationTable(cheng);
    }
    const bool mq = mqmas_;
    QPointer<CzjzekPrefWindow> self(this);
    setBusy(true);
    done_ = false;
    // one eta row at a time, so that the window can show how far it is
    worker_ = std::jthread([=](std::stop_token stop) {
        std::shared_ptr<const sim::CzjzekLibrary> out;
        std::exception_ptr error;
        try {
            auto lib = std::make_shared<sim::CzjzekLibrary>();
            for (std::size_t e = 0; e < etaSteps && !stop.stop_requested(); ++e) {
                // Eta steps evenly from Etamin to Etamax, or stays at Etamin for one step. For
                // example, 0..1 in 5 steps gives 0, 0.25, 0.5, 0.75 and 1.
                const double eta =
                    etaSteps == 1 ? e0 : e0 + (e1 - e0) * static_cast<double>(e) / static_cast<double>(etaSteps - 1);
                // Each call yields one row of cqSteps shapes at a single eta. The rows are
                // appended in order, so the library runs over eta slowest.
                const auto part = mq ? sim::mqmasLibrary(N, nu0, sw, I, cheng, a, b, eta, eta, cqSteps, 1, stop)
                                     : sim::genLib(N, a, b, eta, eta, cqSteps, 1, quad, nu0, sw, speed, stop);
                lib->rows.insert(lib->rows.end(), part->rows.begin(), part->rows.end());
                lib->cq.insert(lib->cq.end(), part->cq.begin(), part->cq.end());
                lib->eta.insert(lib->eta.end(), part->eta.begin(), part->eta.end());
                QMetaObject::invokeMethod(
                    self, [self, e, etaSteps] {
                        if (self) self->progressLabel->setText(QStringLiteral("%1 / %2").arg(e + 1).arg(etaSteps));
                    },
                    Qt::QueuedConnection);
            }
            // After a stop between rows this is a partial library; stopped is then set, and it is
            // discarded below.
            out = std::move(lib);
        } catch (...) {
            error = std::current_exception();
        }
        const bool stopped = stop.stop_requested();
        QMetaObject::invokeMethod(
            self, [self, out, error, stopped] {
                if (!self) return;
                // A stop keeps the current library. After an error, out is null, so only the busy
                // state is reset before the error is reported.
                self->finishWork(stopped ? nullptr : out, "Generated", {}, {}, stopped);
                if (error && !stopped && self->frame_)
                    self->frame_->window()->tabWindow->guarded([&] { std::rethrow_exception(error); });
            },
            Qt::QueuedConnection);
    });
}

// Finds the library files and their grid on the UI thread, so a bad name throws there. The spectra
// are then read on a worker that reports progress per file.
void CzjzekPrefWindow::load() {
    if (!frame_ || busy()) return;
    cancelWork();
    FitShell* shell = frame_->window()->tabWindow->shell;
    const QString path = shell->askOpenFileName(QStringLiteral("Open Library File"));
    if (path.isEmpty()) return;
    // the name and the grid are checked at once; the files are read off the UI thread
    const sim::LibraryFileSet files = sim::findLibraryFiles(str(path));
    const sim::SliceInput slice = frame_->model().sliceInput(frame_->model().location());
    const std::size_t N = slice.x.back().size();
    const double sw = slice.sw.back();
    // The grid taken from the file names replaces the header's grid only when loading succeeds.
    HeaderSettings grid = {{"CQgrid", std::to_string(files.cqSteps)}, {"Etagrid", std::to_string(files.etaSteps)},
                           {"CQmin", realText(files.cqMin)},          {"CQmax", realText(files.cqMax)},
                           {"Etamin", realText(files.etaMin)},        {"Etamax", realText(files.etaMax)}};
    QPointer<CzjzekPrefWindow> self(this);
    setBusy(true);
    done_ = false;
    const std::string file = str(path);
    worker_ = std::jthread([=](std::stop_token stop) {
        sim::LoadedLibrary loaded;
        std::exception_ptr error;
        try {
            loaded = sim::loadLibraryFiles(
                file, N, sw, [](const std::string& p) { return loadSpectrum(SourcePair{{p}, {std::nullopt}}); }, stop,
                [self](std::size_t done, std::size_t total) {
                    QMetaObject::invokeMethod(
                        self, [self, done, total] {
                            if (self) self->progressLabel->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
                        },
                        Qt::QueuedConnection);
                });
        } catch (...) {
            error = std::current_exception();
        }
        const bool stopped = stop.stop_requested();
        QMetaObject::invokeMethod(
            self, [self, loaded, error, stopped, grid] {
                if (!self) return;
                // A library is installed only when the load neither stopped nor failed.
                self->finishWork(stopped || error ? nullptr : loaded.library, loaded.files.name, {}, grid, stopped);
                if (error && !stopped && self->frame_)
                    self->frame_->window()->tabWindow->guarded([&] { std::rethrow_exception(error); });
            },
            Qt::QueuedConnection);
    });
}

// Runs on the UI thread from the worker's last queued call. The join is short because the worker
// ends right after posting.
void CzjzekPrefWindow::finishWork(std::shared_ptr<const sim::CzjzekLibrary> lib, std::string name, std::string,
                                  HeaderSettings grid, bool) {
    done_ = true;
    if (worker_.joinable()) worker_.join();  // it has delivered its result and is ending
    setBusy(false);
    if (frame_ && lib) {
        HeaderSettings& h = frame_->model().header();
        // The grid first, then the name, then the library, so the header describes what was
        // installed.
        for (const auto& [k, v] : grid) setHeader(h, k, v);
        setHeader(h, "Library", name);
        frame_->model().setLibrary(std::move(lib));
    }
    upd();
}

// Evaluates the site's Czjzek distribution over the window's CQ-eta grid and draws ten contour
// levels from 5% to 95% of its maximum.
void CzjzekPrefWindow::showDistribution() {
    if (!frame_) return;
    ParamFrameWidget& f = *frame_;
    // at() below throws for a site beyond the rows.
    const std::size_t site = static_cast<std::size_t>(siteSpin->value() - 1);
    const auto cqMin = evalReal(cqMinEntry->text()), cqMax = evalReal(cqMaxEntry->text());
    const auto etaMin = evalReal(etaMinEntry->text()), etaMax = evalReal(etaMaxEntry->text());
    if (!cqMin || !cqMax || !etaMin || !etaMax) throw FittingException(kInvalid);
    const auto sigma = fieldNumber(f.multiEntries["Sigma"].at(site));
    const auto cq0 = fieldNumber(f.multiEntries["Cq0"].at(site));
    const auto eta0 = fieldNumber(f.multiEntries["eta0"].at(site));
    if (!sigma || !cq0 || !eta0) throw FittingException(kInvalid);
    // The Normal type centres the distribution at zero and ignores Cq0 and eta0.
    const bool extended = headerValue(f.model().header(), "Method") == "Extended";
    const std::size_t nc = static_cast<std::size_t>(cqGridSpin->value()),
                      ne = static_cast<std::size_t>(etaGridSpin->value());
    // An empty d in the header counts as 5.
    const int d = std::stoi(headerValue(f.model().header(), "d").empty() ? "5" : headerValue(f.model().header(), "d"));
    std::vector<double> cq, eta, cqAxis(nc), etaAxis(ne);
    // The spin boxes keep nc and ne at 2 or more, so nc - 1 and ne - 1 are never zero. For
    // example, CQ from 0 to 10 MHz with 11 points steps by 1 MHz.
    for (std::size_t c = 0; c < nc; ++c)
        cqAxis[c] = std::abs(*cqMin) + (std::abs(*cqMax) - std::abs(*cqMin)) * static_cast<double>(c) /
                                           static_cast<double>(nc - 1);
    for (std::size_t e = 0; e < ne; ++e)
        etaAxis[e] = *etaMin + (*etaMax - *etaMin) * static_cast<double>(e) / static_cast<double>(ne - 1);
    // Points run with CQ fastest, matching contourPlane's ne rows of nc columns. CQ is converted
    // to Hz.
    for (std::size_t e = 0; e < ne; ++e)
        for (std::size_t c = 0; c < nc; ++c) {
            cq.push_back(cqAxis[c] * 1e6);
            eta.push_back(etaAxis[e]);
        }
    shown_ = sim::czjzekIntensities(*sigma * 1e6, d, cq, eta, extended ? *cq0 * 1e6 : 0.0, extended ? *eta0 : 0.0);
    plot->clearPlottables();
    const double M = shown_.empty() ? 0.0 : *std::max_element(shown_.begin(), shown_.end());
    LevelRule rule;
    rule.numLevels = 10;
    rule.minLevels = 0.05;
    rule.maxLevels = 0.95;
    const auto levels = contourLevels(rule, M);
    const auto lines = contourPlane(shown_.data(), ne, nc, levels, 1, false);
    const QColor colors[] = {QColor(68, 1, 84), QColor(59, 82, 139), QColor(33, 145, 140), QColor(94, 201, 98),
                             QColor(253, 231, 37)};
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (const ContourLine& line : lines[l].lines) {
            auto* curve = new QCPCurve(plot->xAxis, plot->yAxis);
            QVector<double> xs, ys;
            for (std::size_t i = 0; i < line.x.size(); ++i) {
                const double gx = line.x[i], gy = line.y[i];
                // Contour points come in grid indices and are mapped linearly back to MHz and eta.
                xs << cqAxis.front() + gx * (cqAxis.back() - cqAxis.front()) / static_cast<double>(nc - 1);
                ys << etaAxis.front() + gy * (etaAxis.back() - etaAxis.front()) / static_cast<double>(ne - 1);
            }
            curve->setData(xs, ys);
            // Level l takes colour l * 5 / levels. With 10 levels, levels 0 and 1 share the first
            // colour and 8 and 9 the last.
            curve->setPen(QPen(colors[l * 5 / std::max<std::size_t>(1, lines.size())]));
        }
    plot->xAxis->setRange(cqAxis.front(), cqAxis.back());
    plot->yAxis->setRange(etaAxis.front(), etaAxis.back());
    plot->replot();
}

}  // namespace tarvik
