// The denoise effects through the command-line host, on a phone photo with
// its own noise.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "common/TestUtil.h"
#include "effects/denoise/DenoiseTestSupport.h"
#include "filters/PixelLoops.h"
#include "io/Image.h"
#include "io/ImageMagickStart.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;

// Gives null when the file cannot be opened, so callers must test the pointer before they use the
// pixels.
std::shared_ptr<_ImageData<PixelRGB<float>>> openPixels(const std::string& path) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

double meanAbsLaplacian(const _ImageData<PixelRGB<float>>& img) {
    double sum = 0;
    for (int y = 1; y + 1 < img.height(); ++y)
        for (int x = 1; x + 1 < img.width(); ++x) {
            const float c = luma(img.at(x, y));
            sum += std::fabs(luma(img.at(x - 1, y)) + luma(img.at(x + 1, y)) + luma(img.at(x, y - 1)) +
                             luma(img.at(x, y + 1)) - 4.0f * c);
        }
    return sum / (double(img.width() - 2) * double(img.height() - 2));
}

double meanLuma(const _ImageData<PixelRGB<float>>& img) {
    double sum = 0;
    for (std::size_t i = 0; i < img.area(); ++i) sum += luma(img.data()[i]);
    return sum / static_cast<double>(img.area());
}

// The photo reduced to that width, developed once plainly and once with the
// effects; both results read back.
struct PlainAndDenoised {
    std::shared_ptr<_ImageData<PixelRGB<float>>> plain, denoised;
};
// Both results pass through the same host, input file and output format, so a difference between
// them comes from the effects and not from decoding or saving.
PlainAndDenoised runOnPhoto(const std::filesystem::path& photoPath, int width, const std::string& effects) {
    test::TempDir dir;
    const std::string photo = (dir / "photo.tif").string();
    initImageMagick();
    Magick::Image reduced;
    reduced.read(photoPath.string());
    // A height of 0 leaves the height out of the geometry, so the resize keeps the proportions of
    // the photo.
    reduced.resize(Magick::Geometry(static_cast<size_t>(width), 0));
    reduced.write(photo);
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plainPath = (dir / "plain.tif").string(), outPath = (dir / "out.tif").string();
    auto r = runCli(folders + quoted(photo) + " " + quoted(plainPath));
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has to return one. After a failed run the test goes on to the null check in the caller.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = runCli(folders + effects + " " + quoted(photo) + " " + quoted(outPath));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return {openPixels(plainPath), openPixels(outPath)};
}

TEST(DenoiseCli, LaplacianThenFineDenoiseSmoothsAPhoneShot) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/oiio_tahoe-gps.jpg");
    const auto [plain, out] =
        runOnPhoto(photoPath, 800,
                   "--effect VUSKDenoiseLaplacianEffect:Luminosity=60,Color=40 --effect VUSKDenoiseEffect:Fine=40");
    ASSERT_TRUE(plain && out);
    ASSERT_EQ(out->size(), plain->size());
    // Keeps the smoothness check below meaningful: a black or much darker picture would also have
    // a smaller Laplacian, but it fails this limit of one percent.
    EXPECT_NEAR(meanLuma(*out), meanLuma(*plain), 0.01 * meanLuma(*plain));
    EXPECT_LT(meanAbsLaplacian(*out), meanAbsLaplacian(*plain));
}

TEST(DenoiseCli, NonLocalBayesPyramidDenoiseSmoothsAPhoneShot) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/oiio_tahoe-gps.jpg");
    const auto [plain, out] = runOnPhoto(photoPath, 480, "--effect VUSKDenoiseLaplacianNLBEffect:Denoise=20,Amount=30");
    ASSERT_TRUE(plain && out);
    ASSERT_EQ(out->size(), plain->size());
    EXPECT_LT(meanAbsLaplacian(*out), meanAbsLaplacian(*plain));
}

TEST(DenoiseCli, OutOfRangeValuesAreRefused) {
    test::TempDir dir;
    const std::string photo = (dir / "in.png").string();
    initImageMagick();
    // A plain valid picture, so that the slider value is what the host has to object to.
    Magick::Image(Magick::Geometry(16, 16), Magick::Color("gray50")).write(photo);
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    for (const char* effect : {"VUSKDenoiseLaplacianEffect:Boost=101", "VUSKDenoiseEffect:Fine=-1",
                               "VUSKDenoiseCoarseEffect:Coarse=150", "VUSKDenoiseLaplacianNLBEffect:Denoise=101"}) {
        SCOPED_TRACE(effect);
        const auto r = runCli(folders + "--effect " + quoted(effect) + " " + quoted(photo) + " " +
                              quoted((dir / "out.png").string()));
        EXPECT_EQ(r.exitCode, 2) << r.output;
        // One line break means the refusal is a single line of output, even with --quiet.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

}  // namespace
}  // namespace vusk
