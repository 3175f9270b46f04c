#pragma once
// The restricted numeric expression language of every entry field, macro file
// and parameter file: numbers, texts inside tuples and lists, arrays,
// arithmetic and a fixed set of named constants and functions. Nothing else
// is defined, so an expression can neither run program code nor reach files.
//
// The evaluator never throws: every refusal and every error, also running out
// of memory, gives an absent result. Sizes, nesting and work are capped so that
// no input hangs or exhausts memory.
#include "value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The kind of result a caller accepts.
//  All: anything except a bare text.
//  FI:  a finite bool, whole or real number.
//  C:   FI or a finite complex number.
enum class EvalKind { All, FI, C };

struct EvalLimits {
    std::size_t maxInput = std::size_t{1} << 20;          // bytes of text
    int maxDepth = 200;                                   // nesting of brackets and operators
    std::size_t maxArrayElements = std::size_t{1} << 24;  // one array (zero-length axes count as one)
    std::size_t maxSequence = std::size_t{1} << 20;       // repeated or joined lists, tuples, texts
    // elements made in one evaluation; a list or tuple item counts as the
    // elements its value's size would hold
    std::size_t workBudget = std::size_t{1} << 26;
};

struct EvalNames {
    std::optional<std::int64_t> length;    // bound to `length`; also the default `num` of euro(val)
    std::optional<std::vector<double>> x;  // bound to `x` (a real array)
    std::vector<std::string> keywords;     // any of them in the text: the text is returned unevaluated
};

std::optional<Value> safeEval(std::string_view text, EvalKind type, const EvalNames& names,
                              const EvalLimits& limits = {});

inline std::optional<Value> safeEval(std::string_view text, std::optional<std::int64_t> length = std::nullopt,
                                     const std::vector<std::string>& keywords = {}, EvalKind type = EvalKind::All,
                                     std::optional<std::vector<double>> x = std::nullopt) {
    return safeEval(text, type, EvalNames{length, std::move(x), keywords});
}

// An entry field in real mode: a finite number, absent otherwise.
std::optional<double> safeEvalReal(std::string_view text, std::optional<std::int64_t> length = std::nullopt);

// A whole-number range from stored bounds: each present value truncated
// toward zero. Absent when a value is not finite, beyond int64, or the step
// is zero.
std::optional<Slice> floatSlice(std::optional<double> start, std::optional<double> stop = std::nullopt,
                                std::optional<double> step = std::nullopt);

// The 1-2-5 series: `num` values starting at the 1-2-5 value nearest to
// `val`, e.g. euro(20, 4) = 20, 50, 100, 200. Absent when the leading digit of
// `val` is not 1, 2 or 5, or `num` < 1.
std::optional<std::vector<double>> euro(double val, double num);

}  // namespace tarvik
