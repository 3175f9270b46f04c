#pragma once
// The one bounds-checked reader every loader uses: whole-file reading with a
// size cap, checked sizes, endian-aware binary fields, and the line and number
// rules of all text headers and tables. Every failure is a LoadException that
// names the file and the field that did not fit.
//
// Line rule: "\n", "\r\n" and a lone "\r" each end a line (files written on
// old Macintosh systems end lines with "\r" alone).
// Number rule: trimmed text, an optional sign ("+" as instruments write it,
// never "+-"), then what std::from_chars reads, nothing left over; a magnitude
// beyond the range of a double is not a number. Never locale-dependent.
#include "core/exceptions.h"
#include "core/literal.h"
#include "core/spectrum.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::loader {

namespace fs = std::filesystem;

// Parameter files of real instruments are a few tens of kilobytes.
inline constexpr std::uintmax_t PARFILE_MAX_BYTES = 64u << 20;

inline bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

inline bool isDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The directory a loader works in: the path itself or the directory of a file.
inline fs::path workDir(const std::string& filePath) {
    std::string p = filePath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (isDir(p)) return fs::path(p);
    fs::path parent = fs::path(p).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

inline std::uint64_t fileSize(const fs::path& p, const std::string& what) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) throw LoadException(what + " is missing: " + p.string());
    const std::uintmax_t n = fs::file_size(p, ec);
    if (ec) throw LoadException("Cannot read " + p.string() + ": " + ec.message());
    return n;
}

// The whole file; `what` names it in errors ("Varian parameter file"). A file
// larger than `maxBytes` is refused before anything is read.
std::string readFile(const fs::path& p, const std::string& what,
                     std::uintmax_t maxBytes = static_cast<std::uintmax_t>(-1));

// Text files larger than this are refused before they are read: the real
// files of the text formats are a few megabytes at most.
inline constexpr std::uintmax_t TEXT_FILE_MAX_BYTES = 256u << 20;

inline std::uint64_t mulChecked(std::uint64_t a, std::uint64_t b, const std::string& file, const std::string& why) {
    std::uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) throw LoadException(file + ": " + why + " overflow");
    return r;
}

inline std::uint64_t addChecked(std::uint64_t a, std::uint64_t b, const std::string& file, const std::string& why) {
    std::uint64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) throw LoadException(file + ": " + why + " overflow");
    return r;
}

// Values larger than this are not sizes of real data sets; refusing them
// early keeps a corrupted header from asking for absurd amounts of memory.
inline constexpr std::uint64_t MAX_POINTS = std::uint64_t{1} << 34;

// Read-only view of a file's bytes with checked, endian-aware reads.
class Bytes {
public:
    Bytes(std::string_view bytes, std::string file) : b_(bytes), file_(std::move(file)) {}

    std::size_t size() const { return b_.size(); }
    const std::string& file() const { return file_; }
    std::string_view view() const { return b_; }

    // Refuses a region outside the file; `field` names what was to be read.
    void need(std::uint64_t offset, std::uint64_t length, const std::string& field) const {
        if (offset > b_.size() || length > b_.size() - offset)
            throw LoadException(file_ + ": " + field + " lies outside the file (" + std::to_string(b_.size()) +
                                " bytes; needs bytes " + std::to_string(offset) + " to " +
                                std::to_string(offset + length) + ")");
    }

    template <class U> U raw(std::uint64_t offset, bool big, const std::string& field) const {
        need(offset, sizeof(U), field);
        U u;
        std::memcpy(&u, b_.data() + offset, sizeof(U));
        if (big != (std::endian::native == std::endian::big)) u = swap(u);
        return u;
    }
    std::uint8_t u8(std::uint64_t off, const std::string& field) const { return raw<std::uint8_t>(off, true, field); }
    std::int16_t i16(std::uint64_t off, bool big, const std::string& f) const {
        return static_cast<std::int16_t>(raw<std::uint16_t>(off, big, f));
    }
    std::int32_t i32(std::uint64_t off, bool big, const std::string& f) const {
        return static_cast<std::int32_t>(raw<std::uint32_t>(off, big, f));
    }
    std::uint32_t u32(std::uint64_t off, bool big, const std::string& f) const { return raw<std::uint32_t>(off, big, f); }
    float f32(std::uint64_t off, bool big, const std::string& f) const {
        return std::bit_cast<float>(raw<std::uint32_t>(off, big, f));
    }
    double f64(std::uint64_t off, bool big, const std::string& f) const {
        return std::bit_cast<double>(raw<std::uint64_t>(off, big, f));
    }

    // Unchecked sequential decoders for regions already checked with need().
    static double int16At(const char* p, bool big) { return static_cast<std::int16_t>(load<std::uint16_t>(p, big)); }
    static double int32At(const char* p, bool big) { return static_cast<std::int32_t>(load<std::uint32_t>(p, big)); }
    static double float32At(const char* p, bool big) { return std::bit_cast<float>(load<std::uint32_t>(p, big)); }
    static double float64At(const char* p, bool big) { return std::bit_cast<double>(load<std::uint64_t>(p, big)); }

private:
    template <class U> static U swap(U u) {
        if constexpr (sizeof(U) == 1) return u;
        else if constexpr (sizeof(U) == 2) return __builtin_bswap16(u);
        else if constexpr (sizeof(U) == 4) return __builtin_bswap32(u);
        else return __builtin_bswap64(u);
    }
    template <class U> static U load(const char* p, bool big) {
        U u;
        std::memcpy(&u, p, sizeof(U));
        if (big != (std::endian::native == std::endian::big)) u = swap(u);
        return u;
    }
    std::string_view b_;
    std::string file_;
};

// ---- text ---------------------------------------------------------------------------

std::string_view trim(std::string_view s);
// Lines by the line rule above; the line ends are removed. A last line
// without an end counts; an empty text has no lines.
std::vector<std::string_view> splitLines(std::string_view text);
// Fields separated by runs of blanks and tabs.
std::vector<std::string_view> blankFields(std::string_view s);

// The whole text as a number by the number rule; nullopt when it is not one.
std::optional<double> parseReal(std::string_view s);
// The whole text as an integer literal ("16384", "+7", "-3"; not "2.0"): the
// reading that decides whether a parameter value is an integer or a real.
std::optional<std::int64_t> parseInt(std::string_view s);
// A whole number written in any numeric text ("16384" or "16384.000"): the
// reading of sizes and counts, which some programs write with decimals.
std::optional<std::int64_t> parseWhole(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);
std::string upperCase(std::string_view s);

// ---- record helpers ------------------------------------------------------------------

inline void setMeta(MetaData& meta, const std::string& key, std::string value) {
    for (auto& [k, v] : meta)
        if (k == key) {
            v = std::move(value);
            return;
        }
    meta.emplace_back(key, std::move(value));
}

// Reference that puts the first point of an axis of n points and width sw
// at `lowest` Hz from the spectrometer frequency `freq`.
inline double lowestPointRef(std::size_t n, double sw, double freq, double lowest) {
    const double nn = static_cast<double>(n);
    return -std::floor(nn / 2.0) / nn * sw + freq - lowest;
}

}  // namespace tarvik::loader
