/*
 * Provides a self-deleting scratch folder, whole-file byte write and read helpers, a bitwise
 * comparison of hypercomplex data, and a sample record whose every field is awkward to store. The
 * io tests create a ScratchDir, write fixtures below it with writeBytes, load or save through the
 * code under test, then compare results with sameData or expectSameRecord. All helpers are free
 * functions and share no state beyond the folder a test passes in.
 */
#pragma once
// Temporary folders, small files and sample records for the io tests.
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvik::test {

namespace fs = std::filesystem;

// mkdtemp turns the six trailing X characters into a unique name, so tests running in parallel get
// separate folders; the destructor deletes the whole tree when the test scope ends.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        // The string is kept as a writable buffer because mkdtemp rewrites the X characters in
        // place.
        std::string t = (fs::temp_directory_path() / "tarvik-iotest-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing, so cleanup cannot abort a
        // test that is already unwinding.
        fs::remove_all(path, ec);
    }
    // Only builds the path; nothing is created until writeBytes writes there.
    fs::path operator/(const std::string& name) const { return path / name; }
};

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    // Creates missing parent folders, so nested fixtures such as tmp/5/fid need no separate setup.
    fs::create_directories(p.parent_path());
    // Binary mode stops newline translation; an existing file is truncated, so a test can reuse
    // one file name for case after case.
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    // Copies the whole stream buffer, so zero bytes and CR bytes come back unchanged.
    ss << f.rdbuf();
    return ss.str();
}

inline std::size_t entryCount(const fs::path& dir) {
    std::size_t n = 0;
    // Counts only the direct entries of the folder, not entries inside subfolders.
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// Same bits, so NaN equals NaN and -0.0 differs from 0.0.
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Checks the part masks first, then the shape, then every value of every part, and names the first
// part and index that differ.
inline ::testing::AssertionResult sameData(const HComplexData& a, const HComplexData& b) {
    if (a.hyper != b.hyper) return ::testing::AssertionFailure() << "masks differ";
    if (a.shape() != b.shape()) return ::testing::AssertionFailure() << "shapes differ";
    for (std::size_t p = 0; p < a.components(); ++p)
        for (std::size_t k = 0; k < a.data[p].size(); ++k) {
            // Real and imaginary halves are compared separately with sameBits, so NaN matches NaN
            // and -0.0 does not match 0.0.
            const cplx x = a.data[p][k], y = b.data[p][k];
            if (!sameBits(x.real(), y.real()) || !sameBits(x.imag(), y.imag()))
                return ::testing::AssertionFailure() << "part " << p << " value " << k << " differs";
        }
    return ::testing::AssertionSuccess();
}

// A 2-D record with four parts, a missing reference, a digital filter and
// metadata whose keys need care: the case the workspace files must keep.
inline Spectrum hypercomplexSample(std::size_t n0 = 4, std::size_t n1 = 6) {
    std::vector<NDArray> parts;
    for (int p = 0; p < 4; ++p) {
        NDArray a(Shape{n0, n1});
        cplx* v = a.mutableData();
        for (std::size_t k = 0; k < a.size(); ++k)
            v[k] = cplx(std::sin(0.37 * double(k) + p) * 1e3 / 3.0, std::cos(1.1 * double(k) - p) / 7.0);
        parts.push_back(a);
    }
    // NaN with negative zero, infinities, the smallest subnormal and a very large value: a writer
    // must keep each of them bit for bit.
    parts[1].mutableData()[0] = cplx(std::nan(""), -0.0);
    parts[2].mutableData()[1] = cplx(HUGE_VAL, -HUGE_VAL);
    parts[3].mutableData()[2] = cplx(5e-324, 1e300);
    Spectrum::Options o;
    o.spec = std::vector<int>{0, 1};
    o.wholeEcho = std::vector<bool>{true, false};
    // The indirect reference has a half-hertz fraction, and the direct axis has none, so the
    // record tests both a fractional value and a missing one.
    o.ref = std::vector<std::optional<double>>{std::nullopt, 100.0e6 + 0.5};
    o.history = {"Fourier transform dimension 2", "Phasing: 0.1 and 2e-05"};
    o.metaData = MetaData{{"# Scans", "16"},
                          {"Acquisition Time [s]", "0.5"},
                          {"Sample", ""},
                          {"A key that is rather longer than thirty-one characters", "x"}};
    // Seventeen significant digits, so a writer that prints fewer digits changes the value.
    o.dFilter = 1.2345678901234567;
    o.name = "sample";
    // The four parts carry masks 0 to 3; the frequencies and widths give one value per axis,
    // outermost axis first.
    return Spectrum(HComplexData(parts, {0, 1, 2, 3}), {100.0e6, 100.0e6 + 0.25}, {5000.0, 20000.0}, o);
}

// Compares data bitwise and the axis fields with ==; name, history and metaData are left out of
// the comparison.
inline void expectSameRecord(const Spectrum& a, const Spectrum& b) {
    EXPECT_TRUE(sameData(a.data, b.data));
    EXPECT_EQ(a.freq, b.freq);
    EXPECT_EQ(a.sw, b.sw);
    EXPECT_EQ(a.spec, b.spec);
    EXPECT_EQ(a.wholeEcho, b.wholeEcho);
    EXPECT_EQ(a.ref, b.ref);
    EXPECT_EQ(a.xaxArray, b.xaxArray);
    EXPECT_EQ(a.dFilter, b.dFilter);
}

}  // namespace tarvik::test
