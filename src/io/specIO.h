#pragma once
// Recognition of data files and directories, and the one entry point through
// which every way of opening data loads a record.
#include "core/atomicFile.h"
#include "core/spectrum.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvik {

enum class FileFormat {
    Varian,          // experiment directory
    BrukerTopspin,   // experiment directory with fid or ser
    Chemagnetics,    // directory
    Magritek,        // directory
    Simpson,
    Json,
    Matlab,
    BrukerSpectrum,  // processing directory with 1r, 2rr or 3rrr
    Pipe,
    JeolDelta,
    Jcamp,
    Ascii,
    Minispec,
    BrukerEPR,       // common path of the .spc/.par pair, without extension
    SiemensIMA,
    BrukerWinNMR,
};

// One row per format: everything the program knows about it by name. The load
// dispatch, the detection by name ending and the savers of tarvik-batch all
// read this table; adding a format means adding a row (and its detection
// rule when the format is a directory or decided by its bytes).
using FormatLoader = Spectrum (*)(const std::string& path, const std::optional<AsciiInfo>& asciiInfo);
using FormatWriter = void (*)(const Spectrum& spectrum, const std::string& path, const SaveOptions& options);
struct FormatRow {
    FileFormat id;
    std::string_view name;      // readable name ("Bruker TopSpin", "NMRPipe", ...)
    FormatLoader loader;        // nullptr: recognised, but refused with a clear message
    FormatWriter writer;        // nullptr: never written
    std::vector<std::string_view> extensions;  // file name endings; a writer's first one is its usual
    bool byName;                // the ending alone decides the detection
    bool anyCase;               // the endings are compared ignoring case
};
const std::vector<FormatRow>& formatTable();
const FormatRow& formatRow(FileFormat format);

// Whether a loader for the format is installed in the table.
bool hasLoader(FileFormat format);
// Readable name of a format ("Bruker TopSpin", "NMRPipe", ...).
std::string formatName(FileFormat format);

// Saves with the writer whose extension ends `path` (compared ignoring case);
// SpectrumException naming the known extensions when none does.
void saveByExtension(const Spectrum& s, const std::string& path, const SaveOptions& options = {});

struct Detection {
    FileFormat format;
    std::string path;  // what the loader of the format receives
};

// The format of a path and the path to hand to its loader; nullopt when no
// rule recognises it. Raises LoadException for files whose leading bytes
// decide the format but cannot (shorter than four bytes, not a finite number).
std::optional<Detection> fileTypeCheck(const std::string& path);

// Outcomes of a load besides a record. The shell answers AsciiSettingsNeeded
// by asking the user for the ASCII settings of `path` and loading again with
// them; NothingLoaded (a single path that no rule recognised) opens nothing.
struct NothingLoaded {};
struct AsciiSettingsNeeded {
    std::string path;   // the path as given (a ".zip" archive for an entry of one)
    std::string entry;  // the entry of the archive that needs them; empty for a plain file
};
// "'<path>'" or "'<archive>' (entry '<entry>')", for messages.
std::string describe(const AsciiSettingsNeeded& need);
using LoadResult = std::variant<NothingLoaded, Spectrum, AsciiSettingsNeeded>;

inline bool isRecord(const LoadResult& r) { return std::holds_alternative<Spectrum>(r); }

// Loads one path (or a list that is stacked along a new first axis).
// `asciiInfo` holds one slot per path or is empty (all slots empty). Errors of
// the loaders pass through; the stacking errors are LoadExceptions.
LoadResult autoLoad(const std::vector<std::string>& filePathList,
                    const std::vector<std::optional<AsciiInfo>>& asciiInfoList = {});
// One path; a ".zip" archive is extracted into a temporary directory first.
LoadResult autoLoadSingle(const std::string& filePath, const std::optional<AsciiInfo>& asciiInfo = {});
// Detection and dispatch of one path. `realpath`, when given, is the archive
// the path was extracted from; the record is then named after the archive.
LoadResult loadFile(const std::string& filePath, const std::optional<std::string>& realpath,
                    const std::optional<AsciiInfo>& asciiInfo);

// Loads a source pair and insists on a record (reload, file monitor, batch).
Spectrum loadSpectrum(const SourcePair& source);
// Installs loadSpectrum as the loader behind Spectrum::reload.
void installSpectrumLoader();

// Text of a raw header field up to its first NUL, trimmed of white space.
std::string scrubber(const std::string& item);

}  // namespace tarvik
