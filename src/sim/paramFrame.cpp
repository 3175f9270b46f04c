/*
 * Keeps the fit parameters of one fit type over a data set, with one optional record and one
 * optional set of curves per slice of the axes that are not plotted. Slices are stored row-major
 * and flattened by flat. Records are created on demand by checkFitParamList and slot, while
 * record() throws for a slice without one. Field texts go through readParamText, which takes a
 * number or a link tuple. fitParams splits a record into free guesses, fixed values and links,
 * setResults writes fitted values back, and simulate resolves links across tabs before evaluating
 * each component. The export functions turn parameters or curves into FitOutput arrays.
 */
#include "paramFrame.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "core/safeEval.h"
#include "nmr/numberFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik::sim {

namespace {

// Shared messages for malformed inputs and for links that name an unknown parameter.
const char* const kInvalid = "Fitting: One of the inputs is not valid";
const char* const kKeywords = "Fitting: One of the keywords is not correct";

// A non-negative whole number. A double must be finite, integral and below 9e15, which keeps it
// under 2^53 so it converts exactly.
bool isWhole(const Value& v) {
    if (v.is<std::int64_t>()) return v.as<std::int64_t>() >= 0;
    if (v.is<double>()) {
        const double d = v.as<double>();
        return std::isfinite(d) && d >= 0.0 && d == std::floor(d) && d < 9.0e15;
    }
    return false;
}

bool isFiniteNumber(const Value& v) {
    if (v.is<std::int64_t>()) return true;
    if (v.is<double>()) return std::isfinite(v.as<double>());
    return false;
}

// Doubles are truncated; callers accept only values that passed isWhole.
long long wholeOf(const Value& v) {
    return v.is<std::int64_t>() ? static_cast<long long>(v.as<std::int64_t>()) : static_cast<long long>(v.as<double>());
}

// Always five items (name, line, multiplier, offset, tab), whatever the input text gave.
Tuple linkTuple(const LinkRecord& l) { return Tuple{{Value(l.name), l.line, l.multiplier, l.offset, l.tab}}; }

// Only called on values already known to be numbers; a link would throw std::bad_variant_access.
double numberOf(const ParamValue& v) { return std::get<double>(v); }

}  // namespace

Link LinkRecord::link() const {
    return Link{name, wholeOf(line), multiplier.toDouble(), offset.toDouble(), wholeOf(tab)};
}

std::string LinkRecord::text() const { return valueText(Value(linkTuple(*this))); }
std::string LinkRecord::fileText() const { return literalText(Value(linkTuple(*this))); }

// Precision is clamped to 1..99, and "%#.Ng" keeps trailing zeros and the point, so 1.0 at
// precision 4 shows as "1.000".
std::string displayNumber(double v, int precis) {
    const int p = std::clamp(precis, 1, 99);
    const std::string format = "%#." + std::to_string(p) + "g";
    return formatNumber(format.c_str(), v);
}

std::string displayValue(const ParamValue& v, int precis) {
    if (const auto* d = std::get_if<double>(&v)) return displayNumber(*d, precis);
    return std::get<LinkRecord>(v).text();
}

// The text is evaluated with no names available. An integer becomes a double and a non-finite
// result is refused, while a tuple becomes a link.
std::optional<ParamValue> readParamText(const std::string& text, int precis, std::string* rewritten) {
    const std::optional<Value> v = safeEval(text, EvalKind::All, EvalNames{});
    if (!v) return std::nullopt;
    if (v->is<std::int64_t>()) {
        if (rewritten) *rewritten = intText(v->as<std::int64_t>());
        return ParamValue(static_cast<double>(v->as<std::int64_t>()));
    }
    if (v->is<double>()) {
        const double d = v->as<double>();
        if (!std::isfinite(d)) return std::nullopt;
        if (rewritten) *rewritten = displayNumber(d, precis);
        return ParamValue(d);
    }
    if (!v->is<Tuple>()) return std::nullopt;
    const auto& items = v->as<Tuple>().items;
    if (items.size() < 2 || items.size() > 5 || !items[0].is<std::string>()) return std::nullopt;
    LinkRecord l;
    l.name = items[0].as<std::string>();
    if (!isWhole(items[1])) return std::nullopt;
    l.line = items[1];
    if (items.size() > 2) {
        if (!isFiniteNumber(items[2])) return std::nullopt;
        l.multiplier = items[2];
    }
    if (items.size() > 3) {
        if (!isFiniteNumber(items[3])) return std::nullopt;
        l.offset = items[3];
    }
    if (items.size() > 4) {
        if (!isWhole(items[4])) return std::nullopt;
        l.tab = items[4];
    }
    // The rewritten text is the normalised display form, which checkInputs puts back into the
    // field.
    if (rewritten) *rewritten = l.text();
    return ParamValue(std::move(l));
}

// ------------------------------------------------------------ settings

std::vector<std::pair<std::string, std::string>> headerSettings(const std::string& key) {
    // The angle is kept as an expression text, evaluated later like any other setting.
    const std::string angle = "arctan(sqrt(2))";
    if (key == "diffusion") return {{"gamma", "42.576"}, {"delta", "1.0"}, {"DELTA", "1.0"}};
    if (key == "csadeconv")
        return {{"MAS", "Static"},
                {"Definition", "delta_11 - delta_22 - delta_33"},
                {"Cheng", "15"},
                {"Angle", angle},
                {"Sidebands", "32"}};
    if (key == "quaddeconv")
        return {{"I", "3/2"},        {"MAS", "Static"}, {"Satellites", "False"},
                {"Cheng", "15"},     {"Angle", angle},  {"Sidebands", "32"}};
    if (key == "quadczjzek")
        return {{"Method", "Normal"}, {"d", "5"},           {"I", "3/2"},        {"Library", ""},
                {"Cheng", "15"},      {"CQgrid", "50"},     {"Etagrid", "10"},   {"CQmin", "0.0"},
                {"CQmax", "4.0"},     {"Etamin", "0.0"},    {"Etamax", "1.0"},   {"MAS", "Infinite MAS"},
                {"Angle", angle},     {"Spinspeed", "10.0"}, {"Sidebands", "32"}, {"Satellites", "False"}};
    if (key == "mqmas")
        return {{"I", "3/2"},   {"MQ", "3"},    {"Shear", "0.0"}, {"ScaleSW", "1.0"},
                {"Cheng", "15"}, {"MAS", "Infinite MAS"}, {"Angle", angle}, {"Sidebands", "32"}};
    if (key == "mqmasczjzek")
        // "MQ" as in the MQMAS type: without it a file would lose the order it was fitted with
        return {{"Method", "Normal"}, {"d", "5"},       {"I", "3/2"},     {"MQ", "3"},  {"Shear", "0.0"},  {"ScaleSW", "1.0"},
                {"Library", ""},      {"Cheng", "15"},  {"CQgrid", "50"}, {"Etagrid", "10"}, {"CQmin", "0.0"},
                {"CQmax", "4.0"},     {"Etamin", "0.0"}, {"Etamax", "1.0"}};
    if (key == "external") return {{"Command", "simpson"}};
    if (key == "function") return {{"Function", ""}};
    // An unknown fit type has no header settings.
    return {};
}

std::map<std::string, std::string> modelExtras(const std::string& key,
                                               const std::vector<std::pair<std::string, std::string>>& header) {
    // Header labels mapped to the model's argument names; labels not listed here, such as
    // "Library", "Command" and "Function", never reach the model.
    static const std::map<std::string, std::string> names = {
        {"gamma", "gamma"},   {"delta", "delta"},     {"DELTA", "DELTA"},     {"MAS", "spinType"},
        {"Definition", "shiftdef"}, {"Cheng", "cheng"}, {"Angle", "angle"},   {"Sidebands", "numssb"},
        {"I", "I"},           {"Satellites", "satBool"}, {"Method", "method"}, {"d", "d"},
        {"CQgrid", "CQgrid"}, {"Etagrid", "Etagrid"}, {"CQmin", "CQmin"},     {"CQmax", "CQmax"},
        {"Etamin", "Etamin"}, {"Etamax", "Etamax"},   {"Spinspeed", "Spinspeed"}, {"MQ", "MQ"},
        {"Shear", "shear"},   {"ScaleSW", "scale"},       {"Interpolation", "interpolation"}};
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : header) {
        const auto it = names.find(k);
        if (it == names.end()) continue;
        // The MQMAS types never pass a satellites setting.
        if ((key == "mqmas" || key == "mqmasczjzek") && k == "Satellites") continue;
        out[it->second] = v;
    }
    return out;
}

bool hasInterpolation(const std::string& key) {
    return key == "csadeconv" || key == "quaddeconv" || key == "quadczjzek";
}

bool interpolationOn(const std::vector<std::pair<std::string, std::string>>& header) {
    // Only the text "True" counts as on.
    return std::any_of(header.begin(), header.end(),
                       [](const auto& kv) { return kv.first == "Interpolation" && kv.second == "True"; });
}

void setInterpolation(const std::string& key, std::vector<std::pair<std::string, std::string>>& header, bool on) {
    if (!hasInterpolation(key)) throw FittingException("Fitting: This fit type has no powder interpolation");
    // Every existing entry is removed first, so at most one stays; when on, it is appended at the
    // end.
    std::erase_if(header, [](const auto& kv) { return kv.first == "Interpolation"; });
    if (on) header.emplace_back("Interpolation", "True");
}

// ------------------------------------------------------------ the frame

ParamFrame::ParamFrame(const std::string& key, FrameData data, std::vector<std::size_t> location)
    : info_(fitTypeInfo(key)), data_(std::move(data)) {
    // An unknown key is refused before the data is looked at.
    if (!info_) throw FittingException("Unknown fit type '" + key + "'");
    const std::size_t n = data_.master.ndim();
    // At least as many plotted axes as the fit type's dimension, and at least one.
    if (data_.axes.size() < info_->dim || data_.axes.empty())
        throw FittingException("This data has too little dimensions for this type of fit");
    // Sorted so axes.back() is the highest plotted axis everywhere below.
    std::sort(data_.axes.begin(), data_.axes.end());
    for (std::size_t a : data_.axes)
        if (a >= n) throw FittingException("This data has too little dimensions for this type of fit");
    const Shape full = data_.master.shape();
    for (std::size_t a = 0; a < n; ++a)
        if (std::find(data_.axes.begin(), data_.axes.end(), a) == data_.axes.end()) reducedShape_.push_back(full[a]);
    // An empty location means the first slice.
    if (location.empty()) location.assign(reducedShape_.size(), 0);
    if (location.size() != reducedShape_.size()) throw FittingException("Fitting: Not a valid slice");
    for (std::size_t i = 0; i < location.size(); ++i)
        if (location[i] >= reducedShape_[i]) throw FittingException("Fitting: Not a valid slice");
    location_ = std::move(location);
    // One optional record and one optional curve set per slice, e.g. 32 for a reduced shape (8,
    // 4).
    records_.resize(shapeSize(reducedShape_));
    curves_.resize(records_.size());

    // Defaults come from the starting slice's maximum and integral, the sum times the width per
    // point of each axis: a sum of 100 over 512 points at 5000 Hz gives about 976.6.
    const SliceInput s = sliceInput(location_);
    double maxValue = -std::numeric_limits<double>::infinity(), sum = 0.0;
    for (double v : s.data) {
        maxValue = std::max(maxValue, v);
        sum += v;
    }
    // An empty slice gets a maximum of 0 instead of −∞.
    if (s.data.empty()) maxValue = 0.0;
    double fullIntegral = sum;
    for (std::size_t a = 0; a < s.shape.size() && a < s.sw.size(); ++a)
        fullIntegral *= s.sw[a] / static_cast<double>(std::max<std::size_t>(1, s.shape[a]));
    defaults_ = fitDefaults(key, maxValue, fullIntegral);
    header_ = headerSettings(key);
    // Only the starting slice gets a record now; the others get one when first used.
    checkFitParamList(location_);
}

// Row-major flattening with range checks: reduced shape (8, 4) and slice (3, 2) give 3·4 + 2 = 14.
std::size_t ParamFrame::flat(const std::vector<std::size_t>& loc) const {
    if (loc.size() != reducedShape_.size()) throw FittingException("Fitting: Not a valid slice");
    std::size_t f = 0;
    for (std::size_t i = 0; i < loc.size(); ++i) {
        if (loc[i] >= reducedShape_[i]) throw FittingException("Fitting: Not a valid slice");
        f = f * reducedShape_[i] + loc[i];
    }
    return f;
}

// Inserts 0 for each plotted axis; at() throws when loc has too few entries.
std::vector<long long> ParamFrame::fullLocation(const std::vector<std::size_t>& loc) const {
    std::vector<long long> out;
    std::size_t r = 0;
    for (std::size_t a = 0; a < data_.master.ndim(); ++a) {
        if (std::find(data_.axes.begin(), data_.axes.end(), a) != data_.axes.end()) out.push_back(0);
        else out.push_back(static_cast<long long>(loc.at(r++)));
    }
    return out;
}

std::vector<std::vector<std::size_t>> ParamFrame::fitAllOrder() const {
    // every full position with the plotted axes at 0, ordered by (axis 1,
    // axis 0, axis 2, axis 3, ...) with the last varying fastest
    const Shape full = data_.master.shape();
    const std::size_t n = full.size();
    std::vector<std::size_t> order(n);
    for (std::size_t a = 0; a < n; ++a) order[a] = a;
    // The first two axes swap places in the order, so axis 0 varies faster than axis 1.
    if (n >= 2) std::swap(order[0], order[1]);
    std::vector<std::size_t> extent(n);
    for (std::size_t a = 0; a < n; ++a)
        extent[a] = std::find(data_.axes.begin(), data_.axes.end(), a) != data_.axes.end() ? 1 : full[a];
    std::vector<std::vector<std::size_t>> out;
    const std::size_t total = shapeSize(reducedShape_);
    // For shape (2, 3, 512) fitted along axis 2 the slices come as (0,0), (1,0), (0,1), (1,1),
    // (0,2), (1,2).
    for (std::size_t k = 0; k < total; ++k) {
        std::vector<std::size_t> pos = extent;
        std::size_t rest = k;
        for (std::size_t j = order.size(); j-- > 0;) {
            pos[order[j]] = rest % extent[order[j]];
            rest /= extent[order[j]];
        }
        std::vector<std::size_t> red;
        // The condition keeps exactly the axes that are not plotted, in axis order, so each entry
        // is a reduced location.
        for (std::size_t a = 0; a < n; ++a)
            if (extent[a] != 1 || std::find(data_.axes.begin(), data_.axes.end(), a) == data_.axes.end())
                red.push_back(pos[a]);
        out.push_back(std::move(red));
    }
    return out;
}

SliceInput ParamFrame::sliceInput(const std::vector<std::size_t>& loc) const {
    std::vector<long long> axes(data_.axes.begin(), data_.axes.end());
    const Spectrum slice = data_.master.getSlice(axes, fullLocation(loc));
    SliceInput s;
    const NDArray& values = slice.getHyperData(0);
    s.data.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const cplx c = values.data()[i];
        // The part setting picks the imaginary part or the magnitude; any other setting takes the
        // real part.
        switch (data_.part) {
        case DataPart::Imag: s.data.push_back(c.imag()); break;
        case DataPart::Abs: s.data.push_back(std::abs(c)); break;
        default: s.data.push_back(c.real()); break;
        }
    }
    s.shape = slice.shape();
    const std::size_t dim = info_->dim, k = slice.ndim();
    // Axes, frequencies and widths are taken from the last min(dim, k) axes of the slice only.
    for (std::size_t a = k - std::min(dim, k); a < k; ++a) {
        s.x.push_back(slice.xaxArray[a]);
        s.freq.push_back(slice.freq[a]);
        s.sw.push_back(slice.sw[a]);
    }
    return s;
}

ParamRecord ParamFrame::defaultRecord() const {
    ParamRecord r;
    auto def = [&](const std::string& name) {
        const auto it = defaults_.find(name);
        // Names without a default get a default-constructed slot.
        return it == defaults_.end() ? ParamSlot{} : ParamSlot{it->second.first, it->second.second};
    };
    for (const auto& n : info_->singleNames) r.singles[n] = def(n);
    // Every multi name gets FITNUM rows, whatever the count, so later code may index any row below
    // FITNUM.
    for (const auto& n : info_->multiNames) r.multis[n] = std::vector<ParamSlot>(FITNUM, def(n));
    r.count = 1;
    return r;
}

void ParamFrame::checkFitParamList(const std::vector<std::size_t>& loc) {
    auto& r = records_[flat(loc)];
    // An existing record is left untouched.
    if (!r) r = defaultRecord();
}

bool ParamFrame::hasRecord(const std::vector<std::size_t>& loc) const { return records_[flat(loc)].has_value(); }

const ParamRecord& ParamFrame::record(const std::vector<std::size_t>& loc) const {
    const auto& r = records_[flat(loc)];
    if (!r) throw FittingException("Fitting: The slice has no parameters");
    return *r;
}

ParamRecord& ParamFrame::slot(const std::vector<std::size_t>& loc) {
    checkFitParamList(loc);
    return *records_[flat(loc)];
}

void ParamFrame::setLocation(const std::vector<std::size_t>& loc) {
    // flat validates the location before it is stored, so a bad one leaves the frame unchanged.
    flat(loc);
    location_ = loc;
    checkFitParamList(loc);
}

void ParamFrame::setHeaderTick(const std::string& name, bool fixed) {
    // Only component parameters have a header tick; other names are ignored.
    if (std::find(info_->multiNames.begin(), info_->multiNames.end(), name) == info_->multiNames.end()) return;
    auto it = defaults_.find(name);
    // The tick lives in the defaults, so reset and slices created later inherit it; a missing
    // default is created with value 0.
    if (it == defaults_.end()) it = defaults_.emplace(name, std::make_pair(0.0, false)).first;
    it->second.second = fixed;
    // All FITNUM rows of the current slice are ticked, not only the used ones.
    for (auto& row : slot(location_).multis[name]) row.fixed = fixed;
}

bool ParamFrame::headerTick(const std::string& name) const {
    const auto it = defaults_.find(name);
    return it != defaults_.end() && it->second.second;
}

void ParamFrame::setCount(std::size_t n) {
    // Outside 1..FITNUM the count is refused and the record stays as it was.
    if (n < 1 || n > FITNUM) throw FittingException("Fitting: Not a valid number of components");
    slot(location_).count = n;
}

void ParamFrame::reset() { slot(location_) = defaultRecord(); }

void ParamFrame::copyParams() {
    // The record is copied out first, because the loop overwrites the element slot() refers to.
    const ParamRecord current = slot(location_);
    // Every slice, including slices without a record, gets this record.
    for (auto& r : records_) r = current;
}

// All FITNUM rows are shown, with count telling how many are in use.
FieldTexts ParamFrame::display(int precis) const {
    const ParamRecord& r = record();
    FieldTexts f;
    f.count = r.count;
    for (const auto& n : info_->singleNames) {
        const ParamSlot& s = r.singles.at(n);
        f.singles[n] = displayValue(s.value, precis);
        f.singleTicks[n] = s.fixed;
    }
    for (const auto& n : info_->multiNames)
        for (const ParamSlot& s : r.multis.at(n)) {
            f.multis[n].push_back(displayValue(s.value, precis));
            f.multiTicks[n].push_back(s.fixed);
        }
    return f;
}

bool ParamFrame::checkInputs(FieldTexts& fields, int precis) {
    // Record and texts are changed in copies and stored only when every field parses; the first
    // bad field returns false and leaves both as they were.
    ParamRecord r = slot(location_);
    FieldTexts out = fields;
    auto store = [&](ParamSlot& s, std::string& text, bool tick) {
        s.fixed = tick;
        // An unchanged text keeps the exact stored value instead of reparsing its rounded display;
        // only the tick is taken.
        if (text == displayValue(s.value, precis)) return true;
        std::string rewritten;
        auto v = readParamText(text, precis, &rewritten);
        if (!v) return false;
        s.value = std::move(*v);
        text = rewritten;
        return true;
    };
    for (const auto& n : info_->singleNames) {
        auto t = out.singles.find(n);
        if (t == out.singles.end()) continue;
        // operator[] yields an unticked state when the field has no tick entry.
        if (!store(r.singles[n], t->second, out.singleTicks[n])) return false;
    }
    // The count is clamped to 1..FITNUM, and rows without a text are skipped.
    const std::size_t count = std::clamp<std::size_t>(fields.count, 1, FITNUM);
    for (std::size_t i = 0; i < count; ++i)
        for (const auto& n : info_->multiNames) {
            auto& texts = out.multis[n];
            if (i >= texts.size()) continue;
            auto& ticks = out.multiTicks[n];
            // A row with no tick entry keeps its stored fixed state.
            const bool tick = i < ticks.size() ? static_cast<bool>(ticks[i]) : r.multis[n][i].fixed;
            if (!store(r.multis[n][i], texts[i], tick)) return false;
        }
    r.count = count;
    slot(location_) = std::move(r);
    fields = std::move(out);
    return true;
}

std::vector<std::string> ParamFrame::trailerKeys() const {
    // Only the external type has trailer sections.
    if (info_->key == "external") return {"Script"};
    return {};
}

std::shared_ptr<const ModelSpec> ParamFrame::buildModel(std::stop_token stop) const {
    // The function and external types are built without the slice's axes.
    if (info_->key == "function") return makeFunctionModel(function());
    if (info_->key == "external")
        return makeExternalModel({command(), script(), data_.master.spec.at(data_.axes.back()), external_});
    const SliceInput s = sliceInput(location_);
    DataContext ctx;
    for (std::size_t a = 0; a < s.x.size(); ++a) ctx.points.push_back(s.x[a].size());
    ctx.freq = s.freq;
    ctx.sw = s.sw;
    const bool czjzek = info_->key == "quadczjzek" || info_->key == "mqmasczjzek";
    std::shared_ptr<const CzjzekLibrary> library;
    // A library is passed only for the Czjzek types, and only once setLibrary was called. For the
    // quadrupole type a null library is refused here, while for the MQMAS type an empty one is
    // passed instead.
    if (czjzek && library_) {
        if (!*library_ && info_->key == "quadczjzek") throw FittingException("No library available");
        // an empty library: the settings are checked first, then it is refused
        static const auto none = std::make_shared<const CzjzekLibrary>();
        library = *library_ ? *library_ : none;
    }
    return sim::buildModel(info_->key, modelExtras(info_->key, header_), ctx, stop, library);
}

void ParamFrame::setLibrary(std::shared_ptr<const CzjzekLibrary> library) {
    library_ = std::move(library);
    // The revision rises on every call, also when the same library is set again.
    ++libraryRevision_;
}

FitParams ParamFrame::fitParams(const std::vector<std::size_t>& loc) const {
    const ParamRecord& r = record(loc);
    FitParams p;
    p.numExp = r.count;
    auto visit = [&](const std::string& name, const ParamSlot& s) {
        // Entry i of struc[name] describes row i, and ref points into fixed or guess in the order
        // visited.
        auto& entries = p.struc[name];
        if (const auto* l = std::get_if<LinkRecord>(&s.value)) {
            entries.push_back(ParamEntry{EntryKind::Linked, 0, l->link()});
        } else if (s.fixed) {
            p.fixed.push_back(numberOf(s.value));
            entries.push_back(ParamEntry{EntryKind::Fixed, p.fixed.size() - 1, {}});
        } else {
            p.guess.push_back(numberOf(s.value));
            entries.push_back(ParamEntry{EntryKind::Free, p.guess.size() - 1, {}});
        }
    };
    for (const auto& n : info_->singleNames) visit(n, r.singles.at(n));
    // Every multi name gets a struc entry before the rows are visited.
    for (const auto& n : info_->multiNames) p.struc[n];
    // Singles come first, then per component row each multi name: a free single and rows (fixed,
    // free) of one parameter give guess [single, row 1] and fixed [row 0].
    for (std::size_t i = 0; i < r.count; ++i)
        for (const auto& n : info_->multiNames) visit(n, r.multis.at(n)[i]);
    return p;
}

TabInput ParamFrame::tabInput(const std::vector<std::size_t>& loc, std::shared_ptr<const ModelSpec> model,
                              FitParams* params) const {
    FitParams p = fitParams(loc);
    SliceInput s = sliceInput(loc);
    TabInput t;
    t.model = std::move(model);
    t.x = std::move(s.x);
    t.data = std::move(s.data);
    t.numExp = p.numExp;
    t.struc = p.struc;
    t.fixed = p.fixed;
    t.freq = std::move(s.freq);
    t.sw = std::move(s.sw);
    t.axMult = data_.axMult;
    // The caller's params are filled after struc and fixed were copied, so moving p does not empty
    // the copies.
    if (params) *params = std::move(p);
    return t;
}

void ParamFrame::setResults(const std::vector<std::size_t>& loc, const std::vector<double>& values,
                            const FitParams& used) {
    ParamRecord r = slot(loc);
    auto value = [&](const ParamEntry& e) -> std::optional<double> {
        // Only free entries whose index lies inside values are written back; fixed and linked ones
        // keep their values.
        if (e.kind != EntryKind::Free || e.ref >= values.size()) return std::nullopt;
        return values[e.ref];
    };
    // Index of the chosen definition among the four, matching either spelling; any other text
    // leaves 0.
    int convention = 0;
    if (info_->key == "csadeconv")
        for (const auto& [k, v] : header_)
            if (k == "Definition") {
                static const std::vector<std::vector<std::string>> names = {
                    {"delta_11 - delta_22 - delta_33", "\u03b411 - \u03b422 - \u03b433"},
                    {"delta_xx - delta_yy - delta_zz", "\u03b4xx - \u03b4yy - \u03b4zz"},
                    {"delta_iso - delta_aniso - eta", "\u03b4iso - \u03b4aniso - \u03b7"},
                    {"delta_iso - omega - kappa", "\u03b4iso - \u03a9 - \u03ba"}};
                for (std::size_t c = 0; c < names.size(); ++c)
                    if (v == names[c][0] || v == names[c][1]) convention = static_cast<int>(c);
            }
    for (const auto& n : info_->singleNames) {
        const auto it = used.struc.find(n);
        if (it == used.struc.end() || it->second.empty()) continue;
        // A single parameter uses the first entry of its struc list.
        if (auto v = value(it->second[0])) r.singles[n].value = checkResult(info_->key, n, *v, convention);
    }
    // Rows past FITNUM are never written.
    const std::size_t count = std::min(used.numExp, FITNUM);
    for (std::size_t i = 0; i < count; ++i) {
        for (const auto& n : info_->multiNames) {
            const auto it = used.struc.find(n);
            if (it == used.struc.end() || i >= it->second.size()) continue;
            if (auto v = value(it->second[i])) r.multis[n][i].value = checkResult(info_->key, n, *v, convention);
        }
        if (info_->key == "csadeconv") {
            // the three definitions are cleaned up together (span and skew)
            std::array<double, 3> vals{};
            std::array<bool, 3> free{};
            bool numbers = true;
            for (std::size_t d = 0; d < 3; ++d) {
                const std::string n = "Definition" + std::to_string(d + 1);
                const auto it = used.struc.find(n);
                const ParamEntry* e = it != used.struc.end() && i < it->second.size() ? &it->second[i] : nullptr;
                auto v = e ? value(*e) : std::nullopt;
                // A definition counts as free only when its fitted value is used; the others fall
                // back to the record's numbers.
                free[d] = v.has_value();
                if (v) vals[d] = *v;
                else if (const auto* num = std::get_if<double>(&r.multis[n][i].value)) vals[d] = *num;
                else numbers = false;
            }
            // If any of the three is a link, the row is left as fitted; otherwise only the free
            // definitions are replaced.
            if (numbers) {
                vals = checkCsaDefinition(vals, free, convention);
                for (std::size_t d = 0; d < 3; ++d)
                    if (free[d]) r.multis["Definition" + std::to_string(d + 1)][i].value = vals[d];
            }
        }
    }
    slot(loc) = std::move(r);
}

SimParams ParamFrame::simParams(const std::vector<std::size_t>& loc) const {
    const ParamRecord& r = record(loc);
    SimParams p;
    // A single holds one value, and each multi holds count values.
    for (const auto& n : info_->singleNames) p.values[n] = {r.singles.at(n).value};
    for (const auto& n : info_->multiNames) {
        auto& out = p.values[n];
        for (std::size_t i = 0; i < r.count; ++i) out.push_back(r.multis.at(n)[i].value);
    }
    return p;
}

namespace {

// The tab, the name and the line must exist and the target must be a number, so a link to a link
// is refused. With target 5, multiplier 2 and offset 10 the result is 20.
double linkedValue(const LinkRecord& l, const std::vector<SimParams>& all) {
    const Link k = l.link();
    if (k.tab < 0 || static_cast<std::size_t>(k.tab) >= all.size()) throw FittingException(kInvalid);
    const auto& target = all[static_cast<std::size_t>(k.tab)].values;
    const auto it = target.find(k.name);
    if (it == target.end()) throw FittingException(kKeywords);
    if (k.line < 0 || static_cast<std::size_t>(k.line) >= it->second.size()) throw FittingException(kInvalid);
    const auto* v = std::get_if<double>(&it->second[static_cast<std::size_t>(k.line)]);
    if (!v) throw FittingException(kInvalid);
    return k.multiplier * *v + k.offset;
}

double resolvedValue(const ParamValue& v, const std::vector<SimParams>& all) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return linkedValue(std::get<LinkRecord>(v), all);
}

}  // namespace

std::optional<FitCurves> ParamFrame::simulate(const std::vector<SimParams>& all, std::size_t tab,
                                              const std::vector<std::size_t>& loc, const ModelSpec& model,
                                              const std::vector<std::vector<double>>& xGiven,
                                              std::stop_token stop) {
    if (tab >= all.size()) throw FittingException(kInvalid);
    const SimParams& mine = all[tab];
    std::vector<double> singles;
    for (const auto& n : info_->singleNames) {
        const auto it = mine.values.find(n);
        // A single that is missing, empty or resolves to a non-finite number is an input error.
        if (it == mine.values.end() || it->second.empty()) throw FittingException(kInvalid);
        const double v = resolvedValue(it->second[0], all);
        if (!std::isfinite(v)) throw FittingException(kInvalid);
        singles.push_back(v);
    }
    // A fit type without component parameters produces no curves.
    if (info_->multiNames.empty()) return std::nullopt;
    // The component count is the row count of the first multi name; a shorter list for another
    // name is an input error.
    const std::size_t n = mine.values.at(info_->multiNames.front()).size();
    std::vector<std::vector<double>> multis(n);
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& name : info_->multiNames) {
            const auto& vals = mine.values.at(name);
            if (i >= vals.size()) throw FittingException(kInvalid);
            const double v = resolvedValue(vals[i], all);
            if (!std::isfinite(v)) throw FittingException(kInvalid);
            multis[i].push_back(v);
        }
    const SliceInput s = sliceInput(loc);
    // Given axes override the slice's axes, as for the finer grid of displayX.
    const std::vector<std::vector<double>> x = xGiven.empty() ? s.x : xGiven;
    double offset = 0.0;
    for (std::size_t i = 0; i < info_->singleNames.size(); ++i)
        if (info_->singleNames[i] == "Offset") offset = singles[i];
    std::size_t points = 1;
    for (const auto& a : x) points *= a.size();
    FitCurves c;
    c.x = x;
    // The total starts at the offset, and each component curve, which already contains the offset,
    // adds only its own part.
    c.total.assign(points, offset);
    const ModelArgs args{x, s.freq, s.sw, data_.axMult, stop};
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<NDArray> r;
        try {
            r = evaluateModel(model, args, singles, {multis[i]});
        } catch (const SimException& e) {
            // Simulation errors reach the caller as fitting errors.
            throw FittingException(e.what());
        }
        if (!r) throw FittingException("Fitting: The fitting function didn't output anything");
        std::vector<double> comp(points);
        for (std::size_t k = 0; k < points; ++k) {
            comp[k] = r->data()[k].real();  // offset + this component's curve
            // With offset 1 and components of 3 and 4 at a point, the total there is 1 + 2 + 3 =
            // 6.
            c.total[k] += comp[k] - offset;
        }
        c.components.push_back(std::move(comp));
    }
    // The curves are stored for the slice as well as returned.
    curves_[flat(loc)] = c;
    return c;
}

const std::optional<FitCurves>& ParamFrame::curves(const std::vector<std::size_t>& loc) const {
    return curves_[flat(loc)];
}

void ParamFrame::setCurves(const std::vector<std::size_t>& loc, std::optional<FitCurves> c) {
    curves_[flat(loc)] = std::move(c);
}

bool ParamFrame::resimulatesForExport() const { return info_->key == "relax" || info_->key == "diffusion"; }

std::vector<std::vector<double>> ParamFrame::displayX(const std::vector<std::size_t>& loc, bool xLog) const {
    SliceInput s = sliceInput(loc);
    // Other fit types, or an empty last axis, return the slice's axes unchanged.
    if (!resimulatesForExport() || s.x.empty() || s.x.back().empty()) return s.x;
    const auto [lo, hi] = std::minmax_element(s.x.back().begin(), s.x.back().end());
    const double a = *lo, b = *hi;
    constexpr std::size_t n = 256;
    std::vector<double> g(n);
    // Geometric spacing needs both ends positive; a = 1 and b = 100 give g[i] = 100^(i/255).
    const bool geometric = xLog && a > 0.0 && b > 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n - 1);
        g[i] = geometric ? a * std::pow(b / a, t) : a + (b - a) * t;
    }
    // The ends are set exactly so rounding in pow cannot move them.
    g.front() = a;
    g.back() = b;
    // Only the last axis is returned, as a 256-point grid.
    return {g};
}

// ------------------------------------------------------------ exports

Spectrum fitOutputRecord(const FitOutput& out, const std::string& name, const SourcePair& filePath) {
    SpectrumOptions o;
    o.filePath = filePath;
    o.spec = out.spec;
    o.wholeEcho = out.wholeEcho;
    o.ref = out.ref;
    if (out.xaxArray) o.xaxArray = *out.xaxArray;
    // The record gets a single history line, and its x axis is reset when resetAxis is set.
    o.history = {"Data obtained from fit"};
    o.name = name;
    Spectrum s(out.data, out.freq, out.sw, o);
    if (out.resetAxis) s.resetXax(*out.resetAxis);
    return s;
}

namespace {

// Drops the entries of the plotted axes and keeps the rest in order.
template <class T> std::vector<T> withoutAxes(const std::vector<T>& v, const std::vector<std::size_t>& axes) {
    std::vector<T> out;
    for (std::size_t a = 0; a < v.size(); ++a)
        if (std::find(axes.begin(), axes.end(), a) == axes.end()) out.push_back(v[a]);
    return out;
}

// Keeps only the entries of the plotted axes, in the order of axes.
template <class T> std::vector<T> onlyAxes(const std::vector<T>& v, const std::vector<std::size_t>& axes) {
    std::vector<T> out;
    for (std::size_t a : axes) out.push_back(v[a]);
    return out;
}

// 0, 1, …, n−1, used as index axes.
std::vector<double> counting(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
    return v;
}

}  // namespace

std::optional<FitOutput> paramToWorkspace(ParamFrame& frame, bool allSlices, const std::vector<bool>& chosen,
                                          const std::vector<SimParams>& all, std::size_t tab) {
    const FitTypeInfo& info = frame.info();
    std::vector<std::string> names;
    std::vector<bool> multi;
    // chosen runs over the singles first, then the multis; indices past its end count as not
    // chosen.
    for (std::size_t i = 0; i < info.singleNames.size() + info.multiNames.size(); ++i) {
        if (i >= chosen.size() || !chosen[i]) continue;
        const bool isMulti = i >= info.singleNames.size();
        names.push_back(isMulti ? info.multiNames[i - info.singleNames.size()] : info.singleNames[i]);
        multi.push_back(isMulti);
    }
    // With no parameter chosen there is nothing to export.
    if (names.empty()) return std::nullopt;
    const Spectrum& m = frame.data().master;
    const std::size_t axis = frame.data().axes.back();
    FitOutput out;
    // a value of a record: a link to this tab takes the record's own slice
    // when `own` is given, else the shown values of the tabs
    auto valueOf = [&](const ParamValue& v, const ParamRecord* own) {
        if (const auto* d = std::get_if<double>(&v)) return *d;
        const LinkRecord& l = std::get<LinkRecord>(v);
        const Link k = l.link();
        if (own && k.tab >= 0 && static_cast<std::size_t>(k.tab) == tab) {
            const ParamSlot* target = nullptr;
            if (const auto it = own->singles.find(k.name); it != own->singles.end() && k.line == 0)
                target = &it->second;
            else if (const auto jt = own->multis.find(k.name); jt != own->multis.end()) {
                if (k.line < 0 || static_cast<std::size_t>(k.line) >= jt->second.size())
                    throw FittingException(kInvalid);
                target = &jt->second[static_cast<std::size_t>(k.line)];
            }
            if (!target) throw FittingException(kKeywords);
            const auto* d = std::get_if<double>(&target->value);
            if (!d) throw FittingException(kInvalid);
            return k.multiplier * *d + k.offset;
        }
        return linkedValue(l, all);
    };
    if (!allSlices) {
        const ParamRecord& r = frame.record();
        const std::size_t c = r.count;
        NDArray a(Shape{names.size(), c});
        for (std::size_t p = 0; p < names.size(); ++p)
            for (std::size_t i = 0; i < c; ++i) {
                const ParamValue& v = multi[p] ? r.multis.at(names[p])[i].value : r.singles.at(names[p]).value;
                // With no own record, a link to this tab is read from the tabs' shown values.
                a.mutableData()[p * c + i] = valueOf(v, nullptr);
            }
        out.data = std::move(a);
        // Both new axes, parameter and component, take the last plotted axis' frequency and width
        // and count from 0.
        out.freq = {m.freq[axis], m.freq[axis]};
        out.sw = {m.sw[axis], m.sw[axis]};
        out.spec = {0, 0};
        out.wholeEcho = {false, false};
        out.ref = {std::nullopt, std::nullopt};
        out.xaxArray = std::vector<std::vector<double>>{counting(names.size()), counting(c)};
        out.resetAxis = 0;
        return out;
    }
    const auto order = frame.fitAllOrder();
    // Every slice gets a record first, so this export creates default records for slices never
    // visited.
    for (const auto& loc : order) frame.checkFitParamList(loc);
    std::size_t most = 1;
    for (const auto& loc : order) most = std::max(most, frame.record(loc).count);
    const Shape red = frame.reducedShape();
    // Shape (parameters, most components, reduced axes…); the element of parameter p, row i and
    // slice f sits at (p·most + i)·slices + f.
    Shape shape{names.size(), most};
    shape.insert(shape.end(), red.begin(), red.end());
    NDArray a(shape);
    const std::size_t slices = shapeSize(red);
    for (const auto& loc : order) {
        std::size_t f = 0;
        // The same row-major flattening as flat.
        for (std::size_t i = 0; i < loc.size(); ++i) f = f * red[i] + loc[i];
        const ParamRecord& r = frame.record(loc);
        for (std::size_t p = 0; p < names.size(); ++p) {
            if (!multi[p]) {
                const double v = valueOf(r.singles.at(names[p]).value, &r);
                // A single value is repeated over all most component rows of its parameter.
                for (std::size_t i = 0; i < most; ++i) a.mutableData()[(p * most + i) * slices + f] = v;
            } else {
                // Rows past this slice's count are not written.
                for (std::size_t i = 0; i < r.count; ++i)
                    a.mutableData()[(p * most + i) * slices + f] = valueOf(r.multis.at(names[p])[i].value, &r);
            }
        }
    }
    const auto& axes = frame.data().axes;
    out.data = std::move(a);
    // Drops the plotted axes' entries and prepends two for the parameter and component axes.
    auto two = [&](const auto& v, auto first) {
        auto rest = withoutAxes(v, axes);
        rest.insert(rest.begin(), {first, first});
        return rest;
    };
    out.freq = two(m.freq, m.freq[axis]);
    out.sw = two(m.sw, m.sw[axis]);
    out.spec = two(m.spec, 0);
    out.wholeEcho = two(m.wholeEcho, false);
    out.ref = two(m.ref, std::optional<double>{});
    return out;
}

namespace {

// The rows of one slice (prepareResultToWorkspace), each of the slice's points.
std::vector<std::vector<double>> sliceRows(ParamFrame& frame, const std::vector<std::size_t>& loc,
                                           const CurveSettings& s, std::size_t m,
                                           const std::function<void(const std::vector<std::size_t>&)>& prepare) {
    // prepare runs first, so curves it stores for the slice are used below.
    if (prepare) prepare(loc);
    const SliceInput in = frame.sliceInput(loc);
    const std::size_t points = in.data.size();
    std::vector<double> total(points, 0.0);
    std::vector<std::vector<double>> comps;
    const auto& c = frame.curves(loc);
    // Stored curves are used only if their length matches the slice; otherwise the total is zeros
    // and there are no components.
    if (c && c->total.size() == points) {
        total = c->total;
        comps = c->components;
    }
    std::vector<std::vector<double>> rows;
    if (s.data) rows.push_back(in.data);
    if (s.components) {
        for (const auto& comp : comps) rows.push_back(comp);
        while (rows.size() < (s.data ? 1 : 0) + std::max(m, comps.size())) rows.emplace_back(points, 0.0);
    }
    if (s.difference) {
        std::vector<double> d(points);
        for (std::size_t k = 0; k < points; ++k) d[k] = in.data[k] - total[k];
        rows.push_back(std::move(d));
    }
    // The total always comes last: rows are data, components, difference, total.
    rows.push_back(std::move(total));
    return rows;
}

}  // namespace

FitOutput resultToWorkspace(ParamFrame& frame, const CurveSettings& s,
                            const std::function<void(const std::vector<std::size_t>&)>& prepare) {
    const Spectrum& m = frame.data().master;
    const auto& axes = frame.data().axes;
    const std::size_t axis = axes.back();
    FitOutput out;
    if (!s.allSlices) {
        const auto loc = frame.location();
        const auto rows = sliceRows(frame, loc, s, 1, prepare);
        const SliceInput in = frame.sliceInput(loc);
        // Shape (rows, slice shape…), with the plotted axes' metadata behind a leading row axis.
        Shape shape{rows.size()};
        shape.insert(shape.end(), in.shape.begin(), in.shape.end());
        NDArray a(shape);
        const std::size_t points = in.data.size();
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t k = 0; k < points; ++k) a.mutableData()[r * points + k] = rows[r][k];
        out.data = std::move(a);
        out.freq = onlyAxes(m.freq, axes);
        out.freq.insert(out.freq.begin(), m.freq[axis]);
        out.sw = onlyAxes(m.sw, axes);
        out.sw.insert(out.sw.begin(), m.sw[axis]);
        out.spec = onlyAxes(m.spec, axes);
        out.spec.insert(out.spec.begin(), 0);
        out.wholeEcho = onlyAxes(m.wholeEcho, axes);
        out.wholeEcho.insert(out.wholeEcho.begin(), false);
        out.ref = onlyAxes(m.ref, axes);
        out.ref.insert(out.ref.begin(), std::nullopt);
        std::vector<std::vector<double>> xax{counting(rows.size())};
        for (std::size_t a : axes) xax.push_back(m.xaxArray[a]);
        out.xaxArray = std::move(xax);
        out.resetAxis = 0;
        return out;
    }
    const auto order = frame.fitAllOrder();
    std::size_t most = 1;
    // Only slices that already have a record count here.
    for (const auto& loc : order)
        if (frame.hasRecord(loc)) most = std::max(most, frame.record(loc).count);
    // One row each for data, most components and difference when chosen, plus the total: data and
    // components with most = 3 give 5 rows.
    const std::size_t rowCount = 1 + (s.data ? 1 : 0) + (s.components ? most : 0) + (s.difference ? 1 : 0);
    const Shape full = m.shape();
    Shape shape{rowCount};
    shape.insert(shape.end(), full.begin(), full.end());
    NDArray a(shape);
    const std::size_t fullSize = shapeSize(full);
    // setLocation below moves the frame to each slice and creates missing records, so the starting
    // slice is restored afterwards.
    const std::vector<std::size_t> before = frame.location();
    for (const auto& loc : order) {
        frame.setLocation(loc);
        const auto rows = sliceRows(frame, loc, s, most, prepare);
        // the points of the plotted axes, row-major, at this slice's position
        std::vector<long long> idx = frame.fullLocation(loc);
        const std::size_t points = rows.empty() ? 0 : rows.front().size();
        // Point k is decoded row-major over the plotted axes and the full index flattened: shape
        // (2, 3, 512) along axis 2 at slice (1, 2) puts k at (1·3 + 2)·512 + k.
        for (std::size_t k = 0; k < points; ++k) {
            std::size_t rest = k;
            for (std::size_t j = axes.size(); j-- > 0;) {
                idx[axes[j]] = static_cast<long long>(rest % full[axes[j]]);
                rest /= full[axes[j]];
            }
            std::size_t f = 0;
            for (std::size_t d = 0; d < full.size(); ++d) f = f * full[d] + static_cast<std::size_t>(idx[d]);
            // Rows beyond rowCount are not stored.
            for (std::size_t r = 0; r < rows.size() && r < rowCount; ++r)
                a.mutableData()[r * fullSize + f] = rows[r][k];
        }
    }
    frame.setLocation(before);
    out.data = std::move(a);
    // The output keeps every axis of the master, behind a leading row axis that takes the last
    // plotted axis' frequency and width.
    out.freq = m.freq;
    out.freq.insert(out.freq.begin(), m.freq[axis]);
    out.sw = m.sw;
    out.sw.insert(out.sw.begin(), m.sw[axis]);
    out.spec = m.spec;
    out.spec.insert(out.spec.begin(), 0);
    out.wholeEcho = m.wholeEcho;
    out.wholeEcho.insert(out.wholeEcho.begin(), false);
    out.ref = m.ref;
    out.ref.insert(out.ref.begin(), std::nullopt);
    return out;
}

}  // namespace tarvik::sim
