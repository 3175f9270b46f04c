#pragma once
// Reading rules of the matrix, reconstruction, x-axis and reference tool
// windows that are worth having without Qt: number lists typed or read from
// files, user x axes and the reference frequency of a picked line.
#include "core/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The numbers of a list, tuple or one-dimensional real or integer array
// (bools count as numbers); nullopt for anything else, a single number included.
std::optional<std::vector<double>> numberList(const Value& v);

// A file of whitespace-separated integers (at most kMaxIntegerFile bytes);
// nullopt when it is larger, empty or holds anything else.
inline constexpr std::size_t kMaxIntegerFile = std::size_t{1} << 19;
std::optional<std::vector<long long>> parseIntegerList(std::string_view text);
// Reads `path` by the rule above; nullopt when unreadable.
std::optional<std::vector<long long>> readIntegerFile(const std::string& path);
// An expression the evaluator reads back as those integers, every value written.
std::string integerArrayText(const std::vector<long long>& values);

// ---- user x axis
// Typed numbers without an expression: read once as blank-separated and once
// as comma-separated (blanks around commas allowed), each up to the first
// token that is not a number; the longer reading wins.
std::vector<double> readNumberText(std::string_view text);
// Evaluates an x-axis text for n points: the evaluator with `length` = n,
// falling back to readNumberText; TarvikException with the window's message
// when it is not a list of n numbers.
std::vector<double> xaxValues(std::string_view text, long long n);
// n values from start to stop inclusive, equally spaced (the last is stop).
std::vector<double> linearAxis(double start, double stop, long long n);
// n values equally spaced in log10 from start to stop (both > 0).
std::vector<double> logAxis(double start, double stop, long long n);
// "%.6g".
std::string shortG(double v);

// ---- reference
// The reference frequency (Hz) that puts a line at `freqMHz` on `ppm`.
double referenceFrequency(double freqMHz, double ppm);
// "%.7f".
std::string fixed7(double v);
// The secondary references of a References.txt text: one "name<TAB>ppm" per
// line after "User Defined" (0.0); lines without a tab are skipped.
std::vector<std::pair<std::string, std::string>> secondaryReferences(std::string_view text);

}  // namespace tarvik
