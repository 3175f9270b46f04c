/*
 * Turns the tab-separated isotope text into the parallel columns of IsotopeInfo. getIsotopeInfo
 * checks and reads the file, then hands the text to parseIsotopeInfo, which splits it into lines
 * and fields and passes each data line to appendLine. appendLine validates every field before it
 * stores anything, so a FieldError leaves all columns the same length, and the caller records it
 * as a warning. The derived columns, linewidth factor and sensitivity, are computed per line from
 * the parsed values.
 */
#include "nmr/loadIsotopes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace tarvik {

namespace {

// Columns of a data line by index: atomic number, symbol, name, mass, spin, abundance,
// gyromagnetic ratio, quadrupole moment, frequency ratio, reference sample, condition and
// lifetime.
constexpr std::size_t FIELD_COUNT = 12;
// The real table is a few kilobytes; anything this large is not one.
constexpr std::uintmax_t MAX_FILE_SIZE = 16u << 20;

// Strips the six ASCII whitespace characters from both ends; an all-blank view becomes empty.
std::string_view trim(std::string_view s) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A finite decimal number, the whole field.
std::optional<double> parseNumber(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    double v = 0.0;
    // std::from_chars ignores the locale and rejects a leading '+'. The end check refuses partial
    // parses such as "1.5x", and isfinite refuses "inf" and "nan".
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Carries the reason a line is rejected from appendLine to parseIsotopeInfo, which turns it into a
// warning.
struct FieldError {
    std::string what;
};

// "-" is absent; anything else must be a number accepted by `valid`.
template <class Valid>
std::optional<double> optionalNumber(std::string_view field, const char* what, Valid valid) {
    const std::string_view t = trim(field);
    if (t == "-") return std::nullopt;
    const auto v = parseNumber(t);
    // A value that does not parse or fails `valid` rejects the whole line; e.g. spin "0.3" gives
    // "invalid spin '0.3'", since 2 × 0.3 is not whole.
    if (!v || !valid(*v)) throw FieldError{std::string("invalid ") + what + " '" + std::string(t) + "'"};
    return v;
}

// Also true for whole negative numbers; parseNumber has already ruled out non-finite values.
bool isWhole(double v) { return std::floor(v) == v; }

void appendLine(IsotopeInfo& info, const std::array<std::string_view, FIELD_COUNT>& f) {
    // The atomic number must be a whole number from 1 to MAX_ATOM_NUM, because it becomes an index
    // Z - 1 into per-element vectors.
    const auto z = parseNumber(f[0]);
    if (!z || !isWhole(*z) || *z < 1 || *z > MAX_ATOM_NUM)
        throw FieldError{"invalid atomic number '" + std::string(trim(f[0])) + "'"};
    const std::string symbol(trim(f[1]));
    if (symbol.empty() || symbol == "-") throw FieldError{"missing element symbol"};

    const auto any = [](double) { return true; };
    const auto mass = optionalNumber(f[3], "mass number", [](double v) { return isWhole(v) && v >= 1 && v < 1000; });
    // 2I must be a whole number: spins index the name and colour tables.
    const auto spin = optionalNumber(f[4], "spin", [](double v) { return v >= 0 && v <= 100 && isWhole(2 * v); });
    const auto abundance = optionalNumber(f[5], "abundance", [](double v) { return v >= 0 && v <= 100; });
    const auto gamma = optionalNumber(f[6], "gyromagnetic ratio", any);
    const auto q = optionalNumber(f[7], "quadrupole moment", any);
    // Frequencies are divided by the ratio, so it must be positive.
    const auto freqRatio = optionalNumber(f[8], "frequency ratio", [](double v) { return v > 0; });

    // Every field has been checked above, so no FieldError can occur from here on. All columns
    // grow together, and index i names the same isotope in each.
    info.atomNum.push_back(static_cast<int>(*z));
    info.name.push_back(symbol);
    info.fullName.emplace_back(trim(f[2]));
    info.atomMass.push_back(mass);
    // e.g. mass 27 and symbol "Al" give "27Al"; without a mass the symbol stands alone.
    info.formatName.push_back(mass ? std::to_string(static_cast<int>(*mass)) + symbol : symbol);
    info.spin.push_back(spin);
    info.abundance.push_back(abundance);
    info.gamma.push_back(gamma);
    info.q.push_back(q);
    info.freqRatio.push_back(freqRatio);
    info.refSample.emplace_back(trim(f[9]));
    info.sampleCondition.emplace_back(trim(f[10]));
    info.lifetime.emplace_back(trim(f[11]));
    info.linewidthFactor.push_back(linewidthFactorOf(spin, q));
    info.sensitivity.push_back(sensitivityOf(abundance, gamma, spin));
}

}  // namespace

std::optional<double> linewidthFactorOf(std::optional<double> spin, std::optional<double> q) {
    // I = 1/2 would make 2I - 1 zero and I = 0 would make I^2 zero, so spins at or below 1/2 give
    // no factor. e.g. I = 3/2 gives 6 Q^2 / (2.25 × 2) = 1.33 Q^2.
    if (!spin || !q || *spin <= 0.5) return std::nullopt;
    const double i = *spin;
    return (2 * i + 3) * (*q) * (*q) / (i * i * (2 * i - 1));
}

std::optional<double> sensitivityOf(std::optional<double> abundance, std::optional<double> gamma,
                                    std::optional<double> spin) {
    if (!abundance || !gamma || !spin) return std::nullopt;
    // The magnitude is cubed, so isotopes with a negative ratio still get a positive value; e.g.
    // abundance 100, |gamma| 2 and spin 1/2 give 100 × 8 × 0.75 = 600.
    const double g = std::abs(*gamma);
    return *abundance * g * g * g * *spin * (*spin + 1);
}

IsotopeInfo parseIsotopeInfo(std::string_view text, const std::string& source) {
    IsotopeInfo info;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view raw = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        ++lineNo;
        // The first line is skipped whatever it holds, but lineNo still counts it, so warnings
        // give the line number in the file.
        if (lineNo == 1) continue;  // header
        const std::string_view line = trim(raw);
        if (line.empty()) continue;

        // Short lines are padded with absent fields; surplus fields mean the
        // columns are not the ones we expect.
        std::array<std::string_view, FIELD_COUNT> fields;
        fields.fill("-");
        std::size_t count = 0;
        std::string_view rest = line;
        bool tooMany = false;
        // Splits on tabs. The count check comes before a field is stored, so exactly twelve fields
        // pass and only a thirteenth sets tooMany; fields never reached keep "-".
        for (;;) {
            const std::size_t tab = rest.find('\t');
            if (count == FIELD_COUNT) {
                tooMany = true;
                break;
            }
            fields[count++] = rest.substr(0, tab);
            if (tab == std::string_view::npos) break;
            rest = rest.substr(tab + 1);
        }
        const std::string where = source + " line " + std::to_string(lineNo) + ": ";
        if (tooMany) {
            info.warnings.push_back(where + "more than 12 fields, line skipped");
            continue;
        }
        try {
            appendLine(info, fields);
        } catch (const FieldError& e) {
            info.warnings.push_back(where + e.what + ", line skipped");
        }
    }
    return info;
}

IsotopeInfo getIsotopeInfo(const std::filesystem::path& path) {
    const auto fail = [&](const std::string& why) {
        IsotopeInfo info;
        info.warnings.push_back("Isotope table " + path.string() + " not loaded: " + why);
        return info;
    };
    std::error_code ec;
    // The error_code overloads keep filesystem failures from throwing; a missing path and a
    // directory both report "no such file".
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no such file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ec.message());
    if (size > MAX_FILE_SIZE) return fail("file too large");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open the file");
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Shrinks the text to the bytes actually read, in case the file got shorter after its size was
    // taken.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return fail("read error");
    // Line warnings name only the file name, not the full path.
    return parseIsotopeInfo(text, path.filename().string());
}

}  // namespace tarvik
