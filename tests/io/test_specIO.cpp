/*
 * Checks how files and folders are recognised and loaded: fileTypeCheck's format rules, autoLoad's
 * possible results, stacking of several paths, loading through ZIP archives, and scrubber. build
 * lays out a tree of files and folders in a scratch folder, line makes a small one-dimensional
 * spectrum to save as JSON, and makeZip writes an archive entry by entry with libzip. TmpRedirect
 * points TMPDIR at a scratch folder for the life of the object, so the ZIP tests can count what
 * extraction leaves there and check that it is gone after each load.
 */
#include "core/exceptions.h"
#include "io/jsonFile.h"
#include "io/specIO.h"
#include "io/zipArchive.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Leading text of a SIMPSON file, used to make an extension's content check succeed.
const std::string kSimp = "SIMP\nNP=4\n";
// Four zero bytes then other text, used where a rule looks for zero leading bytes.
const std::string kZero4 = std::string(4, '\0') + "rest";

struct DetectCase {
    const char* what;
    // Paths are relative to the case's scratch folder.
    std::vector<std::pair<std::string, std::string>> files;  // relative path, bytes ("/" suffix: folder)
    std::string select;                                       // relative path handed to detection
    // std::nullopt means detection must find nothing.
    std::optional<FileFormat> format;
    std::string handed;                                       // relative path expected for the loader
};

void build(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [rel, bytes] : files) {
        // A name ending in "/" only creates the folder; any other name is written as a file with
        // its bytes, with parent folders created as needed.
        if (!rel.empty() && rel.back() == '/') {
            fs::create_directories(root / rel);
        } else {
            writeBytes(root / rel, bytes);
        }
    }
}

Spectrum line(std::size_t n, double scale) {
    NDArray a(Shape{n});
    // Point k is scale * k + 1i, so a stacked result shows which file each row came from.
    for (std::size_t k = 0; k < n; ++k) a.mutableData()[k] = cplx(scale * double(k), 1.0);
    Spectrum::Options o;
    // An empty MetaData is set explicitly in the options.
    o.metaData = MetaData{};
    return Spectrum(a, {1e8}, {1e4}, o);
}

// A ZIP archive built in memory: (entry name, bytes); a name ending in "/" is a folder.
void makeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
             const std::string& symlinkEntry = {}) {
    int err = 0;
    // ZIP_TRUNCATE empties any archive already at the path, so a test can rebuild the same archive
    // for each case.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // ASSERT_NE in a void helper ends only this function, not the test.
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // libzip never frees a buffer of length zero: hand it none
        void* copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
        if (copy) std::memcpy(copy, bytes.data(), bytes.size());
        // With freep set to 1, libzip takes ownership of the malloc'd copy and frees it; with no
        // copy nothing is handed over.
        zip_source_t* src = zip_source_buffer(z, copy, bytes.size(), copy ? 1 : 0);
        // ZIP_FL_OVERWRITE replaces an entry of the same name instead of failing.
        const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(idx, 0) << name;
        if (name == symlinkEntry)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Points the temporary folder of the process at a scratch folder, so a test
// can see what extraction leaves behind.
struct TmpRedirect {
    // Declared first, so the folder exists before the constructor sets TMPDIR and is removed only
    // after the destructor body has restored it.
    ScratchDir tmp;
    std::string old;
    // Tells the destructor whether to restore an earlier TMPDIR or unset the variable.
    bool had;
    TmpRedirect() {
        const char* o = std::getenv("TMPDIR");
        had = o != nullptr;
        if (had) old = o;
        // The last argument 1 overwrites any value already set.
        setenv("TMPDIR", tmp.path.c_str(), 1);
    }
    ~TmpRedirect() {
        if (had) {
            setenv("TMPDIR", old.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
};

}  // namespace

TEST(SpecIO, DetectionRules) {
    // For folders the path handed to the loader can differ from the one selected, e.g. "v/procpar"
    // leads to the folder "v" and "e/x.y.spc" to the stem "e/x.y".
    const std::vector<DetectCase> cases = {
        {"WinNMR pair, upper-case sibling", {{"abc.fid", kSimp}, {"abc.AQS", ""}}, "abc.fid", FileFormat::BrukerWinNMR, "abc.fid"},
        {"WinNMR pair, lower-case sibling", {{"abc.FID", kZero4}, {"abc.aqs", ""}}, "abc.FID", FileFormat::BrukerWinNMR, "abc.FID"},
        {"SIMPSON text", {{"s.fid", kSimp}}, "s.fid", FileFormat::Simpson, "s.fid"},
        {"SIMPSON spectrum, any case", {{"s.SPE", kSimp}}, "s.SPE", FileFormat::Simpson, "s.SPE"},
        {"NMRPipe by its zero magic", {{"p.fid", kZero4}}, "p.fid", FileFormat::Pipe, "p.fid"},
        {"NMRPipe .ft2", {{"p.ft2", kZero4}}, "p.ft2", FileFormat::Pipe, "p.ft2"},
        {"non-zero .ft2 falls to ASCII", {{"q.ft2", kSimp}}, "q.ft2", FileFormat::Ascii, "q.ft2"},
        {"upper-case .FT2 is no pipe rule", {{"q.FT2", kZero4}}, "q.FT2", FileFormat::Ascii, "q.FT2"},
        {"JSON any case", {{"w.JSON", "{}"}}, "w.JSON", FileFormat::Json, "w.JSON"},
        {"MATLAB any case", {{"w.Mat", ""}}, "w.Mat", FileFormat::Matlab, "w.Mat"},
        {"JEOL", {{"x.jdf", ""}}, "x.jdf", FileFormat::JeolDelta, "x.jdf"},
        {"upper-case JDF is text", {{"x.JDF", ""}}, "x.JDF", FileFormat::Ascii, "x.JDF"},
        {"JCAMP .dx", {{"x.dx", ""}}, "x.dx", FileFormat::Jcamp, "x.dx"},
        {"JCAMP .jdx", {{"x.jdx", ""}}, "x.jdx", FileFormat::Jcamp, "x.jdx"},
        {"JCAMP .jcamp", {{"x.jcamp", ""}}, "x.jcamp", FileFormat::Jcamp, "x.jcamp"},
        {"upper-case DX is text", {{"x.DX", ""}}, "x.DX", FileFormat::Ascii, "x.DX"},
        {"Minispec", {{"x.sig", ""}}, "x.sig", FileFormat::Minispec, "x.sig"},
        {"upper-case SIG is text", {{"x.SIG", ""}}, "x.SIG", FileFormat::Ascii, "x.SIG"},
        {"Siemens any case", {{"x.IMA", ""}}, "x.IMA", FileFormat::SiemensIMA, "x.IMA"},
        {"WinNMR processed", {{"x.1R", ""}}, "x.1R", FileFormat::BrukerWinNMR, "x.1R"},
        {"Varian directory", {{"v/procpar", ""}, {"v/fid", ""}}, "v", FileFormat::Varian, "v"},
        {"Varian via procpar", {{"v/procpar", ""}, {"v/fid", ""}}, "v/procpar", FileFormat::Varian, "v"},
        {"Varian directory with a trailing slash", {{"v.fid/procpar", ""}, {"v.fid/fid", ""}}, "v.fid/", FileFormat::Varian, "v.fid"},
        {"Varian data below procpar", {{"v/procpar", ""}, {"v/sub/data", ""}}, "v/sub/data", FileFormat::Varian, "v/sub"},
        {"Bruker experiment", {{"1/acqus", ""}, {"1/fid", ""}}, "1", FileFormat::BrukerTopspin, "1"},
        {"Bruker via acqus", {{"1/acqus", ""}, {"1/ser", ""}}, "1/acqus", FileFormat::BrukerTopspin, "1"},
        {"Bruker raw before processed", {{"1/acqus", ""}, {"1/fid", ""}, {"1/procs", ""}, {"1/1r", ""}}, "1",
         FileFormat::BrukerTopspin, "1"},
        {"Bruker processed", {{"p/procs", ""}, {"p/2rr", ""}}, "p", FileFormat::BrukerSpectrum, "p"},
        {"Chemagnetics", {{"c/acq", ""}, {"c/data", ""}}, "c", FileFormat::Chemagnetics, "c"},
        {"Magritek", {{"m/acqu.par", ""}, {"m/data.1d", ""}}, "m/acqu.par", FileFormat::Magritek, "m"},
        {"Magritek folder without data", {{"m/acqu.par", ""}, {"m/notes.txt", ""}}, "m/notes.txt", std::nullopt, ""},
        {"Bruker EPR pair", {{"e/x.y.spc", ""}, {"e/x.y.par", ""}}, "e/x.y.spc", FileFormat::BrukerEPR, "e/x.y"},
        {"plain text", {{"t/data.txt", "1 2\n"}}, "t/data.txt", FileFormat::Ascii, "t/data.txt"},
        {"empty folder", {{"empty/", ""}}, "empty", std::nullopt, ""},
        {"nothing there", {}, "missing", std::nullopt, ""},
    };
    // Each case gets a fresh scratch folder, so files of one case never affect another.
    for (const auto& c : cases) {
        ScratchDir dir;
        build(dir.path, c.files);
        const auto det = fileTypeCheck((dir.path / c.select).string());
        if (!c.format) {
            EXPECT_FALSE(det.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(det.has_value()) << c.what;
        // Formats are compared by their names through formatName.
        EXPECT_EQ(formatName(det->format), formatName(*c.format)) << c.what;
        // Comparing as fs::path shows a trailing slash is dropped, e.g. "v.fid/" is handed on as
        // "v.fid".
        EXPECT_EQ(fs::path(det->path), dir.path / c.handed) << c.what;
    }
}

TEST(SpecIO, UndecidableLeadingBytesRaise) {
    ScratchDir dir;
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"short.fid", "SI"}, {"short.ft1", ""}, {"nan.spe", std::string("\0\0\xc0\x7f", 4)}}) {
        writeBytes(dir / name, bytes);
        try {
            fileTypeCheck((dir / name).string());
            ADD_FAILURE() << name;
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
        }
    }
}

TEST(SpecIO, LoadOutcomes) {
    ScratchDir dir;
    build(dir.path, {{"x.JDF", "1 2\n"}, {"1/acqus", ""}, {"1/fid", ""}, {"empty/", ""}});
    // text needs settings; the marker names the file
    LoadResult r = autoLoad({(dir / "x.JDF").string()});
    // A file detected as plain text gives no data until ASCII settings are supplied; the marker
    // carries the file's path.
    ASSERT_TRUE(std::holds_alternative<AsciiSettingsNeeded>(r));
    EXPECT_EQ(std::get<AsciiSettingsNeeded>(r).path, (dir / "x.JDF").string());
    EXPECT_THROW(autoLoad({(dir / "x.JDF").string()}, {AsciiInfo{}}), LoadException);  // no ASCII loader yet
    // an unrecognised folder gives nothing
    EXPECT_TRUE(std::holds_alternative<NothingLoaded>(autoLoad({(dir / "empty").string()})));
    // a recognised format without its loader says so
    build(dir.path, {{"c/acq", ""}, {"c/data", ""}});
    if (!hasLoader(FileFormat::Chemagnetics)) {
        try {
            autoLoad({(dir / "c").string()});
            ADD_FAILURE();
        } catch (const LoadException& e) {
            EXPECT_EQ(std::string(e.what()), "Chemagnetics files cannot be loaded yet: " + (dir / "c").string());
        }
    }
    // The Bruker folder is recognised, but its empty acqus and fid make the loader itself fail.
    EXPECT_THROW(autoLoad({(dir / "1").string()}), LoadException);  // empty acqus and fid
    // a record is named after the handed path and remembers its source
    saveJson(line(8, 1.0), (dir / "exp1.json").string());
    r = autoLoad({(dir / "exp1.json").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    EXPECT_EQ(s.name, "exp1");
    // One handed path gives one source entry, with no ASCII settings beside it.
    EXPECT_EQ(s.filePath, (SourcePair{{(dir / "exp1.json").string()}, {std::nullopt}}));
}

TEST(SpecIO, SeveralPathsStackAlongANewFirstAxis) {
    ScratchDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back((dir / ("f" + std::to_string(i) + ".json")).string());
        saveJson(line(1024, i + 1.0), paths.back());
    }
    fs::create_directories(dir / "nothing");
    // The empty folder in second place loads nothing and is skipped, so three spectra remain.
    std::vector<std::string> withGap = {paths[0], (dir / "nothing").string(), paths[1], paths[2]};
    LoadResult r = autoLoad(withGap);
    ASSERT_TRUE(isRecord(r));
    Spectrum s = std::get<Spectrum>(r);
    // Three 1024-point spectra become shape {3, 1024}, and the record takes the first file's name.
    EXPECT_EQ(s.shape(), (Shape{3, 1024}));
    EXPECT_EQ(s.name, "f0");
    // Row i holds point 5 of file i, whose scale is i + 1, so the expected value is 5 * (i + 1) +
    // 1i.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.data.data[0][i * 1024 + 5], cplx(5.0 * double(i + 1), 1.0));
    // The new first axis gets a frequency entry too, giving two entries for the two axes.
    EXPECT_EQ(s.freq, (std::vector<double>{1e8, 1e8}));
    EXPECT_EQ(s.xaxArray[0].size(), 3u);
    // The skipped folder stays in the source list, and every path keeps its own ASCII entry, four
    // in all.
    EXPECT_EQ(s.filePath.paths, withGap);
    EXPECT_EQ(s.filePath.asciiInfo.size(), 4u);
    // Stacking is recorded as one split and two insertions, so it can be undone step by step.
    EXPECT_EQ(s.history, (std::vector<std::string>{"JSON data loaded from " + paths[0], "Split dimension 1 into 1 sections",
                                                   "Inserted 1 datapoints in dimension 1 at position 1",
                                                   "Inserted 1 datapoints in dimension 1 at position 2"}));
    // the stacking steps undo one by one
    s.undo();
    // The first undo removes the last inserted row; two more bring the spectrum back to the first
    // file alone.
    EXPECT_EQ(s.shape(), (Shape{2, 1024}));
    s.undo();
    s.undo();
    EXPECT_EQ(s.shape(), (Shape{1024}));

    // a reload repeats the combined load
    installSpectrumLoader();
    Spectrum again = std::get<Spectrum>(r);
    again.reload();
    EXPECT_EQ(again.shape(), (Shape{3, 1024}));

    // another shape spoils the whole load
    paths.push_back((dir / "long.json").string());
    // Adding a 2048-point file to the 1024-point ones makes the stacked shapes disagree.
    saveJson(line(2048, 1.0), paths.back());
    try {
        autoLoad(paths);
        ADD_FAILURE();
    } catch (const LoadException& e) {
        EXPECT_STREQ(e.what(), "Not all the data has the required shape");
    }
    // hypercomplex layouts may differ: the masks follow their axes, missing parts are zero
    {
        NDArray a(Shape{2, 3}, cplx(1, 1));
        // The first file has two hypercomplex parts with mask {0, 1}, the second only one part.
        saveJson(Spectrum(HComplexData({a, a * 2.0}, {0, 1}), {1, 2}, {1, 2}), (dir / "h.json").string());
        saveJson(Spectrum(a * 3.0, {1, 2}, {1, 2}), (dir / "p.json").string());
        LoadResult h = autoLoad({(dir / "h.json").string(), (dir / "p.json").string()});
        const Spectrum& st = std::get<Spectrum>(h);
        EXPECT_EQ(st.shape(), (Shape{2, 2, 3}));
        // After stacking, the masks move one axis along with the new first axis, giving {0, 2}.
        EXPECT_EQ(st.data.hyper, (std::vector<int>{0, 2}));
        // Index 0 of part 1 comes from the first file's second part, a * 2.
        EXPECT_EQ(st.data.data[1][0], cplx(2, 2));
        // Index 6 begins the second file's 2 x 3 block, which has no second part, so it reads
        // zero; its first part holds a * 3.
        EXPECT_EQ(st.data.data[1][6], cplx(0, 0));
        EXPECT_EQ(st.data.data[0][6], cplx(3, 3));
    }
    writeBytes(dir / "t.txt", "1 2\n");
    // A text file mixed with a record fails whichever comes first, and so does an empty folder in
    // first place, unlike one in the middle.
    EXPECT_THROW(autoLoad({paths[0], (dir / "t.txt").string()}), LoadException);
    EXPECT_THROW(autoLoad({(dir / "t.txt").string(), paths[0]}), LoadException);
    EXPECT_THROW(autoLoad({(dir / "nothing").string(), paths[0]}), LoadException);
}

TEST(SpecIO, ZipIsExtractedLoadedAndRemoved) {
    ScratchDir dir;
    // Extraction folders now land in redirect.tmp, where their removal can be checked.
    TmpRedirect redirect;
    const std::string json = jsonText(line(16, 2.0));
    const fs::path archive = dir / "run7.zip";
    // an unrecognised folder sorts first and is skipped
    makeZip(archive, {{"aaa/", ""}, {"aaa/readme", "x"}, {"inner.json", json}});
    LoadResult r = autoLoad({archive.string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    // The record is named after the archive stem, and the source is the archive, not the extracted
    // file.
    EXPECT_EQ(s.name, "run7");
    EXPECT_EQ(s.shape(), (Shape{16}));
    EXPECT_EQ(s.filePath.paths, std::vector<std::string>{archive.string()});
    EXPECT_EQ(entryCount(redirect.tmp.path), 0u);
    ASSERT_FALSE(s.history.empty());
    // The history joins the archive path and the entry name.
    EXPECT_EQ(s.history.back(), "JSON data loaded from " + archive.string() + "/inner.json");

    // an experiment folder whose loader fails: the error passes, the folder goes
    makeZip(archive, {{"1/acqus", "##TITLE"}, {"1/fid", std::string(64, '\0')}});
    EXPECT_THROW(autoLoad({archive.string()}), LoadException);
    EXPECT_EQ(entryCount(redirect.tmp.path), 0u);

    // a broken JSON inside fails with its own message, also cleaned up
    makeZip(archive, {{"bad.json", "{"}});
    EXPECT_THROW(autoLoad({archive.string()}), LoadException);
    EXPECT_EQ(entryCount(redirect.tmp.path), 0u);

    // An archive with no entries and a file that is not an archive both fail, leaving nothing in
    // the temporary folder.
    makeZip(archive, {});
    EXPECT_THROW(autoLoad({archive.string()}), LoadException);
    writeBytes(archive, "not a zip");
    EXPECT_THROW(autoLoad({archive.string()}), LoadException);
    EXPECT_EQ(entryCount(redirect.tmp.path), 0u);
}

TEST(SpecIO, MessagesOfAnArchiveNameTheArchiveAndEntryNotTheExtractionFolder) {
    ScratchDir dir;
    TmpRedirect redirect;
    const fs::path archive = dir / "mixed.zip";
    const auto mentionsArchiveNotTemp = [&](const std::string& msg, const std::string& entry) {
        EXPECT_NE(msg.find(archive.string()), std::string::npos) << msg;
        EXPECT_NE(msg.find(entry), std::string::npos) << msg;
        EXPECT_EQ(msg.find(redirect.tmp.path.string()), std::string::npos) << msg;
    };
    // the first entry is plain text: ASCII settings are asked for that entry
    makeZip(archive, {{"f00000", ""}, {"zzz.json", jsonText(line(4, 1.0))}});
    const LoadResult r = autoLoad({archive.string()});
    ASSERT_TRUE(std::holds_alternative<AsciiSettingsNeeded>(r));
    EXPECT_EQ(std::get<AsciiSettingsNeeded>(r).path, archive.string());
    // The marker gives the archive as path and names the entry separately.
    EXPECT_EQ(std::get<AsciiSettingsNeeded>(r).entry, "f00000");
    try {
        // Loading without ASCII settings must fail with a message naming the archive and the
        // quoted entry.
        loadSpectrum(SourcePair{{archive.string()}, {std::nullopt}});
        ADD_FAILURE() << "no exception";
    } catch (const LoadException& e) {
        // The extraction folder is a temporary path, so it must not show up in any message.
        mentionsArchiveNotTemp(e.what(), "'f00000'");
    }
    // a loader's error inside the archive
    makeZip(archive, {{"bad.json", "{"}});
    try {
        autoLoad({archive.string()});
        ADD_FAILURE() << "no exception";
    } catch (const LoadException& e) {
        mentionsArchiveNotTemp(e.what(), "bad.json");
    }
    EXPECT_EQ(entryCount(redirect.tmp.path), 0u);
}

TEST(SpecIO, UnsafeZipEntriesAreRefused) {
    ScratchDir dir;
    TmpRedirect redirect;
    const fs::path archive = dir / "evil.zip";
    // Every case has an entry that would be written outside the extraction folder, or an entry "a"
    // that is both a file and the parent of "a/b".
    const std::vector<std::pair<const char*, std::vector<std::pair<std::string, std::string>>>> cases = {
        {"parent", {{"ok.txt", "1"}, {"../x", "escaped"}}},
        {"nested parent", {{"a/../../x", "escaped"}}},
        {"backslash parent", {{"a\\..\\..\\x", "escaped"}}},
        {"absolute", {{"/tmp/x", "escaped"}}},
        {"drive letter", {{"C:/x", "escaped"}}},
        {"duplicate", {{"a", "1"}, {"a/b", "2"}}},
    };
    // After each refusal nothing may be left in the temporary folder, no "x" beside the archive,
    // and only the archive itself in dir.
    for (const auto& [what, entries] : cases) {
        makeZip(archive, entries);
        EXPECT_THROW(autoLoad({archive.string()}), LoadException) << what;
        EXPECT_EQ(entryCount(redirect.tmp.path), 0u) << what;
        EXPECT_FALSE(fs::exists(dir / "x")) << what;
        EXPECT_EQ(entryCount(dir.path), 1u) << what;
    }
    // A symbolic link entry is refused as well.
    makeZip(archive, {{"link", "/etc/passwd"}}, "link");
    EXPECT_THROW(autoLoad({archive.string()}), LoadException);

    // limits are counted on the bytes read
    makeZip(archive, {{"a.json", std::string(5000, ' ')}, {"b.json", std::string(5000, ' ')}});
    ScratchDir out;
    EXPECT_THROW(extractZip(archive.string(), (out / "1").string(), ZipLimits{10, 4000, 1 << 20}), LoadException);
    EXPECT_THROW(extractZip(archive.string(), (out / "2").string(), ZipLimits{10, 1 << 20, 8000}), LoadException);
    EXPECT_THROW(extractZip(archive.string(), (out / "3").string(), ZipLimits{1, 1 << 20, 1 << 20}), LoadException);
    // Only this target folder is made beforehand; with the default limits both entries come out
    // whole.
    fs::create_directories(out / "4");
    EXPECT_NO_THROW(extractZip(archive.string(), (out / "4").string()));
    EXPECT_EQ(slurp(out / "4" / "b.json").size(), 5000u);
}

TEST(SpecIO, EncryptedZipEntriesAreRefused) {
    ScratchDir dir;
    const fs::path archive = dir / "secret.zip";
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    static const char data[] = "{}";
    // freep is 0 because the buffer is static and libzip must not free it.
    const zip_int64_t idx = zip_file_add(z, "a.json", zip_source_buffer(z, data, 2, 0), 0);
    if (zip_file_set_encryption(z, static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, "pw") != 0) {
        // zip_discard drops the archive without writing it before the test is skipped.
        zip_discard(z);
        GTEST_SKIP() << "libzip was built without encryption";
    }
    ASSERT_EQ(zip_close(z), 0);
    fs::create_directories(dir / "out");
    try {
        extractZip(archive.string(), (dir / "out").string());
        ADD_FAILURE();
    } catch (const LoadException& e) {
        // The refusal must name encryption as the cause.
        EXPECT_NE(std::string(e.what()).find("Encrypted"), std::string::npos);
    }
}

TEST(SpecIO, Scrubber) {
    // The explicit length keeps the embedded NUL in the string; everything from the NUL on is
    // dropped and surrounding blanks are trimmed.
    EXPECT_EQ(scrubber(std::string("  name \0garbage", 15)), "name");
    EXPECT_EQ(scrubber("\t x \n"), "x");
    EXPECT_EQ(scrubber(""), "");
}
