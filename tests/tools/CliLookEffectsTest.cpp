// The glow, Orton, fog and soft focus effects chained through the
// command-line host on a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::runCli;
using test::RunResult;

namespace {

// Averages over pixels and channels alike, so a single pixel of (0.2, 0.4, 0.6) gives 0.4. An
// empty image would give 0 / 0, a NaN.
double meanOf(const ImageDataRGBf& img) {
    double sum = 0;
    for (unsigned long long i = 0; i < img.area(); ++i) sum += img.data()[i].r + img.data()[i].g + img.data()[i].b;
    return sum / (3.0 * static_cast<double>(img.area()));
}

}  // namespace

TEST(CliLookEffectsTest, TheFourLooksChainedOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const auto input = test::readImageFile(photo.string());
    ASSERT_TRUE(input);
    const std::string out = (dir / "looks.tif").string();
    const RunResult r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " +
                               quoted(photo.string()) + " " + quoted(out) +
                               " --effect VUSKGlowEffect:Amount=60 --effect VUSKOrtonFilterEffect:Amount=60"
                               " --effect VUSKFogFilterEffect:Amount=60 --effect VUSKSoftFocusFilterEffect:Amount=60");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto result = test::readImageFile(out);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), input->size());
    // The bound is the result's own area, so a result of the wrong size is still read within its
    // pixels. The first NaN ends the test and its index is printed; the mean below would turn NaN
    // as well, but without telling where.
    for (unsigned long long i = 0; i < result->area(); ++i) {
        const PixelRGB<float> p = result->data()[i];
        ASSERT_FALSE(std::isnan(p.r) || std::isnan(p.g) || std::isnan(p.b)) << i;
    }
    // The margin of 0.02 is about five 8-bit levels (0.02 x 255 = 5.1), so a chain that left the
    // photo unchanged fails here.
    EXPECT_GT(meanOf(*result), meanOf(*input) + 0.02);
}
