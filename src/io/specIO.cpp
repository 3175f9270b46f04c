/*
 * Decides what a path holds and loads it through one table of formats. fileTypeCheck judges a path
 * by its name ending, its first four bytes or the entries of the folder around it. loadFile then
 * passes the detected path to the loader of that format's row while a MemoryScope is open, and
 * names the record. autoLoadSingle first unpacks a ".zip" archive into a temporary folder and
 * records where the data came from; autoLoad stacks several records of one shape into one. The
 * same table picks the writer in saveByExtension.
 */
#include "specIO.h"

#include "core/exceptions.h"
#include "core/stacking.h"
#include "core/literal.h"
#include "core/memoryLimit.h"
#include "bruker.h"
#include "chemagnetics.h"
#include "jeol.h"
#include "magritek.h"
#include "pipe.h"
#include "varian.h"
#include "jsonFile.h"
#include "matlabFile.h"
#include "zipArchive.h"
#include "ascii.h"
#include "brukerEPR.h"
#include "jcamp.h"
#include "minispec.h"
#include "siemens.h"
#include "simpson.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// Fits a loader that takes only a path to the FormatLoader signature; the ASCII settings are
// dropped.
template <Spectrum (*load)(const std::string&)>
Spectrum pathOnly(const std::string& path, const std::optional<AsciiInfo>&) {
    return load(path);
}

// value() needs settings to be present. loadFile returns AsciiSettingsNeeded for an ASCII
// detection without settings before any loader runs, so this is reached only with them.
Spectrum asciiLoader(const std::string& path, const std::optional<AsciiInfo>& info) { return loadAscii(path, info.value()); }

void asciiWriter(const Spectrum& s, const std::string& path, const SaveOptions& o) { saveASCIIFile(path, s, 1.0, o); }
void simpsonWriter(const Spectrum& s, const std::string& path, const SaveOptions& o) { saveSimpsonFile(path, s, o); }

// Case-sensitive. A suffix longer than the text is simply no match, so compare is never given an
// out-of-range start.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Each byte goes through unsigned char before tolower, since passing a negative char to it is
// undefined.
bool endsWithNoCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

bool existsIn(const fs::path& dir, const std::string& entry) {
    std::error_code ec;
    // The error_code overload makes a failing status query read as absence instead of throwing.
    return fs::exists(dir / entry, ec);
}

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The first four bytes as a little-endian float, truncated toward zero.
long long leadingFloat(const std::string& path) {
    // The bytes are assembled low byte first, so the result does not depend on the host's byte
    // order. A file that cannot be opened or is shorter than four bytes raises LoadException,
    // which fileTypeCheck lets through.
    std::ifstream in(path, std::ios::binary);
    unsigned char b[4] = {};
    if (!in || !in.read(reinterpret_cast<char*>(b), 4))
        throw LoadException("File is too short to recognise its format: " + path);
    const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    const float f = std::bit_cast<float>(bits);
    if (!std::isfinite(f)) throw LoadException("The leading number of the file is not finite: " + path);
    // A float this large would overflow the cast to long long, so such values return 1; that is
    // non-zero like the value itself, and callers only compare the result with zero.
    if (std::fabs(f) >= 9.2e18f) return 1;
    // Truncation makes a leading 0.7 or -0.9 give 0, so such files also count as zero in the
    // callers' tests.
    return static_cast<long long>(std::trunc(f));
}

// Base name without the last extension; a trailing separator is ignored, so
// "exp1.fid/" gives "exp1".
std::string stemOf(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // The loop above stops at one character, so "/" is kept rather than emptied.
    return fs::path(p).stem().string();
}

std::optional<AsciiInfo> slotOf(const std::vector<std::optional<AsciiInfo>>& infos, std::size_t i) {
    // An index past the end, as when the caller gave no settings at all, yields an empty slot.
    return i < infos.size() ? infos[i] : std::nullopt;
}

// Extracts the archive into a TempDir that is removed on return and tries its top-level entries in
// sorted order. The first outcome other than NothingLoaded is returned; an entry that needs ASCII
// settings is reported with the archive path and the entry's file name. Entries are loaded with
// the archive as realpath, so the record is named after the archive.
LoadResult loadZip(const std::string& archive, const std::optional<AsciiInfo>& asciiInfo) {
    TempDir tmp("tarvik-zip");
    extractZip(archive, tmp.path());
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(tmp.path(), ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) throw LoadException("Could not list the extracted ZIP archive " + archive + ": " + ec.message());
    if (entries.empty()) throw LoadException("The ZIP archive holds no data: " + archive);
    // Sorting fixes which entry wins when several are loadable, whatever order the file system
    // lists them in.
    std::sort(entries.begin(), entries.end());
    // the extraction folder is gone once we return: texts name the entry inside the archive
    const std::string& prefix = tmp.path();
    // Replaces every occurrence of the extraction folder with the archive path. Moving past the
    // inserted text keeps the loop from matching again inside an archive path that itself contains
    // the folder path.
    const auto inArchive = [&](std::string text) {
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
            text.replace(at, prefix.size(), archive), at += archive.size();
        return text;
    };
    for (const auto& e : entries) {
        LoadResult r;
        try {
            // Only LoadException texts are rewritten; other exceptions pass out with the temporary
            // path still in them.
            r = loadFile(e.string(), archive, asciiInfo);
        } catch (const LoadException& err) {
            throw LoadException(inArchive(err.what()));
        }
        // History lines would otherwise name files in a folder that no longer exists once this
        // returns.
        if (auto* s = std::get_if<Spectrum>(&r))
            for (auto& line : s->history) line = inArchive(std::move(line));
        if (std::holds_alternative<AsciiSettingsNeeded>(r)) return AsciiSettingsNeeded{archive, e.filename().string()};
        if (!std::holds_alternative<NothingLoaded>(r)) return r;
    }
    return NothingLoaded{};
}

}  // namespace

// Built once, on the first call, and then shared by detection, dispatch and saving. Rows with
// byName false are recognised by the rules in fileTypeCheck instead. The Pipe row's endings, and
// the .fid and .spe endings, are read there too. saveByExtension compares every writer's endings
// ignoring case, whatever anyCase says.
const std::vector<FormatRow>& formatTable() {
    using F = FileFormat;
    static const std::vector<FormatRow> table = {
        {F::Varian, "Varian", &pathOnly<loadVarianFile>, nullptr, {}, false, false},
        {F::BrukerTopspin, "Bruker TopSpin", &pathOnly<loadBrukerTopspin>, nullptr, {}, false, false},
        {F::Chemagnetics, "Chemagnetics", &pathOnly<loadChemFile>, nullptr, {}, false, false},
        {F::Magritek, "Magritek", &pathOnly<loadMagritek>, nullptr, {}, false, false},
        {F::Simpson, "SIMPSON", &pathOnly<loadSimpsonFile>, &simpsonWriter, {".fid", ".spe"}, false, true},
        {F::Json, "JSON", &pathOnly<loadJSONFile>, &saveJson, {".json"}, true, true},
        {F::Matlab, "MATLAB", &pathOnly<loadMatlabFile>, &saveMatlab, {".mat"}, true, true},
        {F::BrukerSpectrum, "Bruker processed", &pathOnly<loadBrukerSpectrum>, nullptr, {}, false, false},
        {F::Pipe, "NMRPipe", &pathOnly<loadPipe>, nullptr, {".ft", ".ft1", ".ft2", ".ft3", ".ft4"}, false, false},
        {F::JeolDelta, "JEOL Delta", &pathOnly<loadJEOLDelta>, nullptr, {".jdf"}, true, false},
        {F::Jcamp, "JCAMP-DX", &pathOnly<loadJCAMP>, nullptr, {".dx", ".jdx", ".jcamp"}, true, false},
        {F::Ascii, "ASCII", &asciiLoader, &asciiWriter, {".txt"}, false, true},
        {F::Minispec, "Minispec", &pathOnly<loadMinispec>, nullptr, {".sig"}, true, false},
        {F::BrukerEPR, "Bruker EPR", &pathOnly<loadBrukerEPR>, nullptr, {}, false, false},
        {F::SiemensIMA, "Siemens IMA", &pathOnly<loadSiemensIMA>, nullptr, {".ima"}, true, true},
        {F::BrukerWinNMR, "Bruker WinNMR", &pathOnly<loadBrukerWinNMR>, nullptr, {".1r", ".1i"}, true, true},
    };
    return table;
}

const FormatRow& formatRow(FileFormat format) {
    // Linear search. An enumerator without a row is a programming error, so it raises logic_error
    // rather than LoadException.
    for (const FormatRow& row : formatTable())
        if (row.id == format) return row;
    throw std::logic_error("a format without a row in the format table");
}

bool hasLoader(FileFormat format) { return formatRow(format).loader != nullptr; }

std::string formatName(FileFormat format) { return std::string(formatRow(format).name); }

// Rows are tried in table order, and the first writer whose ending matches wins; e.g. "out.JSON"
// ends with ".json" ignoring case and goes to saveJson. known gathers endings as they are passed,
// so it is complete, and used, only when none matched: ".fid, .spe, .json, .mat, .txt, .ima, .1r,
// .1i".
void saveByExtension(const Spectrum& s, const std::string& path, const SaveOptions& options) {
    std::string known;
    for (const FormatRow& row : formatTable()) {
        if (!row.writer) continue;
        for (std::string_view ext : row.extensions) {
            if (endsWithNoCase(path, std::string(ext))) return row.writer(s, path, options);
            known += (known.empty() ? "" : ", ") + std::string(ext);
        }
    }
    const std::string ext = fs::path(path).extension().string();
    throw SpectrumException("Cannot save '" + path + "': unknown output format '" + ext + "' (use " + known + ")");
}

// Rules run in a fixed order and the first match decides. A regular file is judged first by its
// name and leading bytes. Then the folder holding it, or the path itself when it is not a file, is
// judged by the entries it contains, so a file inside an experiment folder resolves to that
// folder. A file no rule claims is taken as ASCII; a folder no rule claims gives nullopt.
std::optional<Detection> fileTypeCheck(const std::string& given) {
    // "exp1/" and "exp1" name the same folder (and the same parent)
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const fs::path P(path);
    const bool isFile = isRegularFile(P);
    std::string name, base;
    fs::path dir = P;
    if (isFile) {
        name = P.filename().string();
        base = P.stem().string();
        dir = P.parent_path();
        // A bare file name has an empty parent; "." makes the later existsIn checks look in the
        // working folder.
        if (dir.empty()) dir = ".";
    }
    if (isFile) {
        if (endsWithNoCase(name, ".fid") || endsWithNoCase(name, ".spe")) {
            // Drops only the three letters and keeps the dot: "x.fid" gives "x.", so the companion
            // looked for is "x.AQS" or "x.aqs".
            const std::string stemPart = path.substr(0, path.size() - 3);
            if (isRegularFile(stemPart + "AQS") || isRegularFile(stemPart + "aqs"))
                return Detection{FileFormat::BrukerWinNMR, path};
            // A leading number of zero marks FileFormat::Pipe and anything else
            // FileFormat::Simpson. A file under four bytes raises here.
            return Detection{leadingFloat(path) == 0 ? FileFormat::Pipe : FileFormat::Simpson, path};
        }
        bool pipeTried = false;
        // These endings are compared with case. A matching file whose leading number is non-zero
        // skips all the name-based rows and goes on to the folder rules, ending as ASCII if none
        // of them applies.
        for (std::string_view ext : formatRow(FileFormat::Pipe).extensions) {
            if (endsWith(name, std::string(ext))) {
                if (leadingFloat(path) == 0) return Detection{FileFormat::Pipe, path};
                pipeTried = true;
                break;
            }
        }
        if (!pipeTried) {
            // Rows are tried in table order, and only rows with byName set decide here.
            for (const FormatRow& row : formatTable()) {
                if (!row.byName) continue;
                for (std::string_view ext : row.extensions)
                    if (row.anyCase ? endsWithNoCase(name, std::string(ext)) : endsWith(name, std::string(ext)))
                        return Detection{row.id, path};
            }
        }
    }
    const std::string dirText = dir.string();
    // For a file input, dir is its parent, so "exp/fid" with a procpar beside it is detected as
    // the folder "exp".
    if (existsIn(dir, "procpar") && existsIn(dir, "fid")) return Detection{FileFormat::Varian, dirText};
    // The parameter file may also sit one level up, where loadVarianFile also looks for it.
    if (existsIn(dir, "data") && (existsIn(dir, "procpar") || existsIn(dir.parent_path(), "procpar")))
        return Detection{FileFormat::Varian, dirText};
    if (existsIn(dir, "acqus") && (existsIn(dir, "fid") || existsIn(dir, "ser")))
        return Detection{FileFormat::BrukerTopspin, dirText};
    if (existsIn(dir, "procs") && (existsIn(dir, "1r") || existsIn(dir, "2rr") || existsIn(dir, "3rrr")))
        return Detection{FileFormat::BrukerSpectrum, dirText};
    if (existsIn(dir, "acq") && existsIn(dir, "data")) return Detection{FileFormat::Chemagnetics, dirText};
    // Once acqu.par is present, the result is FileFormat::Magritek or nothing. Without an entry
    // whose name contains ".1d" or ".2d", or when listing fails, nullopt is returned and the later
    // rules, ASCII included, are not reached.
    if (existsIn(dir, "acqu.par")) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (entry.find(".2d") != std::string::npos || entry.find(".1d") != std::string::npos)
                return Detection{FileFormat::Magritek, dirText};
        }
        return std::nullopt;
    }
    // base is set only for a file, so this rule needs the given file's stem with both companions
    // beside it. The detected path is that stem without an extension: "dir/run.spc" gives
    // "dir/run".
    if (!base.empty() && existsIn(dir, base + ".spc") && existsIn(dir, base + ".par"))
        return Detection{FileFormat::BrukerEPR, (dir / base).string()};
    if (isFile) return Detection{FileFormat::Ascii, path};
    return std::nullopt;
}

LoadResult loadFile(const std::string& filePath, const std::optional<std::string>& realpath,
                    const std::optional<AsciiInfo>& asciiInfo) {
    const std::optional<Detection> det = fileTypeCheck(filePath);
    if (!det) return NothingLoaded{};
    // The detected path goes back so the shell can ask for settings and retry; entry stays empty
    // for a plain file.
    if (det->format == FileFormat::Ascii && !asciiInfo) return AsciiSettingsNeeded{det->path, {}};
    const FormatRow& row = formatRow(det->format);
    // Rows with a null loader are refused here, with the format's readable name in the message.
    if (!row.loader) throw LoadException(std::string(row.name) + " files cannot be loaded yet: " + filePath);
    // The scope is labelled with the archive when there is one, since the extracted path means
    // nothing to the user.
    const MemoryScope scope("loading " + (realpath ? *realpath : filePath));
    Spectrum s = [&] {
        try {
            return row.loader(det->path, asciiInfo);
        } catch (const std::bad_alloc&) {
            // An allocation failure in any loader is turned into the program's own out-of-memory
            // error.
            throw outOfMemory();
        }
    }();
    // An archive entry takes the archive's stem. FileFormat::BrukerEPR uses filename rather than
    // stem because its path already lacks the extension, so "run.1" stays "run.1" instead of
    // losing ".1". Everything else uses stemOf, so "exp1.fid/" gives "exp1".
    if (realpath) {
        s.rename(stemOf(*realpath));
    } else if (det->format == FileFormat::BrukerEPR) {
        s.rename(fs::path(det->path).filename().string());
    } else {
        s.rename(stemOf(det->path));
    }
    return s;
}

LoadResult autoLoadSingle(const std::string& filePath, const std::optional<AsciiInfo>& asciiInfo) {
    // The ".zip" test is case-sensitive. filePath records the path as given, which is the archive
    // for a ZIP, so a reload through loadSpectrum repeats the same call.
    LoadResult r = endsWith(filePath, ".zip") ? loadZip(filePath, asciiInfo) : loadFile(filePath, std::nullopt, asciiInfo);
    if (auto* s = std::get_if<Spectrum>(&r)) s->filePath = SourcePair{{filePath}, {asciiInfo}};
    return r;
}

// One path returns any outcome unchanged. With several, the first must give a record, and its
// shape is the one all others must have. Later paths that no rule recognises are skipped, while an
// ASCII detection or a shape mismatch throws. The source keeps every path with its slot, skipped
// ones included.
LoadResult autoLoad(const std::vector<std::string>& filePathList,
                    const std::vector<std::optional<AsciiInfo>>& asciiInfoList) {
    if (filePathList.empty()) throw LoadException("No file was given to load");
    if (!asciiInfoList.empty() && asciiInfoList.size() != filePathList.size())
        throw LoadException("One ASCII-settings slot per path is needed");
    if (filePathList.size() == 1) return autoLoadSingle(filePathList[0], slotOf(asciiInfoList, 0));

    LoadResult first = autoLoadSingle(filePathList[0], slotOf(asciiInfoList, 0));
    if (std::holds_alternative<AsciiSettingsNeeded>(first)) throw LoadException("ASCII data cannot be combined");
    if (std::holds_alternative<NothingLoaded>(first))
        throw LoadException("The format of the data is not recognised: " + filePathList[0]);
    Spectrum combined = std::move(std::get<Spectrum>(first));
    const Shape shape = combined.shape();
    std::vector<Spectrum> rest;
    rest.reserve(filePathList.size() - 1);
    for (std::size_t i = 1; i < filePathList.size(); ++i) {
        LoadResult r = autoLoadSingle(filePathList[i], slotOf(asciiInfoList, i));
        if (std::holds_alternative<NothingLoaded>(r)) continue;
        if (std::holds_alternative<AsciiSettingsNeeded>(r)) throw LoadException("ASCII data cannot be combined");
        if (std::get<Spectrum>(r).shape() != shape) throw LoadException("Not all the data has the required shape");
        rest.push_back(std::move(std::get<Spectrum>(r)));
    }
    // others points into rest, which is neither resized nor destroyed before stackRecords returns.
    std::vector<const HComplexData*> others;
    others.reserve(rest.size());
    for (const Spectrum& s : rest) others.push_back(&s.data);
    stackRecords(combined, others);
    SourcePair source;
    source.paths = filePathList;
    source.asciiInfo.resize(filePathList.size());
    for (std::size_t i = 0; i < filePathList.size(); ++i) source.asciiInfo[i] = slotOf(asciiInfoList, i);
    combined.filePath = std::move(source);
    return combined;
}

Spectrum loadSpectrum(const SourcePair& source) {
    // autoLoad already throws for an empty list and for any failed combination, so the other
    // outcomes here come from a single path that needs settings or was not recognised.
    LoadResult r = autoLoad(source.paths, source.asciiInfo);
    if (auto* s = std::get_if<Spectrum>(&r)) return std::move(*s);
    const std::string path = source.paths.empty() ? std::string() : source.paths[0];
    if (auto* need = std::get_if<AsciiSettingsNeeded>(&r))
        throw LoadException("ASCII settings are needed to load " + describe(*need));
    throw LoadException("The format of the data is not recognised: " + path);
}

std::string describe(const AsciiSettingsNeeded& need) {
    return "'" + need.path + "'" + (need.entry.empty() ? std::string() : " (entry '" + need.entry + "')");
}

void installSpectrumLoader() { Spectrum::setLoader(&loadSpectrum); }

std::string scrubber(const std::string& item) {
    // find gives npos when there is no NUL, and substr then keeps the whole text; e.g. "abc
    // \0xyz" gives "abc". Trimming uses std::isspace, so it follows the current C locale.
    std::string s = item.substr(0, item.find('\0'));
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && isSpace(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    return s.substr(i);
}

}  // namespace tarvik
