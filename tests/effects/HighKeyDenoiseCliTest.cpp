// The high key and the two edge-aware denoisers chained through the
// command-line host on a portrait.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/ImageMeans.h"
#include "common/TestUtil.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::meanLuma;
using test::quoted;
using test::runCli;

TEST(HighKeyDenoiseCli, ChainedOnAPortraitBrightensIt) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/immich_curie_portrait.jpg");
    test::TempDir dir;
    // A reduced copy keeps the run quick.
    const std::string photo = (dir / "photo.tif").string();
    ASSERT_TRUE(test::writeReducedCopy(photoPath.string(), photo, 400));
    // Read back from the reduced file, so the baseline holds the very pixels the host is given,
    // with the loss from reducing already in it.
    const auto input = test::readImageFile(photo);
    ASSERT_TRUE(input);

    const std::string out = (dir / "out.tif").string();
    const auto r =
        runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo) + " " + quoted(out) +
               " --effect VUSKHighKeyEffect:Amount=60" + " --effect VUSKDenoiseDetailsEffect:Amount=-50" +
               " --effect VUSKDenoiseStructureEffect:Amount=70");
    // Stops here on a failed run, with the host's own output as the message, since the checks
    // below need the written file.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto result = test::readImageFile(out);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), input->size());
    // Checked pixel by pixel because one infinite value could lift the mean luma and pass the
    // brightness test below; the index names the first bad pixel.
    for (unsigned long long i = 0; i < result->area(); ++i) {
        const auto p = result->data()[i];
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b)) << i;
    }
    // The margin keeps rounding from passing as brightening: an input mean of 0.40 needs a result
    // above 0.42.
    EXPECT_GT(meanLuma(*result), meanLuma(*input) + 0.02);
}

}  // namespace
}  // namespace vusk
