/*
 * Loads a Czjzek library from a directory of spectra named base-eta-cq.ext. parseLibraryFileName
 * splits a name into base, extension, eta and C_Q. findLibraryFiles collects each sibling with the
 * same base and extension, sorts them by eta and then by C_Q, and requires a full rectangular
 * grid. loadLibraryFiles reads each file through the caller's loader and turns it into a
 * time-signal row on the centred axis that genLib also uses. The resulting rows are in
 * CzjzekLibrary order, eta outer and C_Q inner.
 */
#include "czjzekFiles.h"

#include "core/exceptions.h"
#include "core/fft.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

namespace tarvik::sim {

namespace {

// digits "." digits, read as a double; absent otherwise.
std::optional<double> decimalNumber(std::string_view t) {
    const auto dot = t.find('.');
    // At least one digit is needed on each side of the first dot. "0.5" passes, while ".5", "5."
    // and "5" do not.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == t.size()) return std::nullopt;
    // Signs, exponents and a second dot all count as non-digits and reject the text.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != dot && (t[i] < '0' || t[i] > '9')) return std::nullopt;
    double v = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<LibraryFileName> parseLibraryFileName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    // The extension is after the last dot, so dots inside the numbers stay in the stem.
    if (dot == std::string::npos || dot + 1 == fileName.size()) return std::nullopt;
    const std::string_view stem(fileName.data(), dot);
    const auto dashCq = stem.rfind('-');
    // dashCq == 0 is rejected so that dashCq - 1 cannot wrap below zero. Example:
    // "lib-0.25-3.50.dat" gives base "lib", eta 0.25, C_Q 3.50 and extension "dat".
    if (dashCq == std::string_view::npos || dashCq == 0) return std::nullopt;
    const auto dashEta = stem.rfind('-', dashCq - 1);
    if (dashEta == std::string_view::npos) return std::nullopt;
    const auto eta = decimalNumber(stem.substr(dashEta + 1, dashCq - dashEta - 1));
    const auto cq = decimalNumber(stem.substr(dashCq + 1));
    if (!eta || !cq) return std::nullopt;
    return LibraryFileName{std::string(stem.substr(0, dashEta)), fileName.substr(dot + 1), *eta, *cq};
}

LibraryFileSet findLibraryFiles(const std::string& anyFile) {
    namespace fs = std::filesystem;
    const fs::path chosen(anyFile);
    const auto parts = parseLibraryFileName(chosen.filename().string());
    if (!parts) throw FittingException("Not a valid library file name");
    // A bare file name means the current directory.
    const fs::path dir = chosen.has_parent_path() ? chosen.parent_path() : fs::path(".");
    struct Entry {
        double eta, cq;
        std::string path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto p = parseLibraryFileName(it->path().filename().string());
        if (!p || p->base != parts->base || p->ext != parts->ext) continue;
        // The entry count is capped while reading, before anything is sorted.
        if (entries.size() >= MAXLIBRARYPOINTS) throw FittingException("Sim: The library grid is too large");
        entries.push_back({p->eta, p->cq, it->path().string()});
    }
    if (ec) throw FittingException("Cannot read the library directory " + dir.string() + ": " + ec.message());
    // Empty when no matching files are found, for example when the chosen file itself does not
    // exist.
    if (entries.empty()) throw FittingException("Not a valid library file name");
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.eta != b.eta ? a.eta < b.eta : a.cq < b.cq;
    });
    std::set<double> etas, cqs;
    std::set<std::pair<double, double>> points;
    for (const Entry& e : entries) {
        etas.insert(e.eta);
        cqs.insert(e.cq);
        points.insert({e.eta, e.cq});
    }
    // Duplicates such as "0.5" and "0.50" fail the first test. Otherwise the product of distinct
    // values must equal the count: two etas and three C_Q values need exactly six files.
    if (points.size() != entries.size() || etas.size() * cqs.size() != entries.size())
        throw FittingException("Library to be loaded is not of a rectangular grid in Cq and eta.");
    LibraryFileSet set;
    set.name = (dir / parts->base).string();
    for (const Entry& e : entries) {
        set.paths.push_back(e.path);
        set.eta.push_back(e.eta);
        set.cq.push_back(e.cq);
    }
    set.cqSteps = cqs.size();
    set.etaSteps = etas.size();
    // The limits come from the distinct values, which the sets keep in ascending order.
    set.cqMin = *cqs.begin();
    set.cqMax = *cqs.rbegin();
    set.etaMin = *etas.begin();
    set.etaMax = *etas.rbegin();
    return set;
}

std::vector<cplx> libraryRow(Spectrum record, std::size_t N, double sw) {
    if (record.ndim() != 1) throw FittingException("A spectrum in the library is not a 1D spectrum.");
    record.setNoUndo(true);
    if (record.spec[0] == 0) record.complexFourier(0);
    // The axis is rebuilt when it is missing or its length does not match the data.
    if (record.xaxArray.size() != 1 || record.xaxArray[0].size() != record.shape()[0]) record.resetXax(0);
    // the centred axis of the slice: generated rows lie on it too
    std::vector<double> grid(N);
    // This is the same centred axis as genLib's, so loaded and generated rows line up.
    for (std::size_t k = 0; k < N; ++k)
        grid[k] = (static_cast<double>(k) - static_cast<double>(N / 2)) * sw / static_cast<double>(N);
    // The spectrum is resampled from its own axis onto the grid, so files of any length give N
    // points.
    const HComplexData onGrid = record.data.regrid(grid, record.xaxArray[0], 0);
    const NDArray& values = onGrid.data.at(0);
    std::vector<cplx> row = values.toVector();
    // the row is the signal whose forward transform (no shift) is the spectrum
    fft::transformLine(row, true);
    return row;
}

LoadedLibrary loadLibraryFiles(const std::string& anyFile, std::size_t N, double sw, const SpectrumLoader& load,
                               std::stop_token stop, const std::function<void(std::size_t, std::size_t)>& progress) {
    if (N < 2) throw FittingException("Sim: The library needs at least two points per line shape");
    if (!(sw > 0.0) || !std::isfinite(sw)) throw FittingException("Sim: The library settings are not valid");
    LibraryFileSet files = findLibraryFiles(anyFile);
    const std::size_t n = files.paths.size();
    // n is never 0 here, because findLibraryFiles throws on an empty set.
    if (N > MAXLIBRARYBYTES / sizeof(cplx) / n)
        throw FittingException("Sim: The library is too large (" + std::to_string(n) + " line shapes of " +
                               std::to_string(N) + " points)");
    auto lib = std::make_shared<CzjzekLibrary>();
    lib->rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A stop returns an empty result instead of a partial library.
        if (stop.stop_requested()) return {};
        lib->rows.push_back(libraryRow(load(files.paths[i]), N, sw));
        // C_Q goes from the MHz of the file name to the Hz the library stores.
        lib->cq.push_back(files.cq[i] * 1e6);
        lib->eta.push_back(files.eta[i]);
        // Reports the count of rows done and the total after each file.
        if (progress) progress(i + 1, n);
    }
    return {std::move(lib), std::move(files)};
}

}  // namespace tarvik::sim
