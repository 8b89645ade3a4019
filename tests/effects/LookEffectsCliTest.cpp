// Look effects chained through the command-line host on a real photo: the
// lens vignette, fade and motion blur; the texture overlay, elliptical focus
// blur and vignette.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "io/ImageMagickStart.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;

// Mean green over the block [x0, x0 + n) x [y0, y0 + n).
double blockMean(const ImageDataRGBf& img, int x0, int y0, int n) {
    // The block must lie wholly inside the image, and n must be above zero because the sum is
    // divided by n * n (144 pixels for n = 12).
    double sum = 0;
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x) sum += img.at(x, y).g;
    return sum / (n * n);
}

TEST(LookEffectsCli, ChainedOnARealPhotoKeepsItsSizeAndDarkensTheCorners) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    // A reduced copy keeps the run quick.
    const std::string photo = (dir / "photo.tif").string();
    // ImageMagick has to be set up before the first Magick::Image is made.
    initImageMagick();
    Magick::Image reduced;
    reduced.read(photoPath.string());
    // A height of 0 leaves the width to decide: the picture becomes 480 columns wide and keeps its
    // proportions.
    reduced.resize(Magick::Geometry(480, 0));
    reduced.write(photo);
    const auto input = test::readImageFile(photo);
    ASSERT_TRUE(input);

    const std::string out = (dir / "out.tif").string();
    const auto r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo) + " " +
                          quoted(out) + " --effect VUSKFadeEffect:Amount=60,Fade=20,ToningRange=40" +
                          " --effect VUSKMotionBlurEffect:Amount=70,Distance=40,Angle=30" +
                          " --effect VUSKLensVignetteEffect:Amount=-60");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto result = test::readImageFile(out);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), input->size());
    // Green alone is checked, the channel blockMean reads. The loop covers the whole picture,
    // whereas the blocks below sample only its centre and corners.
    for (unsigned long long i = 0; i < result->area(); ++i) ASSERT_TRUE(std::isfinite(result->data()[i].g)) << i;

    // Against the input: the corners lose more than the centre.
    const int w = input->width(), h = input->height(), n = 12;
    // Output over input gives the share of light kept, so a corner that was already dark in the
    // photo doesn't count as darkened. A centre going from 0.50 to 0.45 keeps 0.9.
    const double centre =
        blockMean(*result, w / 2 - n / 2, h / 2 - n / 2, n) / blockMean(*input, w / 2 - n / 2, h / 2 - n / 2, n);
    // Each pair is a block's top left pixel. Starting at w - n makes the block end on the last
    // column: 468 to 479 for a width of 480.
    const std::pair<int, int> corners[] = {{0, 0}, {w - n, 0}, {0, h - n}, {w - n, h - n}};
    for (auto [x, y] : corners) {
        const double corner = blockMean(*result, x, y, n) / blockMean(*input, x, y, n);
        // With a centre share of 0.9, each corner must keep less than 0.873. EXPECT lets the loop
        // go on, so every failing corner is reported with its position.
        EXPECT_LT(corner, centre * 0.97) << x << "," << y;
    }
}

TEST(LookEffectsCli, TextureFocusBlurAndVignetteKeepTheSizeAndDarkenTheCorners) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/oiio_tahoe-gps.jpg");
    VUSK_REQUIRE_TESTDATA(texturePath, "photos/libtiffpic_pc260001.tif");
    test::TempDir dir;
    const std::string photo = (dir / "photo.tif").string();
    ASSERT_TRUE(test::writeReducedCopy(photoPath.string(), photo, 400));
    const auto input = test::readImageFile(photo);
    ASSERT_TRUE(input);

    // The chain with and without the vignette on top: the vignette's share
    // shows in their ratio.
    const std::string chain = " --effect " +
                              quoted("VUSKTextureOverlayEffect:Amount=-20,Texture=" + texturePath.string()) +
                              " --effect " + quoted("VUSKFocusBlurDevEffect:Amount=100,Blur Type=10");
    // Runs the host on the same photo with the given effects, which must begin with a space and be
    // quoted already where a name holds one, as "Blur Type" does. Returns null when the run fails.
    auto render = [&](const std::string& name, const std::string& effects) -> std::shared_ptr<ImageDataRGBf> {
        const std::string out = (dir / name).string();
        const auto r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo) + " " +
                              quoted(out) + effects);
        // ASSERT can't be used here, as it returns without a value and this lambda returns a
        // pointer; the null result carries the failure to the caller's check.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.exitCode == 0 ? test::readImageFile(out) : nullptr;
    };
    // The two commands differ only in the output name and the vignette, so the texture and blur
    // cancel out in the ratios below.
    const auto withoutVignette = render("plain.tif", chain);
    const auto result = render("out.tif", chain + " --effect VUSKVignetteEffect:Amount=-60");
    // Checks both pictures before either is dereferenced.
    ASSERT_TRUE(result && withoutVignette);
    ASSERT_EQ(result->size(), input->size());
    for (unsigned long long i = 0; i < result->area(); ++i) ASSERT_TRUE(std::isfinite(result->data()[i].g)) << i;

    const int w = input->width(), h = input->height(), n = 12;
    // Divided by the run without the vignette, not by the input as in the test above, because the
    // texture changes brightness by itself.
    const double centre = blockMean(*result, w / 2 - n / 2, h / 2 - n / 2, n) /
                          blockMean(*withoutVignette, w / 2 - n / 2, h / 2 - n / 2, n);
    const std::pair<int, int> corners[] = {{0, 0}, {w - n, 0}, {0, h - n}, {w - n, h - n}};
    for (auto [x, y] : corners) {
        const double corner = blockMean(*result, x, y, n) / blockMean(*withoutVignette, x, y, n);
        // A centre share of 0.98 requires each corner to stay below 0.931.
        EXPECT_LT(corner, centre * 0.95) << x << "," << y;
    }
}

}  // namespace
}  // namespace vusk
