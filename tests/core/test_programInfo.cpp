// Where the programs look for their resources and documents, in a build tree
// and in an installed tree.
#include "core/programInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include <stdlib.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

// A scratch directory for one case: mkdtemp creates it under the system temp directory, and the
// destructor deletes it with everything inside. file() creates any missing parent folders and then
// writes a one-byte file, since only the file's existence matters.
struct Tree {
    fs::path root;
    Tree() {
        std::string t = (fs::temp_directory_path() / "tarvik-paths-XXXXXX").string();
        root = mkdtemp(t.data());
    }
    ~Tree() { fs::remove_all(root); }
    void file(const fs::path& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }
};

}  // namespace

// Each case lays out files under a fresh root and checks all three lookups from the same program
// folder; expected paths are relative to that root. In the "nothing" case there is still a
// document folder, while ok is false and the report says not found.
TEST(ProgramInfo, ResourcesBesideTheProgramOrInTheInstalledDataFolder) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* program;
        const char* resources;  // nullptr: none found
        const char* documents;
    };
    const std::vector<Case> cases = {
        {"build tree", {"build/src/app/IsotopeProperties"}, "build/src/app", "build/src/app", "build/src"},
        {"installed", {"usr/bin/tarvik", "usr/share/tarvik/IsotopeProperties"}, "usr/bin", "usr/share/tarvik",
         "usr/share/doc/tarvik"},
        // both: the program's own folder wins, as in a build tree beside an install
        {"both", {"p/bin/IsotopeProperties", "p/share/tarvik/IsotopeProperties"}, "p/bin", "p/bin", "p"},
        // icons alone are not a resource folder
        {"nothing", {"q/bin/Icons/logo.gif"}, "q/bin", nullptr, "q/share/doc/tarvik"},
    };
    for (const Case& c : cases) {
        Tree t;
        for (const char* f : c.files) t.file(f);
        const fs::path program = t.root / c.program;
        const auto found = findResourceDirectory(program);
        if (c.resources) {
            ASSERT_TRUE(found.has_value()) << c.name;
            EXPECT_EQ(*found, t.root / c.resources) << c.name;
        } else {
            EXPECT_FALSE(found.has_value()) << c.name;
        }
        EXPECT_EQ(documentDirectory(program), t.root / c.documents) << c.name;
        bool ok = false;
        const std::string report = resourceReport(program, &ok);
        EXPECT_EQ(ok, c.resources != nullptr) << c.name;
        // rfind(prefix, 0) looks only at position 0, so this checks that the report starts with
        // the resources line.
        EXPECT_EQ(report.rfind(c.resources ? "Resources: " + (t.root / c.resources).string()
                                           : std::string("Resources: not found"),
                               0),
                  0u)
            << report;
    }
}

TEST(ProgramInfo, TheRunningProgramIsFound) {
    const fs::path self = programPath();
    // The running test binary must resolve to an existing file, programDirectory must be that
    // file's folder, and the version must not be the text "0".
    EXPECT_TRUE(fs::is_regular_file(self)) << self;
    EXPECT_EQ(programDirectory(), self.parent_path());
    EXPECT_STRNE(programVersion(), "0");
}
