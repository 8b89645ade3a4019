// The HDR tone effects, smart contrast, the graduated filter and the tints
// through the command-line host on a real photo.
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

// Mean of the green channel over rows [y0, y1).
double meanGreen(const ImageDataRGBf& img, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < img.width(); ++x) sum += img.at(x, y).g;
    return sum / (static_cast<double>(y1 - y0) * img.width());
}

}  // namespace

TEST(CliToneTintEffectsTest, RegisteredEffectsOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const auto input = test::readImageFile(photo.string());
    ASSERT_TRUE(input);
    const int h = input->height();
    // One run for the chain: every start of the host costs more than the effects.
    const std::string chains[] = {
        "--effect VUSKExposureEffectHDR:Exposure=40 --effect VUSKContrastEffectHDR:Contrast=30"
        " --effect 'VUSKDynBrightnessEffectHDR:Smart Tone=50' --effect VUSKHighlightsEffectHDR:Highlights=40,Shadows=30"
        " --effect VUSKSmartContrastEffect:Midtones=60,Shadows=30"
        " --effect 'VUSKColorsTintEffect:Warm Colors=50,Cool Colors=-40' --effect VUSKBiColorEffect:Amount=70",
    };
    for (const std::string& chain : chains) {
        const std::string out = (dir / "out.jpg").string();
        const RunResult r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " +
                                   quoted(photo.string()) + " " + quoted(out) + " " + chain);
        ASSERT_EQ(r.exitCode, 0) << chain << "\n" << r.output;
        const auto result = test::readImageFile(out);
        ASSERT_TRUE(result) << chain;
        EXPECT_EQ(result->size(), input->size()) << chain;
        double diff = 0;
        for (unsigned long long i = 0; i < input->area(); ++i)
            diff += std::fabs(result->data()[i].g - input->data()[i].g) +
                    std::fabs(result->data()[i].b - input->data()[i].b);
        EXPECT_GT(diff / static_cast<double>(input->area()), 0.005) << chain;
    }

    // The graduated filter darkens the top of the picture and brightens its bottom.
    const std::string out = (dir / "graduated.jpg").string();
    const RunResult r =
        runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo.string()) + " " +
               quoted(out) + " --effect VUSKToolGraduatedNaturalDensityEffect:Top=-100,Bottom=100,Blend=0");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto graduated = test::readImageFile(out);
    ASSERT_TRUE(graduated);
    EXPECT_LT(meanGreen(*graduated, 0, h / 3), meanGreen(*input, 0, h / 3) - 0.01);
    EXPECT_GT(meanGreen(*graduated, 2 * h / 3, h), meanGreen(*input, 2 * h / 3, h) + 0.01);
}
