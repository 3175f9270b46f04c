#include "jsonFile.h"

#include "core/atomicFile.h"
#include "core/exceptions.h"
#include "core/hugePages.h"
#include "core/literal.h"
#include "core/memoryLimit.h"
#include "core/numberText.h"
#include "core/parallel.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <limits>
#include <sstream>

namespace tarvik {

namespace {

// ---- writing ----

void putNumber(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x > 0 ? "Infinity" : "-Infinity";
    } else {
        appendRealText(out, x);
    }
}

void putHex4(std::string& out, unsigned v) {
    static const char* hex = "0123456789abcdef";
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out += hex[(v >> s) & 0xF];
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i,
// or returns -1 (and advances by one byte) for a malformed sequence.
long nextCodePoint(const std::string& s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = 0;
    long cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return -1;
    }
    if (i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static const long minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

// Pure-ASCII JSON string. Bytes that are not valid UTF-8 are kept as the
// code points of the same value (Latin-1), so nothing is dropped.
void putString(std::string& out, const std::string& s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t at = i;
        long cp = nextCodePoint(s, i);
        if (cp < 0) cp = static_cast<unsigned char>(s[at]);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (cp < 0x20 || (cp >= 0x80 && cp < 0x10000)) {
                    putHex4(out, static_cast<unsigned>(cp));
                } else if (cp >= 0x10000) {
                    const long v = cp - 0x10000;
                    putHex4(out, static_cast<unsigned>(0xD800 + (v >> 10)));
                    putHex4(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
                } else {
                    out += static_cast<char>(cp);
                }
        }
    }
    out += '"';
}

// The values flat..end of one part with the separators and brackets that
// follow each (the closing ones of the last value are the caller's).
void putRun(std::string& out, const cplx* v, const Shape& shape, std::size_t flat, std::size_t end, std::size_t total,
            bool imag) {
    if (flat >= end) return;
    const std::size_t d = shape.size();
    std::vector<std::size_t> idx(d, 0);
    for (std::size_t a = d, rest = flat; a-- > 0;) {
        idx[a] = rest % shape[a];
        rest /= shape[a];
    }
    for (; flat < end; ++flat) {
        putNumber(out, imag ? v[flat].imag() : v[flat].real());
        // advance the index and close/open brackets where it carries
        std::size_t a = d;
        int closed = 0;
        while (a > 0) {
            --a;
            if (++idx[a] < shape[a]) break;
            idx[a] = 0;
            ++closed;
            if (a == 0) break;
        }
        if (flat + 1 == total) break;
        for (int c = 0; c < closed; ++c) out += ']';
        out += ", ";
        for (int c = 0; c < closed; ++c) out += '[';
    }
}

// Nested arrays of the real or imaginary parts: [part][axis 0]...[axis d-1].
// Large parts are written in pieces on the workers and handed to `flush` in
// order, a few at a time, after what `out` holds before them.
template <class Flush> void putParts(std::string& out, const HComplexData& data, bool imag, Flush&& flush) {
    const Shape& shape = data.shape();
    const std::size_t d = shape.size();
    out += '[';
    for (std::size_t p = 0; p < data.components(); ++p) {
        if (p) out += ", ";
        const cplx* v = data.data[p].data();
        const std::size_t total = data.data[p].size();
        for (std::size_t k = 0; k < d; ++k) out += '[';
        constexpr std::size_t kPieces = 16, kAtOnce = 4;
        std::vector<std::string> pieces(kAtOnce);
        for (std::size_t g = 0; g < kPieces; g += kAtOnce) {
            forChunks(kAtOnce, total * 8 / (kPieces / kAtOnce), [&](std::size_t b0, std::size_t b1) {
                for (std::size_t b = b0; b < b1; ++b) {
                    const std::size_t from = total * (g + b) / kPieces, to = total * (g + b + 1) / kPieces;
                    pieces[b].clear();
                    pieces[b].reserve((to - from) * 24);
                    putRun(pieces[b], v, shape, from, to, total, imag);
                }
            });
            flush(out);
            out.clear();
            for (const std::string& piece : pieces) flush(piece);
        }
        for (std::size_t k = 0; k < d; ++k) out += ']';
    }
    out += ']';
}

template <class T, class F> void putList(std::string& out, const std::vector<T>& xs, F put) {
    out += '[';
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) out += ", ";
        put(xs[i]);
    }
    out += ']';
}

// ---- reading ----

using JValue = rapidjson::Value;

class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(const std::string& why) const {
        throw LoadException("Could not load JSON file " + path_ + ": " + why);
    }

    const JValue& member(const JValue& obj, const char* key) const {
        const auto it = obj.FindMember(key);
        if (it == obj.MemberEnd()) fail("the key \"" + std::string(key) + "\" is missing");
        return it->value;
    }

    double number(const JValue& v, const std::string& what) const {
        if (!v.IsNumber()) fail(what + " is not a number");
        return v.GetDouble();
    }

    std::vector<double> numbers(const JValue& v, const std::string& what) const {
        if (!v.IsArray()) fail(what + " is not a list of numbers");
        std::vector<double> out;
        out.reserve(v.Size());
        for (const auto& x : v.GetArray()) out.push_back(number(x, what));
        return out;
    }

    std::string text(const JValue& v, const std::string& what) const {
        if (!v.IsString()) fail(what + " is not text");
        return std::string(v.GetString(), v.GetStringLength());
    }

    // Text of any value, as the data would print itself.
    std::string anyText(const JValue& v, int depth = 0) const {
        if (depth > 64) fail("a metadata value is nested too deeply");
        if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
        if (v.IsBool()) return v.GetBool() ? "True" : "False";
        if (v.IsNull()) return "None";
        if (v.IsInt64()) return intText(v.GetInt64());
        if (v.IsUint64()) return std::to_string(v.GetUint64());
        if (v.IsNumber()) return realText(v.GetDouble());
        std::string s;
        if (v.IsArray()) {
            s = "[";
            bool first = true;
            for (const auto& x : v.GetArray()) {
                if (!first) s += ", ";
                first = false;
                s += x.IsString() ? "'" + anyText(x, depth + 1) + "'" : anyText(x, depth + 1);
            }
            return s + "]";
        }
        s = "{";
        bool first = true;
        for (const auto& m : v.GetObject()) {
            if (!first) s += ", ";
            first = false;
            s += "'" + anyText(m.name, depth + 1) + "': ";
            s += m.value.IsString() ? "'" + anyText(m.value, depth + 1) + "'" : anyText(m.value, depth + 1);
        }
        return s + "}";
    }

private:
    std::string path_;
};

// The numbers of a nested array, read as they stream past: the values in
// order, the length of the arrays at every depth (which must agree) and the
// depth at which the numbers sit.
class ArrayCollector {
public:
    std::vector<double> values;
    std::vector<std::size_t> shape;  // per depth below the outermost array
    std::size_t leafDepth = 0;       // 0: no number seen
    std::string fault;               // first problem found

    void startArray() {
        if (depth_ > 0 && leafDepth == depth_) bad("is not a rectangular array of the data's shape");
        if (depth_ > 0) ++counts_[depth_ - 1];
        ++depth_;
        if (counts_.size() < depth_) counts_.resize(depth_);
        counts_[depth_ - 1] = 0;
    }
    void endArray() {
        const std::size_t level = depth_ - 1;
        if (shape.size() <= level) shape.resize(level + 1, kUnset);
        if (shape[level] == kUnset) shape[level] = counts_[level];
        else if (shape[level] != counts_[level]) bad("is not a rectangular array of the data's shape");
        --depth_;
    }
    void number(double x) {
        if (depth_ == 0) {
            bad("does not have the dimensions of the data");
            return;
        }
        if (leafDepth == 0) leafDepth = depth_;
        else if (leafDepth != depth_) bad("is not a rectangular array of the data's shape");
        ++counts_[depth_ - 1];
        values.push_back(x);
    }
    void other() {
        if (depth_ > 0) ++counts_[depth_ - 1];
        bad("holds an entry that is not a number");
    }
    void startObject() {
        other();
        ++objects_;
    }
    void endObject() { --objects_; }
    bool inside() const { return depth_ > 0 || objects_ > 0; }

    static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);

private:
    void bad(const char* why) {
        if (fault.empty()) fault = why;
    }
    std::size_t depth_ = 0, objects_ = 0;
    std::vector<std::size_t> counts_;
};

// Hands every event to the document except the values of the top-level
// "dataReal" and "dataImag", which go to collectors: the bulk of the file
// never becomes a tree. The document keeps a null under those keys.
template <class Inner> class DataFilter {
public:
    DataFilter(Inner& inner, ArrayCollector& re, ArrayCollector& im) : inner_(inner), re_(re), im_(im) {}

    bool Null() { return scalar([&] { return inner_.Null(); }); }
    bool Bool(bool b) { return scalar([&] { return inner_.Bool(b); }); }
    bool Int(int i) { return num(static_cast<double>(i), [&] { return inner_.Int(i); }); }
    bool Uint(unsigned u) { return num(static_cast<double>(u), [&] { return inner_.Uint(u); }); }
    bool Int64(std::int64_t i) { return num(static_cast<double>(i), [&] { return inner_.Int64(i); }); }
    bool Uint64(std::uint64_t u) { return num(static_cast<double>(u), [&] { return inner_.Uint64(u); }); }
    bool Double(double d) { return num(d, [&] { return inner_.Double(d); }); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return scalar([&] { return inner_.RawNumber(s, n, copy); }); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return scalar([&] { return inner_.String(s, n, copy); }); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        if (target_) return true;  // keys inside captured values (objects there are faults anyway)
        if (depth_ == 1) {
            const std::string_view k(s, n);
            if (k == "dataReal" || k == "dataImag") {
                ArrayCollector& c = k == "dataReal" ? re_ : im_;
                target_ = c.values.empty() && c.shape.empty() && c.fault.empty() ? &c : &spare_;
                spare_ = ArrayCollector();
            }
        }
        return inner_.Key(s, n, copy);
    }
    bool StartObject() {
        if (target_) {
            target_->startObject();
            return true;
        }
        ++depth_;
        return inner_.StartObject();
    }
    bool EndObject(rapidjson::SizeType n) {
        if (target_) {
            target_->endObject();
            return finishCapture();
        }
        --depth_;
        return inner_.EndObject(n);
    }
    bool StartArray() {
        if (target_) {
            target_->startArray();
            return true;
        }
        ++depth_;
        return inner_.StartArray();
    }
    bool EndArray(rapidjson::SizeType n) {
        if (target_) {
            target_->endArray();
            return finishCapture();
        }
        --depth_;
        return inner_.EndArray(n);
    }

private:
    template <class F> bool scalar(F&& toInner) {
        if (!target_) return toInner();
        target_->other();
        return finishCapture();
    }
    template <class F> bool num(double x, F&& toInner) {
        if (!target_) return toInner();
        target_->number(x);
        return finishCapture();
    }
    // a captured value that has ended leaves a null in the document
    bool finishCapture() {
        if (target_->inside()) return true;
        target_ = nullptr;
        return inner_.Null();
    }

    Inner& inner_;
    ArrayCollector& re_;
    ArrayCollector& im_;
    ArrayCollector spare_;
    ArrayCollector* target_ = nullptr;
    std::size_t depth_ = 0;
};

// ---- the data arrays without the full parser ----
//
// The bulk of a workspace file is the two data arrays. They are read here
// straight into their collectors, number by number with std::from_chars;
// the full parser reads the rest of the file with those two values cut out.
// Anything this reader does not take as plainly valid (text it does not
// expect, a number it cannot convert exactly as the full parser would)
// sends the whole file to the full parser, which then has the last word.

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline const char* skipBlanks(const char* p, const char* end) {
    while (p < end && isBlank(*p)) ++p;
    return p;
}

// One number at p: JSON's grammar, or NaN, Infinity, -Infinity. The value
// is the one the full parser gives (integers through a 64-bit integer, as it
// converts them; "-0" is 0).
bool fastNumber(const char*& p, const char* end, double& x) {
    const char* s = p;
    const bool minus = s < end && *s == '-';
    if (minus) ++s;
    if (s == end) return false;
    if (*s == 'I') {
        if (end - s < 8 || std::memcmp(s, "Infinity", 8) != 0) return false;
        x = minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        p = s + 8;
        return true;
    }
    if (*s == 'N') {
        if (minus || end - s < 3 || std::memcmp(s, "NaN", 3) != 0) return false;
        x = std::numeric_limits<double>::quiet_NaN();
        p = s + 3;
        return true;
    }
    const char* digits = s;
    if (*s == '0') {
        ++s;
    } else if (*s >= '1' && *s <= '9') {
        while (s < end && isDigit(*s)) ++s;
    } else {
        return false;
    }
    const std::size_t intDigits = static_cast<std::size_t>(s - digits);
    bool integral = true;
    if (s < end && *s == '.') {
        integral = false;
        const char* f = ++s;
        while (s < end && isDigit(*s)) ++s;
        if (s == f) return false;
    }
    if (s < end && (*s == 'e' || *s == 'E')) {
        integral = false;
        ++s;
        const bool negative = s < end && *s == '-';
        if (s < end && (*s == '+' || *s == '-')) ++s;
        const char* e = s;
        while (s < end && isDigit(*s)) ++s;
        // the full parser refuses large positive exponents whatever the digits
        if (s == e || (!negative && (s - e > 2))) return false;
    }
    if (integral && intDigits <= 18) {
        std::int64_t i = 0;
        for (const char* q = digits; q < s; ++q) i = i * 10 + (*q - '0');
        x = static_cast<double>(minus ? -i : i);
    } else {
        const auto r = std::from_chars(p, s, x);
        if (r.ec != std::errc() || r.ptr != s) return false;
    }
    p = s;
    return true;
}

// The nested array of numbers at p (which holds '['), as the full parser's
// events would give it to `c`; the position after it, or nullptr.
const char* fastArray(const char* p, const char* end, ArrayCollector& c) {
    std::size_t depth = 0;
    for (;;) {
        // a value
        p = skipBlanks(p, end);
        if (p == end) return nullptr;
        bool closed = false;
        if (*p == '[') {
            c.startArray();
            ++depth;
            p = skipBlanks(p + 1, end);
            if (p == end) return nullptr;
            if (*p != ']') continue;
            closed = true;
        } else {
            double x;
            if (!fastNumber(p, end, x)) return nullptr;
            c.number(x);
        }
        // what follows it: closing brackets, then a comma or the end
        for (;;) {
            if (closed) {
                c.endArray();
                --depth;
                ++p;
                closed = false;
            }
            if (depth == 0) return p;
            p = skipBlanks(p, end);
            if (p == end) return nullptr;
            if (*p == ']') {
                closed = true;
                continue;
            }
            if (*p != ',') return nullptr;
            ++p;
            break;
        }
    }
}

// The end of the JSON value at p, for valid JSON (the full parser checks it).
const char* skipValue(const char* p, const char* end) {
    std::size_t depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            for (++p; p < end && *p != '"'; ++p)
                if (*p == '\\') ++p;
            if (p >= end) return nullptr;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0) return p;
            --depth;
        } else if (c == ',' && depth == 0) {
            return p;
        }
        ++p;
    }
    return nullptr;
}

// An array read ahead of the walk over the object, on a worker: where it
// starts, the position after it (nullptr: not plainly valid) and its numbers.
struct AheadArray {
    const char* from = nullptr;
    const char* to = nullptr;
    ArrayCollector c;
};

// The array after the first `"key":` of the text: most likely the value of
// the top-level key (the walk checks that it is).
const char* likelyArray(std::string_view bytes, std::string_view quotedKey) {
    const std::size_t at = bytes.find(quotedKey);
    if (at == std::string_view::npos) return nullptr;
    const char* const end = bytes.data() + bytes.size();
    const char* p = skipBlanks(bytes.data() + at + quotedKey.size(), end);
    if (p == end || *p != ':') return nullptr;
    p = skipBlanks(p + 1, end);
    return p < end && *p == '[' ? p : nullptr;
}

const char* readArray(const char* p, const char* end, ArrayCollector& c) {
    // a number and its separator take at least a few bytes; memory reserved
    // beyond what is used is never touched
    const std::size_t guess = static_cast<std::size_t>(end - p) / 8;
    c.values.reserve(guess);
    adviseHugePages(c.values.data(), guess * sizeof(double));
    p = fastArray(p, end, c);
    return p && c.fault.empty() ? p : nullptr;
}

// Reads the first top-level "dataReal" and "dataImag" into the collectors and
// gives the file's text with "null" in their place; false when the file is
// to go to the full parser whole.
bool fastData(std::string_view bytes, ArrayCollector& re, ArrayCollector& im, std::string& rest) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = skipBlanks(begin, end);
    if (p == end || *p != '{') return false;
    ++p;
    // the two arrays, the bulk of the file, are read on both workers at once
    AheadArray ahead[2];
    ahead[0].from = likelyArray(bytes, "\"dataReal\"");
    ahead[1].from = likelyArray(bytes, "\"dataImag\"");
    forChunks(2, bytes.size(), [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b)
            if (ahead[b].from) ahead[b].to = readArray(ahead[b].from, end, ahead[b].c);
    });
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    bool haveRe = false, haveIm = false;
    for (;;) {
        p = skipBlanks(p, end);
        if (p == end || *p != '"') return false;
        const char* key = ++p;
        while (p < end && *p != '"' && *p != '\\') ++p;
        if (p == end || *p != '"') return false;
        const std::string_view k(key, static_cast<std::size_t>(p - key));
        p = skipBlanks(p + 1, end);
        if (p == end || *p != ':') return false;
        p = skipBlanks(p + 1, end);
        ArrayCollector* target = nullptr;
        AheadArray* read = nullptr;
        if (k == "dataReal" && !haveRe) {
            target = &re;
            read = &ahead[0];
            haveRe = true;
        } else if (k == "dataImag" && !haveIm) {
            target = &im;
            read = &ahead[1];
            haveIm = true;
        }
        if (target) {
            if (p == end || *p != '[') return false;
            const char* from = p;
            if (p == read->from) {
                p = read->to;
                *target = std::move(read->c);
            } else {
                p = readArray(p, end, *target);
            }
            if (!p) return false;
            cuts.emplace_back(static_cast<std::size_t>(from - begin), static_cast<std::size_t>(p - begin));
        } else {
            p = skipValue(p, end);
            if (!p) return false;
        }
        p = skipBlanks(p, end);
        if (p == end) return false;
        if (*p == '}') break;
        if (*p != ',') return false;
        ++p;
    }
    if (skipBlanks(p + 1, end) != end || !haveRe || !haveIm) return false;
    std::size_t at = 0;
    for (const auto& [from, to] : cuts) {
        rest.append(bytes.substr(at, from - at));
        rest += "null";
        at = to;
    }
    rest.append(bytes.substr(at));
    return true;
}

}  // namespace

std::string jsonString(const std::string& s) {
    std::string out;
    putString(out, s);
    return out;
}

std::string jsonNumber(double x) {
    std::string out;
    putNumber(out, x);
    return out;
}

namespace {

// The file's text, handed to `flush` in order: the data arrays in pieces, the
// rest at the end.
template <class Flush> void putJson(const Spectrum& s, Flush&& flush) {
    std::string out;
    out += "{\"dataReal\": ";
    putParts(out, s.data, false, flush);
    out += ", \"dataImag\": ";
    putParts(out, s.data, true, flush);
    out += ", \"hyper\": ";
    putList(out, s.data.hyper, [&](int m) { out += intText(m); });
    out += ", \"freq\": ";
    putList(out, s.freq, [&](double x) { putNumber(out, x); });
    out += ", \"sw\": ";
    putList(out, s.sw, [&](double x) { putNumber(out, x); });
    out += ", \"spec\": ";
    putList(out, s.spec, [&](int x) { out += x ? "1.0" : "0.0"; });
    out += ", \"wholeEcho\": ";
    putList(out, s.wholeEcho, [&](bool x) { out += x ? "1.0" : "0.0"; });
    out += ", \"ref\": ";
    putList(out, s.ref, [&](const std::optional<double>& r) { putNumber(out, r ? *r : std::nan("")); });
    out += ", \"history\": ";
    putList(out, s.history, [&](const std::string& h) { putString(out, h); });
    out += ", \"metaData\": {";
    for (std::size_t i = 0; i < s.metaData.size(); ++i) {
        if (i) out += ", ";
        putString(out, s.metaData[i].first);
        out += ": ";
        putString(out, s.metaData[i].second);
    }
    out += '}';
    if (s.dFilter) {
        out += ", \"dFilter\": ";
        putNumber(out, *s.dFilter);
    }
    out += ", \"xaxArray\": ";
    putList(out, s.xaxArray, [&](const std::vector<double>& x) { putList(out, x, [&](double v) { putNumber(out, v); }); });
    out += '}';
    flush(out);
}

}  // namespace

std::string jsonText(const Spectrum& s) {
    std::string text;
    std::size_t values = 0;
    for (const auto& c : s.data.data) values += c.size();
    text.reserve(values * 2 * 22 + 4096);
    putJson(s, [&](std::string_view piece) { text += piece; });
    return text;
}

// Written as it is made: the text of a large record is never whole in memory.
void saveJSONFile(const std::string& filePath, const Spectrum& spectrum, const SaveOptions& options) {
    AtomicSave save(filePath, options);
    putJson(spectrum, [&](std::string_view piece) { save.write(piece); });
    save.commit();
}

Spectrum loadJSONFile(const std::string& filePath) {
    std::ifstream in(filePath, std::ios::binary);
    if (!in) throw LoadException("Could not open JSON file " + filePath);
    // A workspace is one object: anything else is refused from its first
    // bytes, before the whole file is read.
    char head[4096];
    in.read(head, sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    std::size_t first = 0;
    while (first < got && std::strchr(" \t\r\n", head[first]) && head[first]) ++first;
    if (first < got && head[first] != '{')
        throw LoadException("Could not load JSON file " + filePath + ": the file does not hold a JSON object");
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(filePath, ec);
    if (ec) throw LoadException("Could not read JSON file " + filePath);
    // the text, the parsed document (about four times the text) and the record
    requireElements(static_cast<std::size_t>(size), 6, "reading " + filePath);
    // One read straight into place (memory that is not cleared first);
    // whatever the file grew by meanwhile after it. Not mapped: another
    // program truncating the file meanwhile would kill us with SIGBUS.
    const std::size_t cap = std::max(static_cast<std::size_t>(size), got);
    const std::unique_ptr<char[]> text(new char[cap]);
    adviseHugePages(text.get(), cap);
    std::memcpy(text.get(), head, got);
    std::size_t have = got;
    if (in && cap > got) {
        in.read(text.get() + got, static_cast<std::streamsize>(cap - got));
        have += static_cast<std::size_t>(in.gcount());
    }
    std::string more;
    char buf[1 << 16];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) more.append(buf, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw LoadException("Could not read JSON file " + filePath);
    if (more.empty()) return parseJSONWorkspace(std::string_view(text.get(), have), filePath);
    more.insert(0, text.get(), have);
    return parseJSONWorkspace(more, filePath);
}

Spectrum parseJSONWorkspace(std::string_view bytes, const std::string& filePath) {
    const Reader r(filePath);
    rapidjson::Document doc;
    constexpr unsigned flags =
        rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
    ArrayCollector reC, imC;
    rapidjson::ParseResult parsed;
    std::string_view text = bytes;
    auto generate = [&](rapidjson::Document& handler) {
        DataFilter<rapidjson::Document> filter(handler, reC, imC);
        rapidjson::MemoryStream ms(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
        rapidjson::Reader reader;
        parsed = reader.Parse<flags>(is, filter);
        return !parsed.IsError();
    };
    std::string rest;
    const bool fast = fastData(bytes, reC, imC, rest);
    if (fast) {
        text = rest;
        doc.Populate(generate);
    }
    if (!fast || parsed.IsError()) {
        // the whole file through the full parser: its messages and offsets
        reC = ArrayCollector();
        imC = ArrayCollector();
        text = bytes;
        doc = rapidjson::Document();
        doc.Populate(generate);
    }
    if (parsed.IsError())
        r.fail(std::string(rapidjson::GetParseError_En(parsed.Code())) + " (at byte " + std::to_string(parsed.Offset()) +
               ")");
    if (!doc.IsObject()) r.fail("the file does not hold a JSON object");

    const std::vector<double> freq = r.numbers(r.member(doc, "freq"), "\"freq\"");
    const std::size_t d = freq.size();
    if (d == 0) r.fail("the data has no dimensions");
    if (d > 30) r.fail("the data has too many dimensions");
    const std::vector<double> sw = r.numbers(r.member(doc, "sw"), "\"sw\"");
    const std::vector<double> specIn = r.numbers(r.member(doc, "spec"), "\"spec\"");
    const std::vector<double> echoIn = r.numbers(r.member(doc, "wholeEcho"), "\"wholeEcho\"");
    const JValue& refV = r.member(doc, "ref");
    if (sw.size() != d || specIn.size() != d || echoIn.size() != d || !refV.IsArray() || refV.Size() != d)
        r.fail("the axis values do not match the number of dimensions");
    std::vector<int> spec(d);
    std::vector<bool> wholeEcho(d);
    std::vector<std::optional<double>> ref(d);
    for (std::size_t a = 0; a < d; ++a) {
        if (!std::isfinite(freq[a])) r.fail("\"freq\" is not finite");
        if (!std::isfinite(sw[a]) || sw[a] == 0.0) r.fail("\"sw\" is not a finite non-zero number");
        if (specIn[a] != 0.0 && specIn[a] != 1.0) r.fail("\"spec\" holds a value other than 0 and 1");
        spec[a] = specIn[a] != 0.0 ? 1 : 0;
        wholeEcho[a] = echoIn[a] != 0.0;
        const JValue& rv = refV[static_cast<rapidjson::SizeType>(a)];
        if (rv.IsNull()) continue;
        const double x = r.number(rv, "\"ref\"");
        if (!std::isnan(x)) ref[a] = x;
    }

    // Part layout: with "hyper" the outermost index is the part.
    std::vector<int> hyper{0};
    const bool hasHyper = doc.HasMember("hyper");
    if (hasHyper) {
        const JValue& hv = doc["hyper"];
        if (!hv.IsArray() || hv.Empty()) r.fail("\"hyper\" is not a list of integers");
        hyper.clear();
        for (const auto& m : hv.GetArray()) {
            if (!m.IsInt()) r.fail("\"hyper\" is not a list of integers");
            const int mask = m.GetInt();
            if (mask < 0 || mask >= (1 << d)) r.fail("\"hyper\" holds a mask outside the axes of the data");
            if (!hyper.empty() && mask <= hyper.back()) r.fail("\"hyper\" is not unique and ascending");
            hyper.push_back(mask);
        }
    }
    (void)r.member(doc, "dataReal");
    (void)r.member(doc, "dataImag");
    const std::size_t depth = hasHyper ? d + 1 : d;
    auto checkData = [&](const ArrayCollector& c, const std::string& what) {
        if (!c.fault.empty()) r.fail(what + " " + c.fault);
        if (c.shape.size() < depth) r.fail(what + " does not have the dimensions of the data");
        for (std::size_t k = 0; k < depth; ++k)
            if (c.shape[k] == 0) r.fail(what + " holds an empty dimension");
        if (c.shape.size() > depth || c.leafDepth != depth)
            r.fail(what + " holds an entry that is not a number");
    };
    checkData(reC, "\"dataReal\"");
    checkData(imC, "\"dataImag\"");
    if (imC.shape != reC.shape) r.fail("\"dataImag\" is not a rectangular array of the data's shape");
    const Shape full(reC.shape.begin(), reC.shape.begin() + static_cast<long>(depth));
    const Shape axes(full.begin() + (hasHyper ? 1 : 0), full.end());
    if (hasHyper && full[0] != hyper.size()) r.fail("the number of parts does not match \"hyper\"");
    std::size_t perPart = 0;
    try {
        perPart = shapeSize(axes);
        (void)shapeSize(full);
    } catch (const std::exception&) {
        r.fail("the data is too large");
    }
    const std::vector<double>& re = reC.values;
    const std::vector<double>& im = imC.values;
    if (re.size() != perPart * hyper.size() || im.size() != re.size())
        r.fail("\"dataReal\" is not a rectangular array of the data's shape");

    const JValue& xv = r.member(doc, "xaxArray");
    if (!xv.IsArray() || xv.Size() != d) r.fail("\"xaxArray\" does not hold one axis per dimension");
    std::vector<std::vector<double>> xax;
    for (std::size_t a = 0; a < d; ++a) {
        xax.push_back(r.numbers(xv[static_cast<rapidjson::SizeType>(a)], "\"xaxArray\""));
        if (xax.back().size() != axes[a])
            r.fail("the x-axis of dimension " + std::to_string(a + 1) + " does not match the data");
    }

    Spectrum::Options opts;
    if (doc.HasMember("history")) {
        const JValue& hv = doc["history"];
        if (!hv.IsArray()) r.fail("\"history\" is not a list of texts");
        for (const auto& h : hv.GetArray()) opts.history.push_back(r.text(h, "a history line"));
    }
    MetaData meta;
    if (doc.HasMember("metaData")) {
        const JValue& mv = doc["metaData"];
        if (!mv.IsObject()) r.fail("\"metaData\" is not an object");
        for (const auto& m : mv.GetObject()) meta.emplace_back(r.anyText(m.name), r.anyText(m.value));
    }
    opts.metaData = std::move(meta);
    if (doc.HasMember("dFilter") && !doc["dFilter"].IsNull()) {
        const double f = r.number(doc["dFilter"], "\"dFilter\"");
        if (!std::isfinite(f)) r.fail("\"dFilter\" is not finite");
        opts.dFilter = f;
    }

    std::vector<NDArray> parts;
    for (std::size_t p = 0; p < hyper.size(); ++p) {
        std::vector<cplx> vals;
        reserveValues(vals, perPart);
        for (std::size_t k = 0; k < perPart; ++k) vals.emplace_back(re[p * perPart + k], im[p * perPart + k]);
        parts.emplace_back(axes, std::move(vals));
    }
    opts.spec = std::move(spec);
    opts.wholeEcho = std::move(wholeEcho);
    opts.ref = std::move(ref);
    opts.xaxArray = std::move(xax);
    try {
        Spectrum s(HComplexData(std::move(parts), std::move(hyper)), freq, sw, std::move(opts));
        s.addHistory("JSON data loaded from " + filePath);
        return s;
    } catch (const LoadException&) {
        throw;
    } catch (const std::exception& e) {
        r.fail(e.what());
    }
}

}  // namespace tarvik
