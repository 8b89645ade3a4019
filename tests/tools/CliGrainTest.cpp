// The grain effect through the command-line host on a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "tools/CliRun.h"

using namespace vusk;

// Applies the same grain setting twice to one photo and compares the results with the input and
// with each other. Grain has to leave the mean green level within 0.01 while raising the
// difference between horizontal neighbours by more than a tenth, and the two runs must agree in
// every pixel, so the noise has to be reproducible. A final run with an amount outside the range
// must end with exit code 2.
TEST(CliGrainTest, GrainKeepsTheMeanAddsFineDetailAndRepeatsExactly) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/skimage_astronaut.png");
    test::CliEffectRunner cli(photo.string(), 512);
    ASSERT_TRUE(cli.input());
    const auto& in = *cli.input();
    const auto first = cli.run("VUSKGrainNewEffect:Amount=60");
    const auto second = cli.run("VUSKGrainNewEffect:Amount=60");
    ASSERT_TRUE(first && second);
    // The mean step between horizontal neighbours: the fine detail.
    const auto stats = [](const ImageDataRGBf& img, double& mean, double& detail) {
        mean = detail = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                mean += img.at(x, y).g;
                if (x > 0) detail += std::fabs(img.at(x, y).g - img.at(x - 1, y).g);
            }
        mean /= static_cast<double>(img.area());
        // The first column has no left neighbour and adds no step, yet the sum is divided by the
        // whole area. Both images are measured this way, so their ratio is unaffected.
        detail /= static_cast<double>(img.area());
    };
    double inMean = 0, inDetail = 0, outMean = 0, outDetail = 0;
    stats(in, inMean, inDetail);
    stats(*first, outMean, outDetail);
    EXPECT_NEAR(outMean, inMean, 0.01);
    EXPECT_GT(outDetail, 1.1 * inDetail);
    ASSERT_EQ(first->area(), second->area());
    for (unsigned long long i = 0; i < first->area(); ++i) ASSERT_EQ(first->data()[i], second->data()[i]) << i;
    // Out of range is refused with one line.
    const auto refused = test::runCli("--quiet " + test::quoted(photo.string()) + " /dev/null --effect " +
                                      test::quoted("VUSKGrainNewEffect:Amount=160"));
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
}
