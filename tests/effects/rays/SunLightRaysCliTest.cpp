// The sun light rays through the command-line host on a photo with a big sky.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/TestUtil.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;

// Mean green gain over the block [x0, x0 + n) x [y0, y0 + n).
double blockGain(const ImageDataRGBf& out, const ImageDataRGBf& in, int x0, int y0, int n) {
    // Differences are signed, so darkened pixels count against brightened ones. The caller has to
    // keep the block inside both images.
    double sum = 0;
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x) sum += out.at(x, y).g - in.at(x, y).g;
    return sum / (n * n);
}

TEST(SunLightRaysCli, TheSunBrightensItsNeighbourhoodTheSameOnEveryRun) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string photo = (dir / "photo.tif").string();
    ASSERT_TRUE(test::writeReducedCopy(photoPath.string(), photo, 400));
    const auto input = test::readImageFile(photo);
    ASSERT_TRUE(input);
    // Renders the photo once and returns null when the program fails, so the results have to be
    // checked before they are read. Both renders use the same settings folder inside the temporary
    // directory.
    auto render = [&](const std::string& name) -> std::shared_ptr<ImageDataRGBf> {
        const std::string out = (dir / name).string();
        const auto r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + quoted(photo) + " " +
                              quoted(out) + " --effect VUSKSunLightRaysEffect:X=70,Y=10");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.exitCode == 0 ? test::readImageFile(out) : nullptr;
    };
    const auto first = render("first.tif");
    const auto second = render("second.tif");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), input->size());
    EXPECT_EQ(std::memcmp(first->data(), second->data(), first->area() * sizeof(PixelRGB<float>)), 0);

    const int w = input->width(), h = input->height(), n = 16;
    // The sliders are percentages of the last column and row: a 400 x 300 picture would put the
    // sun at (279, 29).
    const int sunX = static_cast<int>(0.7 * (w - 1)), sunY = static_cast<int>(0.1 * (h - 1));
    // The block is centred on the sun. On a low picture it would start above row 0, for example at
    // 5 - 8 = -3, so its top is held at 0.
    const double nearSun = blockGain(*first, *input, sunX - n / 2, std::max(sunY - n / 2, 0), n);
    const double farCorner = blockGain(*first, *input, 0, h - n, n);
    // The bottom left corner lies away from a sun at the top right, so a picture brightened evenly
    // would fail here.
    EXPECT_GT(nearSun, farCorner + 0.05);
}

}  // namespace
}  // namespace vusk
