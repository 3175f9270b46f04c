// Czjzek libraries read from file sets: the names, the grid check, the rows
// on the centred axis, and frames that hold a library.
#include "sim/czjzekFiles.h"
#include "sim/paramFrame.h"

#include "core/exceptions.h"
#include "core/fft.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

using namespace tarvik;
using namespace tarvik::sim;

namespace {

// Holds a folder that exists for the object's lifetime: the constructor creates it under the
// system temp directory, and the destructor deletes it with everything inside.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::random_device rd;
        // The random number in the name makes it unlikely that two TempDir objects share a folder.
        path = std::filesystem::temp_directory_path() / ("tarvik-lib-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string touch(const std::string& name) const {
        // The one-byte content is only there so the file exists; these tests never parse it,
        // because their loaders either throw or return a prepared spectrum looked up by path.
        std::ofstream(path / name) << "x";
        return (path / name).string();
    }
};

// Every library row, loader call and record here uses 128 points over a 50 kHz spectral width.
constexpr std::size_t kN = 128;
constexpr double kSw = 50e3;

// The spectrum of a library row as a 1-D record on the centred axis.
Spectrum spectrumOfRow(const std::vector<cplx>& row, double freq = 100e6) {
    // Axis 0 goes through the same transformAxis call that the time-signal test later uses to turn
    // a loaded row back, and spec {1} marks the record as a spectrum.
    NDArray a(Shape{row.size()}, row);
    fft::transformAxis(a, 0, false);
    SpectrumOptions o;
    o.spec = std::vector<int>{1};
    Spectrum s(a, {freq}, {kSw}, o);
    s.resetXax();
    return s;
}

// Tests compare the exact what() text. "no exception" can never equal an expected message, so a
// call that fails to throw fails the check.
std::string exceptionText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

}  // namespace

TEST(CzjzekFiles, FileNames) {
    struct Case {
        const char* name;
        bool valid;
        const char* base;
        double eta, cq;
    } cases[] = {
        {"lib-0.5-2.0.spe", true, "lib", 0.5, 2.0},
        {"my-lib-0.0-1.25.fid", true, "my-lib", 0.0, 1.25},
        {"lib-1-2.spe", false, "", 0, 0},
        {"lib-0.5-2.0", false, "", 0, 0},
        {"lib-0.5-2.0.", false, "", 0, 0},
        {"lib-+0.5-2.0.spe", false, "", 0, 0},
        {"lib-0.5-2.0e1.spe", false, "", 0, 0},
        {"lib0.5-2.0.spe", false, "", 0, 0},
    };
    // Invalid names stop after the has_value check. The cases show that a base may itself contain
    // dashes, while values without a decimal point, a sign, an exponent or a missing extension are
    // refused.
    for (const Case& c : cases) {
        const auto p = parseLibraryFileName(c.name);
        ASSERT_EQ(p.has_value(), c.valid) << c.name;
        if (!p) continue;
        EXPECT_EQ(p->base, c.base) << c.name;
        EXPECT_EQ(p->eta, c.eta) << c.name;
        EXPECT_EQ(p->cq, c.cq) << c.name;
    }
}

TEST(CzjzekFiles, GridIsCheckedBeforeAnythingLoads) {
    TempDir dir;
    // A 2 × 3 grid in eta and Cq gives six files, listed eta-major: eta 0 with Cq 1, 2 and 3, then
    // eta 0.5 with the same Cq values.
    for (const char* eta : {"0.0", "0.5"})
        for (const char* cq : {"1.0", "2.0", "3.0"}) dir.touch(std::string("lib-") + eta + "-" + cq + ".spe");
    dir.touch("other-0.0-9.0.spe");  // another set in the same folder
    dir.touch("lib-0.0-9.0.fid");    // another extension
    // Any member can name the set. The "other" prefix and the .fid file are not counted, so six
    // paths remain.
    const LibraryFileSet set = findLibraryFiles((dir.path / "lib-0.5-2.0.spe").string());
    EXPECT_EQ(set.paths.size(), 6u);
    EXPECT_EQ(set.cqSteps, 3u);
    EXPECT_EQ(set.etaSteps, 2u);
    EXPECT_EQ(set.eta, (std::vector<double>{0, 0, 0, 0.5, 0.5, 0.5}));
    EXPECT_EQ(set.cq, (std::vector<double>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(set.name, (dir.path / "lib").string());
    EXPECT_EQ(set.cqMax, 3.0);

    int loads = 0;
    // This loader only counts and throws, so loads staying 0 shows that the grid is refused before
    // any file is read.
    const SpectrumLoader counting = [&](const std::string&) -> Spectrum {
        ++loads;
        throw LoadException("not reached");
    };
    const std::string rect = "Library to be loaded is not of a rectangular grid in Cq and eta.";
    // With five of six files left, the points no longer fill a rectangle.
    std::filesystem::remove(dir.path / "lib-0.5-3.0.spe");
    EXPECT_EQ(exceptionText([&] { loadLibraryFiles((dir.path / "lib-0.0-1.0.spe").string(), kN, kSw, counting); }),
              rect);
    // the same point twice, written differently
    dir.touch("lib-0.5-3.0.spe");
    // "0.50" and "0.5" parse to the same eta, so this point now appears twice and the grid check
    // fails again.
    dir.touch("lib-0.50-3.0.spe");
    EXPECT_EQ(exceptionText([&] { findLibraryFiles((dir.path / "lib-0.0-1.0.spe").string()); }), rect);
    EXPECT_EQ(exceptionText([&] { findLibraryFiles((dir.path / "lib-1-2.spe").string()); }),
              "Not a valid library file name");
    EXPECT_EQ(loads, 0);
}

// A 3 x 2 set written from a generated library loads back to the same rows.
TEST(CzjzekFiles, LoadedSetEqualsTheGeneratedLibrary) {
    QuadSettings q;
    q.spinType = SpinType::Infinite;
    q.table = orientationTable(8);
    const auto generated = genLib(kN, 1.0, 3.0, 0.0, 1.0, 3, 2, q, 100e6, kSw, 10.0);
    {
        TempDir dir;
        std::map<std::string, Spectrum> files;
        for (std::size_t i = 0; i < generated->rows.size(); ++i) {
            char name[64];
            // Names carry eta and Cq in MHz with one decimal, as in the file-name format, and the
            // map keys are the paths that the loader resolves with files.at.
            std::snprintf(name, sizeof name, "set-%.1f-%.1f.spe", generated->eta[i], generated->cq[i] * 1e-6);
            files.emplace(dir.touch(name), spectrumOfRow(generated->rows[i]));
        }
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        // The progress callback records (done, total) pairs; the last one must be (6, 6).
        const LoadedLibrary loaded = loadLibraryFiles(
            files.begin()->first, kN, kSw, [&](const std::string& p) { return files.at(p); }, {},
            [&](std::size_t d, std::size_t t) { progress.emplace_back(d, t); });
        ASSERT_EQ(loaded.library->rows.size(), 6u);
        EXPECT_EQ(progress.back(), std::make_pair(std::size_t{6}, std::size_t{6}));
        EXPECT_EQ(loaded.library->cq, generated->cq);
        EXPECT_EQ(loaded.library->eta, generated->eta);
        for (std::size_t i = 0; i < 6; ++i)
            for (std::size_t k = 0; k < kN; ++k)
                EXPECT_NEAR(std::abs(loaded.library->rows[i][k] - generated->rows[i][k]), 0.0, 1e-12)
                    << "row " << i << " point " << k;
    }
}

TEST(CzjzekFiles, TimeSignalsAreTransformedAndTwoDimensionalRecordsRefused) {
    // a time signal on its own: its transform lies on the centred axis
    std::vector<cplx> fid(kN);
    // A decaying exponential e^(-0.05k) stands as a time signal, marked by spec {0}.
    for (std::size_t k = 0; k < kN; ++k) fid[k] = std::exp(cplx(-0.05 * static_cast<double>(k), 0.0));
    SpectrumOptions o;
    o.spec = std::vector<int>{0};
    Spectrum time(NDArray(Shape{kN}, fid), {100e6}, {kSw}, o);
    time.resetXax();
    // The row built from a time record, transformed back, must match complexFourier applied to a
    // copy of the same record.
    const std::vector<cplx> row = libraryRow(time, kN, kSw);
    NDArray back(Shape{kN}, row);
    fft::transformAxis(back, 0, false);
    Spectrum spectrum = time;
    spectrum.setNoUndo(true);
    spectrum.complexFourier(0);
    for (std::size_t k = 0; k < kN; ++k) EXPECT_NEAR(std::abs(back[k] - spectrum.data.data[0][k]), 0.0, 1e-12);

    o.spec = std::vector<int>{1, 1};
    // A record with two axes is refused with the exact message below.
    Spectrum twoD(NDArray(Shape{2, kN}), {1e8, 1e8}, {kSw, kSw}, o);
    EXPECT_EQ(exceptionText([&] { libraryRow(twoD, kN, kSw); }), "A spectrum in the library is not a 1D spectrum.");
}

TEST(CzjzekFiles, FrameWithoutItsLibraryRefusesToSimulate) {
    NDArray a(Shape{kN});
    SpectrumOptions o;
    o.spec = std::vector<int>{1};
    Spectrum s(a, {100e6}, {kSw}, o);
    s.resetXax();
    FrameData d;
    d.master = s;
    d.axes = {0};
    ParamFrame frame("quadczjzek", d);
    frame.header() = headerSettings("quadczjzek");
    // Grids of 2 and Cheng 5 keep the library that buildModel generates from the settings small.
    for (auto& [k, v] : frame.header()) {
        if (k == "CQgrid" || k == "Etagrid") v = "2";
        if (k == "Cheng") v = "5";
    }
    EXPECT_NE(frame.buildModel(), nullptr);  // generated from the settings
    // Clearing the library makes buildModel throw instead of generating one again.
    frame.setLibrary(nullptr);
    EXPECT_EQ(exceptionText([&] { frame.buildModel(); }), "No library available");
    QuadSettings q;
    q.spinType = SpinType::Infinite;
    q.table = orientationTable(5);
    frame.setLibrary(genLib(kN, 0.0, 4.0, 0.0, 1.0, 2, 2, q, 100e6, kSw, 10.0));
    // The test expects revision 2 after the two setLibrary calls.
    EXPECT_EQ(frame.libraryRevision(), 2u);
    EXPECT_NE(frame.buildModel(), nullptr);
}
