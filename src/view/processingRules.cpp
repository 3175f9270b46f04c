/*
 * Entry rules of the processing windows. Text is evaluated by safeEval with N bound to length,
 * results are checked for finiteness and the 64-bit range, and they are rounded by nearbyint.
 * Defaults, power-of-two steps and offset texts are then derived from N.
 */
#include "view/processingRules.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "core/safeEval.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tarvik {

std::optional<long long> roundedIndex(double v) {
    // 2^63 itself does not fit; every double below it does.
    if (!std::isfinite(v) || std::fabs(v) >= 9223372036854775808.0) return std::nullopt;
    // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    return static_cast<long long>(std::nearbyint(v));
}

std::optional<long long> evalRounded(std::string_view text, long long length) {
    const std::optional<double> d = safeEvalReal(text, length);
    if (!d) return std::nullopt;
    return roundedIndex(*d);
}

std::optional<Value> evalComplex(std::string_view text, long long length) {
    std::optional<Value> v = safeEval(text, EvalKind::C, EvalNames{length, std::nullopt, {}});
    if (!v) return std::nullopt;
    // A boolean result becomes 0 or 1. A real number is kept as evaluated if finite, and a complex
    // one only if both parts are finite; anything else counts as unreadable.
    if (v->is<bool>()) return Value(static_cast<long long>(v->as<bool>()));
    if (v->isNumber()) return std::isfinite(v->toDouble()) ? v : std::nullopt;
    if (v->is<cplx>()) {
        const cplx z = v->as<cplx>();
        if (std::isfinite(z.real()) && std::isfinite(z.imag())) return v;
    }
    return std::nullopt;
}

std::complex<double> complexOf(const Value& number) {
    if (number.is<cplx>()) return number.as<cplx>();
    return {number.toDouble(), 0.0};
}

long long clampIndex(long long v, long long n) { return v < 0 ? 0 : (v > n ? n : v); }

// ---------------------------------------------------------------- sizing

namespace {

long long readAtLeastOne(std::string_view text, long long length, const char* field) {
    const std::optional<long long> v = evalRounded(text, length);
    const std::string name = std::string("Sizing: '") + field + "' ";
    if (!v) throw TarvikException(name + "input is not valid");
    if (*v < 1) throw TarvikException(name + "cannot be below 1");
    return *v;
}

}  // namespace

long long readSizingSize(std::string_view text, long long length) { return readAtLeastOne(text, length, "Size"); }

long long readSizingOffset(std::string_view text, long long length) {
    return readAtLeastOne(text, length, "Offset");
}

long long sizeStep(long long size, bool up) {
    // Sizes below 1 count as 1. For size 5 the top bit index is 2, so up gives 8 and down gives 4.
    // Size 8 gives 16 up and 4 down, and size 1 stays 1 going down. The cap at 62 keeps the shift
    // within long long.
    if (size < 1) size = 1;
    const auto u = static_cast<std::uint64_t>(size);
    // floor(log2) is the index of the top bit; ceil(log2) one more unless a power of two.
    const int floorLog = std::bit_width(u) - 1;
    const int ceilLog = std::has_single_bit(u) ? floorLog : floorLog + 1;
    int exponent = up ? floorLog + 1 : ceilLog - 1;
    if (exponent < 0) exponent = 0;
    if (exponent > 62) exponent = 62;
    return 1LL << exponent;
}

// For non-negative N, integer division floors: 7 gives 3.
long long sizingOffsetDefault(long long length, bool wholeEcho) { return wholeEcho ? length / 2 : length; }

long long echoPositionDefault(long long length) {
    // N 7 gives 4, and N 5 gives 2 by half to even.
    return static_cast<long long>(std::nearbyint(0.5 * static_cast<double>(length)));
}

// ---------------------------------------------------------------- shifting

long long shiftStepped(std::string_view text, long long length, long long step) {
    const std::optional<long long> v = evalRounded(text, length);
    // The sum must stay a 64-bit integer too.
    long long out = 0;
    // An unreadable entry and a sum beyond long long raise the same message.
    if (!v || __builtin_add_overflow(*v, step, &out)) throw TarvikException("Shift data: shift value not valid");
    return out;
}

// ---------------------------------------------------------------- offset correction

long long dcStartDefault(long long length) {
    return static_cast<long long>(std::nearbyint(0.8 * static_cast<double>(length)));
}

namespace {

// "%.2e" of one part, by to_chars so no locale can change the decimal mark.
std::string scientific2(double v, bool sign) {
    // Any NaN prints unsigned, whatever its sign bit. A plus is added only when the sign bit is
    // clear, since to_chars writes the minus itself.
    if (std::isnan(v)) return sign ? "+nan" : "nan";
    char buf[64];
    char* p = buf;
    if (sign && !std::signbit(v)) *p++ = '+';
    const auto r = std::to_chars(p, buf + sizeof buf, v, std::chars_format::scientific, 2);
    return std::string(buf, r.ptr);
}

}  // namespace

// A negative imaginary part gets its minus from to_chars: (-1, -0.25) gives -1.00e+00-2.50e-01j.
std::string dcOffsetText(std::complex<double> z) { return scientific2(z.real(), false) + scientific2(z.imag(), true) + "j"; }

// ---------------------------------------------------------------- reference deconvolution

std::string plainDecimal(double v) { return realText(v); }

}  // namespace tarvik
