// The focus, gradient and zoom blurs chained through the command-line host,
// on a real photo.
#include <Magick++.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "io/ImageMagickStart.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;
using Pixels = _ImageData<PixelRGB<float>>;

// Gives null when the file cannot be opened, so callers check the pointer before use.
std::shared_ptr<Pixels> openPixels(const std::string& path) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

// Mean horizontal step of green over a square of side n at (x0, y0).
double detail(const Pixels& p, int x0, int y0, int n) {
    // Each of the n rows has n - 1 steps, 32 * 31 = 992 for the squares used here, hence the
    // divisor. The square must lie inside the picture and n must be at least 2.
    double sum = 0;
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n - 1; ++x) sum += std::fabs(p.at(x + 1, y).g - p.at(x, y).g);
    return sum / (n * (n - 1));
}

TEST(VariableBlursCli, ChainedBlursKeepTheFocusCentreSharperThanTheCorners) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string photo = (dir / "photo.tif").string();
    initImageMagick();
    Magick::Image reduced;
    reduced.read(photoPath.string());
    // A height of 0 leaves that side open, so the photo becomes 640 wide and keeps its
    // proportions.
    reduced.resize(Magick::Geometry(640, 0));
    reduced.write(photo);
    // The settings folder lies in the temporary directory, so the runs neither read nor change the
    // user's own settings.
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plainPath = (dir / "plain.tif").string(), outPath = (dir / "out.tif").string();
    // The reference goes through the same host without effects, so that loading and saving affect
    // both pictures alike.
    auto r = runCli(folders + quoted(photo) + " " + quoted(plainPath));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runCli(folders + quoted(photo) + " " + quoted(outPath) + " --effect VUSKFocusBlurFastEffect:Amount=50" +
               " --effect " + quoted("VUSKGradientBlurEffect:Amount=50,Angle=30") +
               " --effect VUSKZoomBlurEffect:Amount=30");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto plain = openPixels(plainPath), out = openPixels(outPath);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->size(), plain->size());
    for (std::size_t i = 0; i < out->area(); ++i) ASSERT_TRUE(std::isfinite(out->data()[i].r)) << i;
    const int W = out->width(), H = out->height(), n = 32;
    // Detail is taken relative to the plain picture, because a corner of smooth sky has little of
    // it even before blurring. A completely flat square would divide by zero.
    const double centre =
        detail(*out, W / 2 - n / 2, H / 2 - n / 2, n) / detail(*plain, W / 2 - n / 2, H / 2 - n / 2, n);
    const int corners[][2] = {{0, 0}, {W - n, 0}, {0, H - n}, {W - n, H - n}};
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1]);
        EXPECT_GT(centre, detail(*out, c[0], c[1], n) / detail(*plain, c[0], c[1], n));
    }
}

}  // namespace
}  // namespace vusk
