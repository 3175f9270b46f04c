// The same measurements in two formats of the corpus must agree: the JEOL
// Delta FIDs of the Rutin sample with their MestReNova JCAMP-DX spectra, and
// the Spinsolve data.1d with its own JCAMP-DX FID export.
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

// ppm (from the record's reference) of the largest value of the last axis.
double tallestPpm(const Spectrum& s, const NDArray& values, double offsetHz = 0.0) {
    const std::vector<double>& x = s.xaxArray.back();
    std::size_t best = 0;
    for (std::size_t k = 1; k < x.size(); ++k)
        if (values[k].real() > values[best].real()) best = k;
    return (x[best] + offsetHz) * 1e6 / s.refOf(s.ndim() - 1);
}

}  // namespace

TEST(LoaderCrossChecks, JeolRutinFidsAgreeWithTheirJcampSpectra) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    struct Case {
        const char* jdf;
        const char* jdx;
        // the JCAMP file's FIRSTX and LASTX (Hz from 0 ppm): the JCAMP loader
        // keeps no reference, so its axis is centred on the observe frequency
        double firstX, lastX;
        double tolerancePpm;  // two points of the coarser axis
    };
    const std::vector<Case> cases = {
        {"Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_Jeol.jdf", "Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_JDX.jdx",
         7604.450041814470751, -408.37047100600989324, 0.002},
        {"Rutin_3080ug200uL_DMSOd6_13CNMR_400MHz_Jeol.jdf", "Rutin_3080ug200uL_DMSOd6_13CNMR_400MHz_JDX.jdx",
         22678.792958779202309, -2573.7322937460799039, 0.02},
    };
    for (const auto& c : cases) {
        Spectrum fid = loadJEOLDelta((dir / "jeol/cheminfo_jeol-data-test" / c.jdf).string());
        const Spectrum jdx = loadJCAMP((dir / "jcamp/cheminfo_jcamp-data-test" / c.jdx).string());
        EXPECT_NEAR(fid.freq[0], jdx.freq[0], 1e-3) << c.jdf;
        fid.complexFourier(-1);
        const double jeolPpm = tallestPpm(fid, fid.data.data[0].abs());
        const double jcampPpm = tallestPpm(jdx, jdx.data.data[0], (c.firstX + c.lastX) / 2.0);
        // the tallest line is the solvent (DMSO-d6), near 2.5 ppm and 39.5 ppm
        EXPECT_NEAR(jeolPpm, jcampPpm, c.tolerancePpm) << c.jdf;
    }
}

TEST(LoaderCrossChecks, SpinsolveDataAgreesWithItsJcampFid) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path exp = dir / "magritek_spinsolve/nmrpy_spinsolve2/1D_exp_1_20240725-103717";
    const Spectrum data = loadMagritek(exp.string());
    const Spectrum dx = loadJCAMP((exp / "nmr_fid.dx").string());
    ASSERT_EQ(data.shape(), dx.shape());
    EXPECT_EQ(dx.spec, data.spec);
    EXPECT_NEAR(dx.sw[0], data.sw[0], data.sw[0] * 1e-6);
    EXPECT_NEAR(dx.freq[0], data.freq[0], 1e-3);
    // the export writes six decimals of the float32 values (up to ~4000)
    double worst = 0.0;
    for (std::size_t k = 0; k < data.data.data[0].size(); ++k)
        worst = std::max(worst, std::abs(dx.data.data[0][k] - data.data.data[0][k]));
    EXPECT_LT(worst, 1e-3);
}
