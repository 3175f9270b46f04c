#pragma once
// Small pieces shared by the loaders of text formats (SIMPSON, JCAMP-DX,
// ASCII, Minispec, Bruker EPR parameters): bounded file reading, line
// splitting and strict number parsing that never depends on the locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// Text files larger than this are refused before they are read: the real
// files of these formats are a few megabytes at most.
inline constexpr std::uintmax_t TEXT_FILE_MAX_BYTES = 256u << 20;

// The whole file; LoadException naming `what` and the path when it is
// missing, unreadable or larger than `maxBytes`.
std::string readWholeFile(const std::string& path, const std::string& what,
                          std::uintmax_t maxBytes = TEXT_FILE_MAX_BYTES);

// Lines split at "\n", "\r\n" and a lone "\r"; the line ends are removed.
std::vector<std::string_view> splitLines(std::string_view text);

std::string_view trimmed(std::string_view s);
// Fields separated by runs of blanks and tabs.
std::vector<std::string_view> blankFields(std::string_view s);

// The whole (trimmed) text as a number: an optional "+" or "-", then what
// std::from_chars reads. nullopt when anything is left over.
std::optional<double> parseReal(std::string_view s);
// A whole number; an integral real text ("16384.000") counts.
std::optional<std::int64_t> parseInteger(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);
std::string upperCase(std::string_view s);

}  // namespace tarvik
