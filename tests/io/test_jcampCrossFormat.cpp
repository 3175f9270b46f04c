// JCAMP-DX exports against the instrument files of the same measurements,
// read by the JEOL Delta and Magritek loaders.
#include "io/jcamp.h"
#include "io/jeol.h"
#include "io/magritek.h"
#include "corpus.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Returns the index of the largest magnitude; on a tie the first index wins, and an empty array
// gives 0.
std::size_t tallest(const NDArray& a) {
    std::size_t best = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    return best;
}

}  // namespace

// The JEOL FID is Fourier transformed and its tallest peak, converted to ppm, must match the
// tallest point of the exported spectrum.
TEST(JcampCrossFormat, RutinJeolFidAndItsMestReNovaSpectrumShareTheTallestPeak) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    struct Case {
        std::string jdf, jdx;
        double firstX, lastX, observeMHz;  // from the JCAMP header
    };
    const std::vector<Case> cases = {
        {"Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_Jeol.jdf", "Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_JDX.jdx",
         7604.450041814470751, -408.37047100600989324, 399.78219837824997285},
        {"Rutin_3080ug200uL_DMSOd6_13CNMR_400MHz_Jeol.jdf", "Rutin_3080ug200uL_DMSOd6_13CNMR_400MHz_JDX.jdx",
         22678.792958779202309, -2573.7322937460799039, 100.52530332516499811},
    };
    for (const auto& c : cases) {
        Spectrum fid = loadJEOLDelta((dir / "jeol/cheminfo_jeol-data-test" / c.jdf).string());
        // The transform is made on a local copy and needs no undo data.
        fid.setNoUndo(true);
        fid.complexFourier(0);
        const std::size_t k = tallest(fid.data.data[0]);
        // The axis value in Hz, times 1e6 over the reference frequency, gives ppm.
        const double jeolPpm = fid.xaxArray[0][k] * 1e6 / fid.refOf(0);

        const Spectrum spectrum = loadJCAMP((dir / "jcamp/cheminfo_jcamp-data-test" / c.jdx).string());
        const std::size_t n = spectrum.shape()[0];
        const std::size_t i = tallest(spectrum.data.data[0]);
        // the record runs from low to high frequency: index 0 is LASTX
        const double hz = c.lastX + static_cast<double>(i) * (c.firstX - c.lastX) / static_cast<double>(n - 1);
        // within one point of the coarser (JEOL) grid
        const double step = fid.sw[0] / static_cast<double>(fid.shape()[0]) * 1e6 / fid.refOf(0);
        EXPECT_NEAR(hz / c.observeMHz, jeolPpm, step) << c.jdf;
        EXPECT_NEAR(spectrum.freq[0], fid.freq[0], 1e-6 * fid.freq[0]) << c.jdf;
    }
}

TEST(JcampCrossFormat, SpinsolveFidAndItsJcampExportAgree) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path d = dir / "magritek_spinsolve/nmrpy_spinsolve2/1D_exp_1_20240725-103717";
    const Spectrum raw = loadMagritek(d.string());
    const Spectrum dx = loadJCAMP((d / "nmr_fid.dx").string());
    ASSERT_EQ(raw.shape(), dx.shape());
    EXPECT_NEAR(dx.sw[0], raw.sw[0], 1e-6 * raw.sw[0]);
    EXPECT_DOUBLE_EQ(dx.freq[0], raw.freq[0]);
    // float32 samples against six decimals of text
    double worst = 0.0;
    for (std::size_t k = 0; k < raw.data.data[0].size(); ++k) {
        const cplx a = raw.data.data[0][k], b = dx.data.data[0][k];
        // Each difference is measured against a scale of 1e-3 plus 1e-6 of the sample's magnitude;
        // worst below 1 means every point is within that scale.
        worst = std::max(worst, std::abs(a - b) / (1e-3 + 1e-6 * std::abs(a)));
    }
    EXPECT_LT(worst, 1.0);
}
