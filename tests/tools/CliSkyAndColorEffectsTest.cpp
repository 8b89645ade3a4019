// The sky enhancer, the white balance and the automatic colour temperature
// through the command-line host on a real photo. No sky detection is built
// in, so the sky enhancer passes its input through.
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

TEST(CliSkyAndColorEffectsTest, RegisteredEffectsOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    // The renders share the photo and the settings folder and differ in their effect arguments, so
    // the picture written with no effects is the baseline: it passes through the same reading and
    // writing as the other two.
    const auto render = [&](const std::string& name, const std::string& effects) {
        const std::string out = (dir / name).string();
        const RunResult r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " +
                                   quoted(photo.string()) + " " + quoted(out) + " " + effects);
        // A fatal assertion needs a function returning void, and this lambda returns an image. A
        // failed run is recorded here, and the check for three readable images below ends the
        // test.
        EXPECT_EQ(r.exitCode, 0) << effects << "\n" << r.output;
        return test::readImageFile(out);
    };
    const auto plain = render("plain.png", "");
    const auto sky = render("sky.png", "--effect VUSKSkyEnhancerEffect:Amount=100");
    const auto chain = render("chain.png",
                              "--effect VUSKWhiteBalanceEffect:Temperature=40 --effect VUSKAutoCTEffect:Opacity=80"
                              " --effect VUSKSkyEnhancerEffect:Amount=100");
    ASSERT_TRUE(plain && sky && chain);
    // One index walks all three pixel buffers below, so their sizes must agree first.
    ASSERT_EQ(sky->size(), plain->size());
    ASSERT_EQ(chain->size(), plain->size());
    double skyDiff = 0, chainDiff = 0;
    for (unsigned long long i = 0; i < plain->area(); ++i) {
        skyDiff += std::fabs(sky->data()[i].b - plain->data()[i].b);
        chainDiff +=
            std::fabs(chain->data()[i].r - plain->data()[i].r) + std::fabs(chain->data()[i].b - plain->data()[i].b);
        ASSERT_TRUE(std::isfinite(chain->data()[i].g)) << i;
    }
    // Absolute differences cannot cancel out, so a sum of exactly zero means the blue channel
    // agrees in every pixel.
    EXPECT_EQ(skyDiff, 0.0);
    // The red and blue differences are added per pixel and then averaged: 0.003 in each gives
    // 0.006, which passes.
    EXPECT_GT(chainDiff / static_cast<double>(plain->area()), 0.005);
}
