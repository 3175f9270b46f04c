// Parameter files: the text written for the current slice of a frame, and
// reading one back (checked whole before anything is applied).
#include "paramFrame.h"

#include "core/exceptions.h"
#include "core/programInfo.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

namespace tarvik::sim {

namespace {

// kCount is raised for too many value lines, and kMismatch when a line's value count differs from
// its names.
const char* const kCount = "Incorrect number of parameters in file";
const char* const kMismatch = "The number of parameters does not match the parameter names";
const char* const kNotFile = "Fitting: Not a parameter file";
// 16 << 20 = 16,777,216 bytes, the most readParamFile accepts.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// Pads to 20 characters plus a separating space; longer text is kept whole and pushes the later
// columns along.
std::string column(const std::string& text) {
    std::string s = text;
    if (s.size() < 20) s.append(20 - s.size(), ' ');
    return s + " ";
}

// A leading "*" marks a fixed value and a space a free one, so readToken can restore the flag;
// links are written as literals.
std::string fieldText(const ParamSlot& s, int precis) {
    std::string v;
    if (const auto* d = std::get_if<double>(&s.value)) v = displayNumber(*d, precis);
    else v = std::get<LinkRecord>(s.value).fileText();
    return (s.fixed ? "*" : " ") + v;
}

// An all-whitespace string trims to empty.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::vector<std::string> splitWhite(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string t;
    while (in >> t) out.push_back(t);
    return out;
}

// Splits on '\n' only and keeps any '\r'. A trailing newline yields a final empty line, and an
// empty text yields one empty line.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t b = 0;
    while (b <= s.size()) {
        const auto e = s.find('\n', b);
        if (e == std::string::npos) {
            out.push_back(s.substr(b));
            break;
        }
        out.push_back(s.substr(b, e - b));
        b = e + 1;
    }
    return out;
}

// Tokens go through readParamText, so a number, an expression or a link tuple is accepted; any
// other token aborts the whole read.
ParamSlot readToken(const std::string& token) {
    ParamSlot s;
    std::string t = token;
    if (!t.empty() && t.front() == '*') {
        s.fixed = true;
        t.erase(0, 1);
    }
    auto v = readParamText(t);
    if (!v) throw FittingException("Fitting: One of the inputs is not valid");
    s.value = std::move(*v);
    return s;
}

// A block after "#?": its names and value lines.
std::pair<std::vector<std::string>, std::vector<std::vector<std::string>>> readBlock(const std::string& block) {
    // The first line is the text right after "#?", which holds the names; later lines that are
    // blank or start with '#' are skipped.
    const auto ls = lines(block);
    std::vector<std::string> names = ls.empty() ? std::vector<std::string>{} : splitWhite(ls.front());
    std::vector<std::vector<std::string>> values;
    for (std::size_t i = 1; i < ls.size(); ++i) {
        const std::string t = trim(ls[i]);
        if (t.empty() || t.front() == '#') continue;
        values.push_back(splitWhite(t));
    }
    return {names, values};
}

}  // namespace

// Two-digit year and 24-hour clock in local time; the 17-character result fits the 32-byte buffer.
std::string savedTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%y-%m-%d %H:%M:%S", &local);
    return buf;
}

std::string paramFileText(const ParamFrame& frame, const ParamFileContext& ctx) {
    const FitTypeInfo& info = frame.info();
    const ParamRecord& r = frame.record();
    const std::string version = std::string("v") + programVersion();
    // The bars are as wide as the "# Tarvik v… #" line: 9 characters before the version and 2
    // after it.
    const std::string bar(11 + version.size(), '#');
    std::string out;
    auto line = [&](const std::string& l) { out += l + "\n"; };
    line(bar);
    line("# Tarvik " + version + " #");
    line(bar);
    line("#");
    line("# Fit: " + info.title);
    line("# Saved: " + ctx.saved);
    line("# Data: " + ctx.dataName);
    const auto full = frame.fullLocation(frame.location());
    const auto& axes = frame.data().axes;
    // Plotted axes print as "*", others as their slice index: data of shape (8, 4, 512) fitted
    // along axis 2 at slice (3, 1) gives "(3, 1, *)".
    std::string trace = "(";
    for (std::size_t a = 0; a < full.size(); ++a) {
        if (a) trace += ", ";
        trace += std::find(axes.begin(), axes.end(), a) != axes.end() ? "*" : std::to_string(full[a]);
    }
    line("# Trace: " + trace + ")");
    // The dimension is the highest plotted axis, counted from 1.
    line("# Dimension: D" + std::to_string(axes.back() + 1));
    line("#");
    for (const auto& [k, v] : frame.header()) line("#! " + k + "=" + v);
    line("#");
    // The values line starts with two spaces so its columns sit under the names that follow "#? ".
    std::string names = "#? ", values = "  ";
    for (const auto& n : info.singleNames) {
        names += column(n);
        // at() throws if the record lacks a name of the fit type.
        values += column(fieldText(r.singles.at(n), ctx.precis));
    }
    line(names);
    line(values);
    line("");
    names = "#? ";
    for (const auto& n : info.multiNames) names += column(n);
    line(names);
    // Only the record's count rows are written, not all FITNUM.
    for (std::size_t i = 0; i < r.count; ++i) {
        std::string row = "  ";
        for (const auto& n : info.multiNames) row += column(fieldText(r.multis.at(n)[i], ctx.precis));
        line(row);
    }
    line("  ");
    // This 100-character run is the separator that parseParamFile looks for.
    line(std::string(100, '#'));
    for (const auto& [k, v] : frame.trailer()) {
        line("#! " + k);
        out += v;
        // Trailer text is written raw under its "#! KEY" line, with a newline added when it lacks
        // one.
        if (v.empty() || v.back() != '\n') out += "\n";
    }
    return out;
}

ParamFile parseParamFile(const std::string& text, const std::vector<std::string>& trailerKeys) {
    // the first line ending in a run of at least 20 "#" separates the head
    // from the trailing settings
    const auto ls = lines(text);
    std::size_t sep = ls.size();
    for (std::size_t i = 0; i < ls.size(); ++i) {
        std::string l = ls[i];
        // A trailing '\r' is dropped, so CRLF files are read the same way.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        std::size_t run = 0;
        while (run < l.size() && l[l.size() - 1 - run] == '#') ++run;
        if (run >= 20) {
            sep = i;
            break;
        }
    }
    // A text without a separator line is refused before any value is read.
    if (sep == ls.size()) throw FittingException(kNotFile);
    std::string head;
    for (std::size_t i = 0; i < sep; ++i) head += ls[i] + "\n";
    {
        std::string l = ls[sep];
        if (!l.empty() && l.back() == '\r') l.pop_back();
        std::size_t run = 0;
        while (run < l.size() && l[l.size() - 1 - run] == '#') ++run;
        // Text before the run of '#' on the separator line still belongs to the head.
        head += l.substr(0, l.size() - run);
    }

    ParamFile f;
    // trailing settings: a "#! KEY" line for a key of the fit type starts one
    {
        std::string* current = nullptr;
        for (std::size_t i = sep + 1; i < ls.size(); ++i) {
            const std::string t = trim(ls[i]);
            // A "#!" line whose key is not a trailer key stays as text of the current section;
            // lines before the first key are dropped.
            if (t.rfind("#!", 0) == 0) {
                const std::string k = trim(t.substr(2));
                if (std::find(trailerKeys.begin(), trailerKeys.end(), k) != trailerKeys.end()) {
                    f.trailer.emplace_back(k, std::string());
                    current = &f.trailer.back().second;
                    continue;
                }
            }
            // Lines keep their own '\r', which the trim below removes only at the ends of each
            // section.
            if (current) *current += ls[i] + "\n";
        }
        for (auto& [k, v] : f.trailer) v = trim(v);
    }

    std::vector<std::string> pieces;
    {
        std::size_t b = 0;
        while (true) {
            // The head is split at each "#?": piece 0 is the preamble, 1 the single-value block, 2
            // the multi-value block; any later pieces are ignored.
            const auto e = head.find("#?", b);
            pieces.push_back(head.substr(b, e == std::string::npos ? std::string::npos : e - b));
            if (e == std::string::npos) break;
            b = e + 2;
        }
    }
    if (pieces.size() < 3) throw FittingException(kNotFile);
    for (const auto& l : lines(pieces[0])) {
        const std::string t = trim(l);
        if (t.rfind("# Fit:", 0) == 0) f.fitTitle = trim(t.substr(6));
        if (t.rfind("#!", 0) != 0) continue;
        const std::string s = trim(t.substr(2));
        const auto eq = s.find('=');
        if (eq == std::string::npos) continue;
        // Settings are split at the first '=', so a value may itself contain '='.
        f.header.emplace_back(trim(s.substr(0, eq)), trim(s.substr(eq + 1)));
    }
    const auto [sNames, sValues] = readBlock(pieces[1]);
    const auto [mNames, mValues] = readBlock(pieces[2]);
    // At most one line of single values and at most FITNUM component lines.
    if (sValues.size() > 1) throw FittingException(kCount);
    if (mValues.size() > FITNUM) throw FittingException(kCount);
    f.singleNames = sNames;
    f.multiNames = mNames;
    // With no value line the singles stay empty, and applyParamFile then keeps the frame's
    // singles.
    if (!sValues.empty()) {
        if (sValues[0].size() != sNames.size()) throw FittingException(kMismatch);
        std::vector<ParamSlot> row;
        for (const auto& t : sValues[0]) row.push_back(readToken(t));
        f.singles = std::move(row);
    }
    for (const auto& line : mValues) {
        if (line.size() != mNames.size()) throw FittingException(kMismatch);
        std::vector<ParamSlot> row;
        for (const auto& t : line) row.push_back(readToken(t));
        f.multis.push_back(std::move(row));
    }
    return f;
}

// Reads in 64 KiB chunks and stops as soon as more than kMaxFileBytes have arrived.
ParamFile readParamFile(const std::string& path, const std::vector<std::string>& trailerKeys) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FittingException("Could not read '" + path + "'");
    std::string text;
    char buf[65536];
    // read() fails on the last partial chunk, but gcount() is still positive, so those bytes are
    // appended before the loop ends.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxFileBytes) throw FittingException("'" + path + "' is too large for a parameter file");
    }
    // bad() marks a read error, unlike the end-of-file state the loop stops on.
    if (in.bad()) throw FittingException("Could not read '" + path + "'");
    return parseParamFile(text, trailerKeys);
}

void applyParamFile(ParamFrame& frame, const ParamFile& file) {
    applyTextSettings(frame, file);
    const FitTypeInfo& info = frame.info();
    // Values go into a copy of the current slice's record; the header and trailer are also copies,
    // and all three replace the frame's only at the end.
    ParamRecord r = frame.record();
    auto has = [](const std::vector<std::string>& names, const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    if (file.singles)
        for (std::size_t i = 0; i < file.singleNames.size(); ++i)
            if (has(info.singleNames, file.singleNames[i])) r.singles[file.singleNames[i]] = (*file.singles)[i];
    for (std::size_t j = 0; j < file.multis.size(); ++j)
        for (std::size_t i = 0; i < file.multiNames.size(); ++i)
            if (has(info.multiNames, file.multiNames[i])) r.multis[file.multiNames[i]][j] = file.multis[j][i];
    // A file with no component lines still leaves one component.
    r.count = std::max<std::size_t>(1, file.multis.size());
    // settings first (they may change how values are read in some fit types)
    auto header = frame.header();
    for (const auto& [k, v] : file.header)
        for (auto& [hk, hv] : header)
            if (hk == k && k != "Library") hv = v;
    // present only while on; a file that names it sets it either way
    for (const auto& [k, v] : file.header)
        if (k == "Interpolation" && hasInterpolation(info.key)) setInterpolation(info.key, header, v == "True");
    auto trailer = frame.trailer();
    const auto keys = frame.trailerKeys();
    for (const auto& [k, v] : file.trailer) {
        // Trailer keys this frame does not use are skipped. A known key replaces every entry with
        // that key, or is appended when none exists.
        if (!has(keys, k)) continue;
        bool found = false;
        for (auto& [tk, tv] : trailer)
            if (tk == k) {
                tv = v;
                found = true;
            }
        if (!found) trailer.emplace_back(k, v);
    }
    frame.header() = std::move(header);
    frame.trailer() = std::move(trailer);
    frame.mutableRecord() = std::move(r);
}

}  // namespace tarvik::sim
