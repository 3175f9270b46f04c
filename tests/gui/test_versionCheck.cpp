/*
 * Checks the library version rule and the messages built from it. libVersionChecker compares
 * dotted versions part by part as numbers, checkVersions turns each library below its minimum into
 * one message, and installedVersions lists what the build found, with Qt first.
 */
#include "gui/versionCheck.h"

#include <gtest/gtest.h>

using tarvik::libVersionChecker;

TEST(VersionCheck, ComparisonRule) {
    struct Case {
        const char* have;
        const char* need;
        bool ok;
    };
    // Each row is have, need and whether have is accepted; e.g. 1.12.0 against 1.11.5 passes
    // because the minor part 12 already exceeds 11, so the third part is never weighed.
    const Case cases[] = {
        {"1.11", "1.11.0", true},   // a two-part version is never refused on the third part
        {"1.10.9", "1.11.0", false},
        {"2.0", "1.11.0", true},
        {"1.11.0", "1.11.0", true},
        {"1.11.1", "1.11.2", false},
        {"1.12.0", "1.11.5", true}, // a higher minor outweighs the third part
        {"0.9", "1.0", false},
        {"6.4.2", "6.2.0", true},
        {"6.1.3", "6.2.0", false},
        {"10.0.0", "9.99.99", true}, // numeric, not text, comparison
    };
    // The streamed pair names the failing row, since every row runs inside this one test.
    for (const Case& c : cases)
        EXPECT_EQ(libVersionChecker(c.have, c.need), c.ok) << c.have << " vs " << c.need;
}

TEST(VersionCheck, MessagesOnlyForTooOldLibraries) {
    // Only the too-old rows give messages, in input order: FFTW is above its minimum and the row
    // with an empty have string gives none.
    const QStringList messages = tarvik::checkVersions({{"Qt", "6.1.3", "6.2.0"},
                                                        {"FFTW", "3.3.10", "3.3.0"},
                                                        {"Unknown", "", "1.0"},
                                                        {"QCustomPlot", "1.3", "2.0.0"}});
    EXPECT_EQ(messages, QStringList({R"("Qt" version is too low (need "6.2.0" have "6.1.3"))",
                                     R"("QCustomPlot" version is too low (need "2.0.0" have "1.3"))"}));
}

TEST(VersionCheck, InstalledLibrariesPass) {
    const auto libs = tarvik::installedVersions();
    ASSERT_FALSE(libs.isEmpty());
    EXPECT_EQ(libs.first().name, QStringLiteral("Qt"));
    for (const auto& lib : libs)
        EXPECT_FALSE(lib.have.isEmpty()) << lib.name.toStdString();
    // What the build itself found must meet every minimum, so no message at all.
    EXPECT_TRUE(tarvik::checkVersions(libs).isEmpty());
}
