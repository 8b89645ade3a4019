// The face-aware dynamic contrast through the command-line host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::runCli;
using test::RunResult;

namespace {

// Mean and standard deviation of the pixels' grey value.
std::pair<double, double> greyStatistics(const std::string& path, _Size<int>* size) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    // A real deviation is never negative, so the pair of -1 marks a file that did not open.
    if (!opened.image) return {-1.0, -1.0};
    const auto data = opened.image->copy({});
    *size = data->size();
    double sum = 0, squares = 0;
    for (unsigned long long i = 0; i < data->area(); ++i) {
        const auto& p = data->data()[i];
        // This is the plain average of the channels, without luma weights: (0.9, 0.6, 0.3) gives
        // 0.6.
        const double g = (p.r + p.g + p.b) / 3.0;
        sum += g;
        squares += g * g;
    }
    const double n = static_cast<double>(data->area());
    // The variance is the mean of the squares minus the square of the mean: greys 0.2 and 0.6 give
    // 0.2 - 0.16 = 0.04, a deviation of 0.2. Rounding can push a flat picture slightly below 0,
    // where the root would be NaN, hence the clamp.
    return {sum / n, std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)))};
}

}  // namespace

TEST(KavexCliTest, FullBoostOnAPortraitSpreadsItsTones) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/immich_curie_portrait.jpg");
    test::TempDir dir;
    const std::string out = (dir / "out.png").string();
    const RunResult r =
        runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo.string()) + " " +
               quoted(out) + " --effect VUSKKavexDynamicContrastEffect:Boost=100");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    _Size<int> inSize, outSize;
    const auto before = greyStatistics(photo.string(), &inSize);
    const auto after = greyStatistics(out, &outSize);
    EXPECT_EQ(outSize, inSize);
    // The spread has to grow by more than 5 percent, for example from 0.20 to above 0.21.
    EXPECT_GT(after.second, before.second * 1.05) << "spread " << before.second << " -> " << after.second;
    // Contrast may move the mean a little, but a picture that is simply much brighter or darker
    // fails.
    EXPECT_NEAR(after.first, before.first, 0.15);
}
