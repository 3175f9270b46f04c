/*
 * Tests MATLAB workspace files: round trips in the level 5 and 7.3 layouts, and the class and size
 * of each written field as matio sees it. The level-5 writer's output must match a matio-based
 * writer byte for byte, and the loader must read structs built directly with matio in earlier
 * layouts. Cut, damaged or foreign files must raise a LoadException that names the path, and
 * damaged 7.3 files must not bring the program down. Saves that fail under a file-size limit must
 * keep the previous file and leave no temporary file behind.
 */
#include "core/exceptions.h"
#include "corpus.h"
#include "io/jsonFile.h"
#include "io/matlabFile.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>
#include <matio.h>

#include <csignal>
#include <sys/resource.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// The class and size of a field of the first variable, as MATLAB would see them.
struct FieldInfo {
    matio_classes cls;
    std::vector<std::size_t> dims;
};
// Reads the first variable of the file and looks up a struct field in it. The class and dims are
// copied out before Mat_VarFree releases the variable. A missing field gives MAT_C_EMPTY with no
// dims.
FieldInfo fieldInfo(const std::string& path, const char* field) {
    mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    EXPECT_NE(mat, nullptr);
    matvar_t* v = Mat_VarReadNext(mat);
    matvar_t* f = Mat_VarGetStructFieldByName(v, field, 0);
    FieldInfo info{MAT_C_EMPTY, {}};
    if (f) info = {f->class_type, std::vector<std::size_t>(f->dims, f->dims + f->rank)};
    Mat_VarFree(v);
    Mat_Close(mat);
    return info;
}

// Point k holds k - (k/3) i. The axes get frequencies 1e8 and 2e8 and widths 1e3 and 2e3.
Spectrum plain2D(std::size_t n0, std::size_t n1) {
    NDArray a(Shape{n0, n1});
    for (std::size_t k = 0; k < a.size(); ++k) a.mutableData()[k] = cplx(double(k), -double(k) / 3);
    return Spectrum(a, {1e8, 2e8}, {1e3, 2e3});
}

}  // namespace

TEST(MatlabFile, RoundTripKeepsEverythingAndAddsOneLoadLine) {
    ScratchDir dir;
    const Spectrum s = hypercomplexSample();
    for (auto layout : {MatlabLayout::Level5, MatlabLayout::V73}) {
        // Each layout writes to its own file, and the variable is given a name unrelated to the
        // file name.
        const std::string path = (dir / (layout == MatlabLayout::V73 ? "ws73.mat" : "ws.mat")).string();
        saveMatlabFile(path, s, "not the file name", layout);
        const Spectrum back = loadMatlabFile(path);
        expectSameRecord(s, back);
        MetaData meta = s.metaData;
        if (layout == MatlabLayout::Level5) meta[2].second = "-";  // an empty value reads as "-"
        EXPECT_EQ(back.metaData, meta);
        ASSERT_EQ(back.history.size(), s.history.size() + 1);
        EXPECT_EQ(back.history.back(), "Matlab data loaded from " + path);
        // shorter lines come back padded to the longest
        EXPECT_EQ(back.history[0], s.history[0]);
        // This assumes the sample's first history line is the longest.
        EXPECT_EQ(back.history[1], s.history[1] + std::string(s.history[0].size() - s.history[1].size(), ' '));
    }
}

TEST(MatlabFile, LayoutOfTheWrittenFields) {
    ScratchDir dir;
    const std::string path = (dir / "a.mat").string();
    // The axes have 64 and 128 points, so the x axes differ in length and are written as a 1 by 2
    // cell array.
    saveMatlab(plain2D(64, 128), path);
    EXPECT_EQ(slurp(path).substr(0, 10), "MATLAB 5.0");
    FieldInfo x = fieldInfo(path, "xaxArray");
    EXPECT_EQ(x.cls, MAT_C_CELL);
    EXPECT_EQ(x.dims, (std::vector<std::size_t>{1, 2}));
    // The leading 1 of the data dims is the number of parts; the axis sizes follow.
    EXPECT_EQ(fieldInfo(path, "data").dims, (std::vector<std::size_t>{1, 64, 128}));
    EXPECT_EQ(fieldInfo(path, "freq").dims, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(fieldInfo(path, "dFilter").cls, MAT_C_EMPTY);  // absent
    EXPECT_EQ(loadMatlabFile(path).xaxArray, plain2D(64, 128).xaxArray);

    // With both axes of 128 points, the x axes fit one 2 by 128 double matrix.
    saveMatlab(plain2D(128, 128), path);
    x = fieldInfo(path, "xaxArray");
    EXPECT_EQ(x.cls, MAT_C_DOUBLE);
    EXPECT_EQ(x.dims, (std::vector<std::size_t>{2, 128}));
    EXPECT_EQ(loadMatlabFile(path).xaxArray, plain2D(128, 128).xaxArray);

    // the variable takes the workspace name, "spectrum" without one
    mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    // Only the variable's header is read; this is enough for its name.
    matvar_t* v = Mat_VarReadNextInfo(mat);
    EXPECT_STREQ(v->name, "spectrum");
    Mat_VarFree(v);
    Mat_Close(mat);
}

// The level-5 writer streams the array itself; its files are matio's to the
// byte (past the header's creation time), whatever the shape, layout of the
// x axes, metadata and names, and they read back bit for bit.
TEST(MatlabFile, StreamedFilesAreMatiosByteForByte) {
    ScratchDir dir;
    // Builds a record with one part per mask, filled from a sine so no two parts are equal.
    const auto withParts = [](Shape shape, std::vector<int> hyper) {
        std::vector<NDArray> parts;
        for (std::size_t p = 0; p < hyper.size(); ++p) {
            NDArray a(shape);
            for (std::size_t k = 0; k < a.size(); ++k)
                a.mutableData()[k] = cplx(std::sin(0.01 * double(k) + double(p)) * 1e4 / 7.0, -double(k) * 1e-3 / 3.0);
            parts.push_back(a);
        }
        std::vector<double> freq(shape.size(), 5e8), sw(shape.size(), 1e4);
        return Spectrum(HComplexData(parts, hyper), freq, sw);
    };
    Spectrum bare = plain2D(3, 5);
    bare.history.clear();
    bare.metaData.clear();
    Spectrum text = plain2D(2, 3);
    // The history holds non-ASCII text and an empty line. The metadata holds a non-ASCII key, an
    // empty value and a 40-character key, testing how text is sized and padded.
    text.history = {"Gr\xc3\xbc\xc3\x9f" "e", "", "a"};
    text.metaData = {{"\xc2\xb5s", ""}, {"k", "Werte \xe2\x82\xac"}, {std::string(40, 'x'), "long key"}};
    const std::vector<std::pair<std::string, Spectrum>> cases = {
        {"sample", hypercomplexSample()},
        {"a", plain2D(64, 128)},     // axes of two lengths: a cell array
        {"abcd", plain2D(128, 128)}, // one length: a matrix
        {"abcde", withParts(Shape{7}, {0})},
        {"spectrum", withParts(Shape{3, 4, 5}, {0, 1, 2, 3})},
        {"strips", withParts(Shape{600, 1100}, {0})},  // several strips of the last axis
        {"strips3", withParts(Shape{2, 300, 750}, {0, 1})},
        {"bare", bare},
        {"text", text},
    };
    for (const auto& [name, s] : cases) {
        const std::string ours = (dir / "ours.mat").string(), theirs = (dir / "theirs.mat").string();
        saveMatlabFile(ours, s, name);
        saveMatlabLevel5ThroughMatio(theirs, s, name);
        const std::string a = slurp(ours), b = slurp(theirs);
        ASSERT_EQ(a.size(), b.size()) << name;
        // The bytes from 80 to 115 are skipped; the rest of the file must match.
        EXPECT_EQ(a.substr(0, 80), b.substr(0, 80)) << name;
        EXPECT_TRUE(a.substr(116) == b.substr(116)) << name;
        const Spectrum back = loadMatlabFile(ours);
        EXPECT_TRUE(sameData(back.data, s.data)) << name;
        EXPECT_EQ(back.xaxArray, s.xaxArray) << name;
    }
}

TEST(MatlabFile, ReadsFilesOfOtherWritersAndEarlierLayouts) {
    ScratchDir dir;
    const std::string path = (dir / "other.mat").string();
    // earlier layout: no hyper, data as a column, x axis as a column,
    // single-precision flags, no metaData (the standard table on level 5);
    // compressed, and as it is (where the data is read from the file directly)
    for (const matio_compression compression : {MAT_COMPRESSION_ZLIB, MAT_COMPRESSION_NONE}) {
        SCOPED_TRACE(compression == MAT_COMPRESSION_NONE ? "uncompressed" : "compressed");
        {
            // Builds the older layout by hand with matio instead of with the writer under test.
            mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
            const char* fields[] = {"dim", "data", "freq", "sw", "spec", "wholeEcho", "ref", "xaxArray", nullptr};
            size_t one[2] = {1, 1}, col[2] = {3, 1}, row[2] = {1, 1};
            // The struct's name is arbitrary; the loader must not depend on it.
            matvar_t* st = Mat_VarCreateStruct2("whatever", 2, one, fields);
            double dim = 1, freq = 1e8, sw = 1e3, ref = std::nan("");
            float spec = 0, echo = 1;
            double re[3] = {1, 2, 3}, im[3] = {0, 0.5, 0}, x[3] = {0, 1e-3, 2e-3};
            mat_complex_split_t z{re, im};
            Mat_VarSetStructFieldByName(st, "dim", 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &dim, 0));
            Mat_VarSetStructFieldByName(st, "data", 0,
                                        Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, col, &z, MAT_F_COMPLEX));
            Mat_VarSetStructFieldByName(st, "freq", 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, row, &freq, 0));
            Mat_VarSetStructFieldByName(st, "sw", 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, row, &sw, 0));
            Mat_VarSetStructFieldByName(st, "spec", 0, Mat_VarCreate(nullptr, MAT_C_SINGLE, MAT_T_SINGLE, 2, row, &spec, 0));
            Mat_VarSetStructFieldByName(st, "wholeEcho", 0,
                                        Mat_VarCreate(nullptr, MAT_C_SINGLE, MAT_T_SINGLE, 2, row, &echo, 0));
            Mat_VarSetStructFieldByName(st, "ref", 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, row, &ref, 0));
            // The x axis is a plain 3 by 1 double column, not a cell or a row.
            Mat_VarSetStructFieldByName(st, "xaxArray", 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, col, x, 0));
            ASSERT_EQ(Mat_VarWrite(mat, st, compression), 0);
            Mat_VarFree(st);
            Mat_Close(mat);
        }
        const Spectrum s = loadMatlabFile(path);
        EXPECT_EQ(s.shape(), (Shape{3}));
        EXPECT_EQ(s.data.hyper, std::vector<int>{0});
        EXPECT_EQ(s.data.data[0][1], cplx(2, 0.5));
        EXPECT_TRUE(s.wholeEcho[0]);
        EXPECT_FALSE(s.ref[0]);
        // A file without metaData reads as the standard table.
        EXPECT_EQ(s.metaData, defaultMetaData());
        EXPECT_EQ(s.history, std::vector<std::string>{"Matlab data loaded from " + path});
    }
}

TEST(MatlabFile, BadFilesRaiseLoadException) {
    ScratchDir dir;
    const std::string path = (dir / "bad.mat").string();
    std::string good;
    {
        // A valid file from the writer; the cases below cut it or patch bytes into it.
        saveMatlab(plain2D(4, 8), path);
        good = slurp(path);
    }
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"level 4 header", std::string("\0\0\0\0\x02\0\0\0", 8) + std::string(200, '\0')},
        {"text", "MATLAB x.y MAT-file but nothing else"},
        {"header only", good.substr(0, 128)},
        {"cut in the data", good.substr(0, good.size() / 2)},
        // struct sizes beyond the file: refused before matio allocates for them
        {"struct of 2^31 x 8 entries", good.substr(0, 0xa0) + std::string("\x01\0\0\xff", 4) + good.substr(0xa4)},
        {"struct of 2^31-1 entries", good.substr(0, 0xa0) + std::string("\xff\xff\xff\x7f", 4) + good.substr(0xa4)},
    };
    for (const auto& [what, bytes] : cases) {
        writeBytes(path, bytes);
        try {
            loadMatlabFile(path);
            ADD_FAILURE() << what << ": loaded";
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << what;
        }
    }
    // a struct of another program
    {
        mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
        double x[4] = {1, 2, 3, 4};
        size_t dims[2] = {2, 2};
        matvar_t* v = Mat_VarCreate("x", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, x, 0);
        Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE);
        Mat_VarFree(v);
        Mat_Close(mat);
    }
    EXPECT_THROW(loadMatlabFile(path), LoadException);
}

TEST(MatlabFile, RealMatlabFilesLoadOrFailCleanly) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    std::size_t seen = 0;
    // Every .mat file in the corpus must either load with a non-empty first part or fail with the
    // path in the message.
    for (const auto& e : fs::recursive_directory_iterator(dir / "matlab")) {
        if (e.path().extension() != ".mat") continue;
        ++seen;
        try {
            const Spectrum s = loadMatlabFile(e.path().string());
            EXPECT_GT(s.data.data[0].size(), 0u);
        } catch (const LoadException& ex) {
            EXPECT_NE(std::string(ex.what()).find(e.path().string()), std::string::npos);
        }
    }
    // Checking the count keeps the test from passing when the corpus holds no .mat files.
    EXPECT_GT(seen, 0u);
}

TEST(WorkspaceFiles, FailedSaveKeepsThePreviousFile) {
    ScratchDir dir;
    const Spectrum big = plain2D(64, 64);
    // a file-size limit makes the writes fail part-way, also for root
    struct Limit {
        // Sets the file-size limit to 4096 bytes for its lifetime and restores it afterwards. With
        // SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        rlimit old{};
        Limit() {
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit() {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, SIG_DFL);
        }
    };
    for (const char* name : {"ws.json", "ws.mat"}) {
        const std::string path = (dir / name).string();
        writeBytes(path, "previous");
        {
            // The limit covers only the save inside this block, so the check of the old content
            // afterwards can read the file freely.
            Limit limit;
            if (std::string(name) == "ws.json") {
                EXPECT_THROW(saveJson(big, path), SpectrumException);
            } else {
                EXPECT_THROW(saveMatlab(big, path), SpectrumException);
            }
        }
        EXPECT_EQ(slurp(path), "previous") << name;
    }
    // The folder must hold only ws.json and ws.mat.
    EXPECT_EQ(entryCount(dir.path), 2u);  // no temporary files left
    EXPECT_THROW(saveMatlab(big, (dir / "nofolder" / "x.mat").string()), SpectrumException);
}

// The HDF5 library crashes on some damaged 7.3 files; they are read in a
// child process, so damage anywhere gives a record or a LoadException.
TEST(MatlabFile, DamagedV73FilesNeverTakeTheProgramDown) {
    ScratchDir dir;
    const std::string good = (dir / "good.mat").string();
    saveMatlabFile(good, plain2D(4, 8), "spectrum", MatlabLayout::V73);
    const std::string bytes = slurp(good);
    const std::string bad = (dir / "bad.mat").string();
    std::uint32_t seed = 12345;
    int refused = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::string mutated = bytes;
        for (int k = 0; k < 8; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // Each trial changes 8 bytes at random positions from offset 128 onwards, each to a
            // byte taken from the top of the linear congruential state.
            const std::size_t at = 128 + (seed >> 8) % (mutated.size() - 128);  // keep the MATLAB header
            mutated[at] = static_cast<char>(seed >> 24);
        }
        writeBytes(bad, mutated);
        try {
            (void)loadMatlabFile(bad);
        } catch (const LoadException& e) {
            // A refused file still needs a message.
            EXPECT_NE(std::string(e.what()), "");
            ++refused;
        }
    }
    // At least one of the 60 damaged files must be refused, so the damage actually reaches the
    // loader's checks.
    EXPECT_GT(refused, 0);
    writeBytes(bad, bytes.substr(0, bytes.size() / 2));
    EXPECT_THROW(loadMatlabFile(bad), LoadException);
}

// matio sizes a text element by its own byte count; a count beyond the
// variable (negative as a signed number, or just large) is refused before.
TEST(MatlabFile, TextElementsLargerThanTheirVariableAreRefused) {
    ScratchDir dir;
    const std::string path = (dir / "text.mat").string();
    Spectrum s = plain2D(2, 4);
    s.metaData = {{"Sample", "Q"}};
    saveMatlab(s, path);
    const std::string good = slurp(path);
    ASSERT_NO_THROW(loadMatlabFile(path));
    // the text "Q": a UTF-8 element (type 16) of one byte
    const std::string element("\x10\0\0\0\x01\0\0\0Q", 9);
    // The search finds the byte count that follows the element's 4-byte type.
    const std::size_t at = good.find(element);
    ASSERT_NE(at, std::string::npos);
    for (const char* count : {"\x01\0\xfe\xff", "\x00\0\0\x10", "\x09\0\0\0"}) {
        std::string bad = good;
        // Only the 4-byte count after the type is replaced, so the rest of the file stays valid.
        bad.replace(at + 4, 4, std::string(count, 4));
        writeBytes(path, bad);
        // The last byte of the count is printed to tell the failing case apart.
        EXPECT_THROW(loadMatlabFile(path), LoadException) << static_cast<unsigned>(static_cast<unsigned char>(count[3]));
    }
}
