// The blur family through the command-line host on a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;

namespace {

double meanGreen(const ImageDataRGBf& img) {
    double sum = 0;
    for (unsigned long long i = 0; i < img.area(); ++i) sum += img.data()[i].g;
    return sum / static_cast<double>(img.area());
}

// The mean step between horizontal neighbours: how much fine detail is left.
double detail(const ImageDataRGBf& img) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 1; x < img.width(); ++x) sum += std::fabs(img.at(x, y).g - img.at(x - 1, y).g);
    return sum / (static_cast<double>(img.width() - 1) * img.height());
}

// The mean difference of b's columns [x0, x0 + w) against a's columns [x1, x1 + w).
double columnsDifference(const ImageDataRGBf& a, int x1, const ImageDataRGBf& b, int x0, int w) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < w; ++x) sum += std::fabs(b.at(x0 + x, y).g - a.at(x1 + x, y).g);
    return sum / (static_cast<double>(w) * a.height());
}

}  // namespace

TEST(CliBlurEffectsTest, TheFourRegisteredBlursOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    // A reduced copy of the photo keeps the runs short.
    test::CliEffectRunner cli(photo.string(), 768);
    const auto in = cli.input();
    ASSERT_TRUE(in);
    const double inDetail = detail(*in), inMean = meanGreen(*in);

    if (const auto pass = cli.run("VUSKHighPassFilterEffect:Radius=20")) {
        // Detail on mid grey.
        EXPECT_NEAR(meanGreen(*pass), 0.5, 0.03);
        EXPECT_GT(detail(*pass), 0.5 * inDetail);
    }
    if (const auto box = cli.run("VUSKSimpleBlurEffect:radius=25")) {
        EXPECT_LT(detail(*box), 0.3 * inDetail);
        EXPECT_NEAR(meanGreen(*box), inMean, 0.01);
    }
    if (const auto smart = cli.run("VUSKSmartBlurEffect:Amount=100,Smooth=200,Boost=100")) {
        EXPECT_LT(detail(*smart), 0.8 * inDetail);
        EXPECT_NEAR(meanGreen(*smart), inMean, 0.01);
    }
    if (const auto stamp = cli.run("VUSKCloneAndStampEffect:cpx=25,cpy=50,spx=75,spy=50")) {
        // The right half repeats the left half; the left half shows itself.
        const int half = in->width() / 2;
        EXPECT_LT(columnsDifference(*in, 8, *stamp, half + 8, half - 16), 0.02);
        EXPECT_LT(columnsDifference(*in, 8, *stamp, 8, half - 16), 0.02);
        EXPECT_GT(columnsDifference(*in, half + 8, *stamp, half + 8, half - 16), 0.05);
    }
}
