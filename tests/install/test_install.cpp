// The installed tree and the Debian package: everything in its place, and the
// programs there find their resources (a file the install rules forget shows
// up here, not on a user's machine).
#include "corpus.h"
#include "shellRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using Outcome = tarvik::test::ShellResult;
using tarvik::test::shellQuote;

// Runs a shell command line; standard output and error together.
Outcome sh(const std::string& cmd) { return tarvik::test::shellRun(cmd + " 2>&1"); }

// command -v exits with 0 only if the program can be found.
bool have(const std::string& program) { return sh("command -v " + shellQuote(program)).status == 0; }

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string, so later
    // searches just fail.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Scratch {
    fs::path path;
    Scratch() {
        std::string t = (fs::temp_directory_path() / "tarvik-install-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the directory; the
        // destructor removes it with everything inside.
        path = mkdtemp(t.data());
    }
    ~Scratch() { fs::remove_all(path); }
};

const std::string kId = TARVIK_APP_ID;
const std::string kVersion = TARVIK_VERSION;

// Every file a desktop needs, relative to the prefix.
std::vector<std::string> expectedFiles() {
    // Paths are relative to the install prefix; tarvik-mat73 is expected only when the build
    // defines TARVIK_HAS_MAT73.
    std::vector<std::string> files = {
        "bin/tarvik",
        "bin/tarvik-batch",
        "share/tarvik/IsotopeProperties",
        "share/tarvik/Icons/logo.gif",
        "share/tarvik/Icons/open.png",
        "share/applications/" + kId + ".desktop",
        "share/metainfo/" + kId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + kId + ".svg",
        "share/doc/tarvik/LICENSE",
        "share/doc/tarvik/README.md",
    };
#ifdef TARVIK_HAS_MAT73
    files.push_back("bin/tarvik-mat73");
#endif
    // One PNG icon for each of the 9 sizes.
    for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "512x512"})
        files.push_back(std::string("share/icons/hicolor/") + size + "/apps/" + kId + ".png");
    return files;
}

// The programs of an unpacked tree under `prefix` answer from there: version,
// resources found beside them, and a small processing run.
void expectProgramsWork(const fs::path& prefix, const fs::path& scratch) {
    for (const std::string program : {"tarvik-batch", "tarvik"}) {
        const Outcome v = sh(shellQuote((prefix / "bin" / program).string()) + " --version");
        EXPECT_EQ(v.status, 0) << v.out;
        // The output must name the resource folder under this prefix, which shows each program
        // finds resources relative to where it was installed.
        EXPECT_EQ(v.out, program + " " + kVersion + "\nResources: " + (prefix / "share/tarvik").string() + "\n");
    }
    const fs::path corpus = tarvik::test::corpusDir();
    // Without the corpus the run is skipped, which passes only when the corpus is not required.
    if (!fs::is_directory(corpus)) {
        EXPECT_FALSE(tarvik::test::corpusRequired()) << "The real-data corpus is required but missing: " << corpus;
        return;
    }
    const fs::path out = scratch / "cadmium.json";
    const Outcome r = sh(shellQuote((prefix / "bin/tarvik-batch").string()) + " run -s 'complexFourier(-1,)' " +
                     shellQuote((corpus / "bruker/scp_cadmium/100").string()) + " -o " + shellQuote(out.string()));
    EXPECT_EQ(r.status, 0) << r.out;
    // The output file is checked for the history text the transform writes.
    EXPECT_NE(slurp(out).find("Fourier transform dimension 1"), std::string::npos);
}

}  // namespace

TEST(Install, DestdirTreeHoldsEverythingAndItsProgramsFindTheirResources) {
    Scratch root;
    // DESTDIR stages the install under the scratch folder, so with prefix /usr everything lands in
    // root/usr.
    const Outcome install = sh("DESTDIR=" + shellQuote(root.path.string()) + " " + shellQuote(TARVIK_CMAKE) + " --install " +
                           shellQuote(TARVIK_BUILD_DIR) + " --prefix /usr");
    ASSERT_EQ(install.status, 0) << install.out;
    const fs::path prefix = root.path / "usr";
    for (const std::string& f : expectedFiles()) EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f;
    // nothing of the build's own in the data folder
    EXPECT_FALSE(fs::exists(prefix / "share/tarvik/Icons/generate-icons.sh"));
    expectProgramsWork(prefix, root.path);

    // a program moved away from its resources says so
    fs::create_directories(root.path / "lone");
    fs::copy_file(prefix / "bin/tarvik-batch", root.path / "lone/tarvik-batch");
    const Outcome lone = sh(shellQuote((root.path / "lone/tarvik-batch").string()) + " --version");
    // A batch program copied away from the share folder exits with 1 and says its resources were
    // not found.
    EXPECT_EQ(lone.status, 1);
    EXPECT_NE(lone.out.find("Resources: not found"), std::string::npos) << lone.out;

    // the release named to software centres is this version
    EXPECT_NE(slurp(prefix / "share/metainfo" / (kId + ".metainfo.xml")).find("<release version=\"" + kVersion + "\""),
              std::string::npos);
}

TEST(Install, DesktopEntryAndMetainfoValidate) {
    const fs::path desktop = fs::path(TARVIK_SOURCE_DIR) / "desktop";
    // The test is skipped when either validator is missing.
    if (!have("desktop-file-validate") || !have("appstreamcli"))
        GTEST_SKIP() << "desktop-file-validate and appstreamcli are needed (scripts/setup-deps installs them)";
    const Outcome entry = sh("desktop-file-validate " + shellQuote((desktop / (kId + ".desktop")).string()));
    EXPECT_EQ(entry.status, 0) << entry.out;
    EXPECT_EQ(entry.out, "");  // warnings and hints too
    const Outcome meta = sh("appstreamcli validate --no-net --pedantic " + shellQuote((desktop / (kId + ".metainfo.xml")).string()));
    EXPECT_EQ(meta.status, 0) << meta.out;
    EXPECT_NE(meta.out.find("Validation was successful."), std::string::npos) << meta.out;
}

TEST(Package, DebianPackageUnpacksIntoAWorkingTree) {
    if (!have("dpkg-deb") || !have("dpkg-shlibdeps"))
        GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps are needed";
    Scratch work;
    // CPack builds the DEB into the scratch folder using the build's own CPack config.
    const Outcome pack = sh(shellQuote(TARVIK_CPACK) + " -G DEB --config " + shellQuote(std::string(TARVIK_BUILD_DIR) + "/CPackConfig.cmake") +
                        " -B " + shellQuote(work.path.string()));
    ASSERT_EQ(pack.status, 0) << pack.out;
    fs::path deb;
    // The .deb file is found by extension; if there are several, the last one listed wins.
    for (const auto& e : fs::directory_iterator(work.path))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << pack.out;
    // rfind with position 0 returning 0 means the file name starts with "tarvik_", the version and
    // "_".
    EXPECT_EQ(deb.filename().string().rfind("tarvik_" + kVersion + "_", 0), 0u) << deb;

    // the dependencies come from the libraries the programs link
    const Outcome info = sh("dpkg-deb -I " + shellQuote(deb.string()));
    ASSERT_EQ(info.status, 0) << info.out;
    // The package info must name each of these dependencies, matched as substrings.
    for (const char* dep : {"libqt6widgets6", "libfftw3-double3", "libmatio", "libzip", "libqcustomplot", "fonts-dejavu-core"})
        EXPECT_NE(info.out.find(dep), std::string::npos) << dep << "\n" << info.out;

    const fs::path root = work.path / "root";
    // dpkg -x unpacks the package's files into root without installing it.
    const Outcome unpack = sh("dpkg -x " + shellQuote(deb.string()) + " " + shellQuote(root.string()));
    ASSERT_EQ(unpack.status, 0) << unpack.out;
    for (const std::string& f : expectedFiles()) EXPECT_TRUE(fs::is_regular_file(root / "usr" / f)) << f;
    expectProgramsWork(root / "usr", work.path);
}
