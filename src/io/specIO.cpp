#include "specIO.h"

#include "core/exceptions.h"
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
#include <functional>
#include <map>

namespace tarvik {

namespace fs = std::filesystem;

namespace {

using FormatLoader = std::function<Spectrum(const std::string& path, const std::optional<AsciiInfo>& asciiInfo)>;

// Detected format -> loader. A format without an entry is recognised but
// refused with a clear message.
const std::map<FileFormat, FormatLoader>& loaderTable() {
    static const std::map<FileFormat, FormatLoader> table = {
        {FileFormat::Json, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadJSONFile(p); }},
        {FileFormat::Matlab, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadMatlabFile(p); }},
        {FileFormat::BrukerTopspin, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadBrukerTopspin(p); }},
        {FileFormat::BrukerSpectrum, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadBrukerSpectrum(p); }},
        {FileFormat::BrukerWinNMR, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadBrukerWinNMR(p); }},
        {FileFormat::Varian, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadVarianFile(p); }},
        {FileFormat::Chemagnetics, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadChemFile(p); }},
        {FileFormat::Magritek, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadMagritek(p); }},
        {FileFormat::JeolDelta, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadJEOLDelta(p); }},
        {FileFormat::Pipe, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadPipe(p); }},
        {FileFormat::Simpson, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadSimpsonFile(p); }},
        {FileFormat::Jcamp, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadJCAMP(p); }},
        {FileFormat::Ascii, [](const std::string& p, const std::optional<AsciiInfo>& i) { return loadAscii(p, i.value()); }},
        {FileFormat::Minispec, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadMinispec(p); }},
        {FileFormat::BrukerEPR, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadBrukerEPR(p); }},
        {FileFormat::SiemensIMA, [](const std::string& p, const std::optional<AsciiInfo>&) { return loadSiemensIMA(p); }},
    };
    return table;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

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
    return fs::exists(dir / entry, ec);
}

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The first four bytes as a little-endian float, truncated toward zero.
long long leadingFloat(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[4] = {};
    if (!in || !in.read(reinterpret_cast<char*>(b), 4))
        throw LoadException("File is too short to recognise its format: " + path);
    const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    const float f = std::bit_cast<float>(bits);
    if (!std::isfinite(f)) throw LoadException("The leading number of the file is not finite: " + path);
    if (std::fabs(f) >= 9.2e18f) return 1;
    return static_cast<long long>(std::trunc(f));
}

// Base name without the last extension; a trailing separator is ignored, so
// "exp1.fid/" gives "exp1".
std::string stemOf(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return fs::path(p).stem().string();
}

std::optional<AsciiInfo> slotOf(const std::vector<std::optional<AsciiInfo>>& infos, std::size_t i) {
    return i < infos.size() ? infos[i] : std::nullopt;
}

// A further record of a stacked load becomes one slice at the end of the new
// first axis; its masks move up by one bit as the axes do.
void stackInsert(Spectrum& s, const HComplexData& other) {
    HComplexData block = other.expand_dims(0);
    block.insertDim(0);
    s.insert(Value(std::move(block)), static_cast<long long>(s.data.shape()[0]), 0);
}

LoadResult loadZip(const std::string& archive, const std::optional<AsciiInfo>& asciiInfo) {
    TempDir tmp("tarvik-zip");
    extractZip(archive, tmp.path());
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(tmp.path(), ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) throw LoadException("Could not list the extracted ZIP archive " + archive + ": " + ec.message());
    if (entries.empty()) throw LoadException("The ZIP archive holds no data: " + archive);
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
        LoadResult r = loadFile(e.string(), archive, asciiInfo);
        // the extraction folder is gone once we return: name the entry inside the archive
        if (auto* s = std::get_if<Spectrum>(&r)) {
            const std::string& prefix = tmp.path();
            for (auto& line : s->history)
                for (std::size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix, at))
                    line.replace(at, prefix.size(), archive), at += archive.size();
        }
        if (!std::holds_alternative<NothingLoaded>(r)) return r;
    }
    return NothingLoaded{};
}

}  // namespace

bool hasLoader(FileFormat format) { return loaderTable().count(format) != 0; }

std::string formatName(FileFormat format) {
    switch (format) {
        case FileFormat::Varian: return "Varian";
        case FileFormat::BrukerTopspin: return "Bruker TopSpin";
        case FileFormat::Chemagnetics: return "Chemagnetics";
        case FileFormat::Magritek: return "Magritek";
        case FileFormat::Simpson: return "SIMPSON";
        case FileFormat::Json: return "JSON";
        case FileFormat::Matlab: return "MATLAB";
        case FileFormat::BrukerSpectrum: return "Bruker processed";
        case FileFormat::Pipe: return "NMRPipe";
        case FileFormat::JeolDelta: return "JEOL Delta";
        case FileFormat::Jcamp: return "JCAMP-DX";
        case FileFormat::Ascii: return "ASCII";
        case FileFormat::Minispec: return "Minispec";
        case FileFormat::BrukerEPR: return "Bruker EPR";
        case FileFormat::SiemensIMA: return "Siemens IMA";
        case FileFormat::BrukerWinNMR: return "Bruker WinNMR";
    }
    return "Unknown";
}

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
        if (dir.empty()) dir = ".";
    }
    if (isFile) {
        if (endsWithNoCase(name, ".fid") || endsWithNoCase(name, ".spe")) {
            const std::string stemPart = path.substr(0, path.size() - 3);
            if (isRegularFile(stemPart + "AQS") || isRegularFile(stemPart + "aqs"))
                return Detection{FileFormat::BrukerWinNMR, path};
            return Detection{leadingFloat(path) == 0 ? FileFormat::Pipe : FileFormat::Simpson, path};
        }
        bool pipeTried = false;
        for (const char* ext : {".ft", ".ft1", ".ft2", ".ft3", ".ft4"}) {
            if (endsWith(name, ext)) {
                if (leadingFloat(path) == 0) return Detection{FileFormat::Pipe, path};
                pipeTried = true;
                break;
            }
        }
        if (!pipeTried) {
            if (endsWithNoCase(name, ".json")) return Detection{FileFormat::Json, path};
            if (endsWithNoCase(name, ".mat")) return Detection{FileFormat::Matlab, path};
            if (endsWith(name, ".jdf")) return Detection{FileFormat::JeolDelta, path};
            if (endsWith(name, ".dx") || endsWith(name, ".jdx") || endsWith(name, ".jcamp"))
                return Detection{FileFormat::Jcamp, path};
            if (endsWith(name, ".sig")) return Detection{FileFormat::Minispec, path};
            if (endsWithNoCase(name, ".ima")) return Detection{FileFormat::SiemensIMA, path};
            if (endsWithNoCase(name, ".1r") || endsWithNoCase(name, ".1i"))
                return Detection{FileFormat::BrukerWinNMR, path};
        }
    }
    const std::string dirText = dir.string();
    if (existsIn(dir, "procpar") && existsIn(dir, "fid")) return Detection{FileFormat::Varian, dirText};
    if (existsIn(dir, "data") && (existsIn(dir, "procpar") || existsIn(dir.parent_path(), "procpar")))
        return Detection{FileFormat::Varian, dirText};
    if (existsIn(dir, "acqus") && (existsIn(dir, "fid") || existsIn(dir, "ser")))
        return Detection{FileFormat::BrukerTopspin, dirText};
    if (existsIn(dir, "procs") && (existsIn(dir, "1r") || existsIn(dir, "2rr") || existsIn(dir, "3rrr")))
        return Detection{FileFormat::BrukerSpectrum, dirText};
    if (existsIn(dir, "acq") && existsIn(dir, "data")) return Detection{FileFormat::Chemagnetics, dirText};
    if (existsIn(dir, "acqu.par")) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (entry.find(".2d") != std::string::npos || entry.find(".1d") != std::string::npos)
                return Detection{FileFormat::Magritek, dirText};
        }
        return std::nullopt;
    }
    if (!base.empty() && existsIn(dir, base + ".spc") && existsIn(dir, base + ".par"))
        return Detection{FileFormat::BrukerEPR, (dir / base).string()};
    if (isFile) return Detection{FileFormat::Ascii, path};
    return std::nullopt;
}

LoadResult loadFile(const std::string& filePath, const std::optional<std::string>& realpath,
                    const std::optional<AsciiInfo>& asciiInfo) {
    const std::optional<Detection> det = fileTypeCheck(filePath);
    if (!det) return NothingLoaded{};
    if (det->format == FileFormat::Ascii && !asciiInfo) return AsciiSettingsNeeded{det->path};
    const auto& table = loaderTable();
    const auto it = table.find(det->format);
    if (it == table.end()) throw LoadException(formatName(det->format) + " files cannot be loaded yet: " + filePath);
    const MemoryScope scope("loading " + (realpath ? *realpath : filePath));
    Spectrum s = [&] {
        try {
            return it->second(det->path, asciiInfo);
        } catch (const std::bad_alloc&) {
            throw outOfMemory();
        }
    }();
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
    LoadResult r = endsWith(filePath, ".zip") ? loadZip(filePath, asciiInfo) : loadFile(filePath, std::nullopt, asciiInfo);
    if (auto* s = std::get_if<Spectrum>(&r)) s->filePath = SourcePair{{filePath}, {asciiInfo}};
    return r;
}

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
    combined.split(1, -1);
    for (std::size_t i = 1; i < filePathList.size(); ++i) {
        LoadResult r = autoLoadSingle(filePathList[i], slotOf(asciiInfoList, i));
        if (std::holds_alternative<NothingLoaded>(r)) continue;
        if (std::holds_alternative<AsciiSettingsNeeded>(r)) throw LoadException("ASCII data cannot be combined");
        const Spectrum& next = std::get<Spectrum>(r);
        if (next.shape() != shape) throw LoadException("Not all the data has the required shape");
        stackInsert(combined, next.data);
    }
    SourcePair source;
    source.paths = filePathList;
    source.asciiInfo.resize(filePathList.size());
    for (std::size_t i = 0; i < filePathList.size(); ++i) source.asciiInfo[i] = slotOf(asciiInfoList, i);
    combined.filePath = std::move(source);
    return combined;
}

Spectrum loadSpectrum(const SourcePair& source) {
    LoadResult r = autoLoad(source.paths, source.asciiInfo);
    if (auto* s = std::get_if<Spectrum>(&r)) return std::move(*s);
    const std::string path = source.paths.empty() ? std::string() : source.paths[0];
    if (std::holds_alternative<AsciiSettingsNeeded>(r))
        throw LoadException("ASCII settings are needed to load " + path);
    throw LoadException("The format of the data is not recognised: " + path);
}

void installSpectrumLoader() { Spectrum::setLoader(&loadSpectrum); }

std::string scrubber(const std::string& item) {
    std::string s = item.substr(0, item.find('\0'));
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && isSpace(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    return s.substr(i);
}

}  // namespace tarvik
