// Every one-dimensional Bruker FID of the corpus goes through the usual first
// processing steps without an error and gives finite data.
#include "core/spectrum.h"
#include "corpus.h"
#include "io/bruker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik;
namespace fs = std::filesystem;

TEST(BrukerProcessing, EveryOneDimensionalFidTransformsAndAutophases) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    std::vector<fs::path> fids;
    for (const auto& e : fs::recursive_directory_iterator(dir / "bruker"))
        if (e.is_regular_file() && e.path().filename() == "fid") fids.push_back(e.path().parent_path());
    std::sort(fids.begin(), fids.end());
    ASSERT_GE(fids.size(), 10u);
    for (const auto& exp : fids) {
        SCOPED_TRACE(exp.string());
        Spectrum s = loadBrukerTopspin(exp.string());
        ASSERT_EQ(s.ndim(), 1u);
        s.complexFourier(-1);
        if (s.dFilter) s.correctDFilter(-1);
        s.autoPhase(1, -1, {0});
        EXPECT_EQ(s.spec[0], 1);
        EXPECT_TRUE(s.data.data[0].allFinite());
        EXPECT_EQ(s.history.back().rfind("Autophase: phase0 = ", 0), 0u) << s.history.back();
    }
}
