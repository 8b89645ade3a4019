// The colour-table effects through the command-line host on a real photo.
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

// The mean absolute difference of one channel's spread from grey.
double meanChroma(const ImageDataRGBf& img) {
    double sum = 0;
    for (unsigned long long i = 0; i < img.area(); ++i) {
        const auto& p = img.data()[i];
        // A grey pixel adds 0, while (0.5, 0.4, 0.2) adds 0.1 + 0.2 = 0.3. Red against blue needs
        // no term of its own, as the two agree once both match green.
        sum += std::fabs(p.r - p.g) + std::fabs(p.g - p.b);
    }
    return sum / static_cast<double>(img.area());
}

}  // namespace

// Each case is one run, compared with the decoded input photo. The first chains five effects, so
// it shows that the chain as a whole changes the picture, not which effect did it.
TEST(CliColorTableTest, TheSixColourTableEffectsOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const auto input = test::readImageFile(photo.string());
    ASSERT_TRUE(input);
    struct Case {
        const char* effects;
        bool grey;
    };
    // Few runs: every start of the host costs more than the effects.
    const Case cases[] = {
        {"--effect VUSKColorBalanceEffect:SBlue=40,MRed=30,HGreen=-20"
         " --effect VUSKChannelMixerEffect:RRed=80,RGreen=20 --effect VUSKChannelsEffect:sBlue=50,hGreen=40"
         " --effect VUSKPolarizeEffect:Amount=80 --effect VUSKFoliageEnhanceEffect:Amount=70,Shift=30",
         false},
        {"--effect VUSKBWChannelsEffect:lBlue=-50", true},
    };
    for (const Case& c : cases) {
        const std::string out = (dir / "out.jpg").string();
        // The effects text stays unquoted because it may hold several options that the shell has
        // to split.
        const RunResult r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " +
                                   quoted(photo.string()) + " " + quoted(out) + " " + c.effects);
        ASSERT_EQ(r.exitCode, 0) << c.effects << "\n" << r.output;
        const auto result = test::readImageFile(out);
        ASSERT_TRUE(result) << c.effects;
        EXPECT_EQ(result->size(), input->size()) << c.effects;
        if (c.grey) {
            // The limit is slightly above zero because the result went through a lossy JPEG, whose
            // rounding can tint a grey pixel a little.
            EXPECT_LT(meanChroma(*result), 0.01) << c.effects;
        } else {
            // Red and blue differences are added, not averaged: a mean shift of 0.003 in each
            // gives 0.006 and passes the 0.005 limit. A change in green alone would not be
            // counted.
            double diff = 0;
            for (unsigned long long i = 0; i < input->area(); ++i)
                diff += std::fabs(result->data()[i].r - input->data()[i].r) +
                        std::fabs(result->data()[i].b - input->data()[i].b);
            EXPECT_GT(diff / static_cast<double>(input->area()), 0.005) << c.effects;
        }
    }
}
