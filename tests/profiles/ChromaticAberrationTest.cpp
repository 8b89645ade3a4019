// The aberration estimates find a radial red/blue magnification and the
// reduces remove it; tiny or edgeless images are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "color/ColorConversions.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "io/ImageMagickReader.h"
#include "profiles/ChromaticAberration.h"
#include "reader/ImageReader.h"

namespace vusk::test {
namespace {

// Soft grey squares 16 pixels across: edges everywhere, no colour, and
// smooth enough for bilinear reads to move them without loss.
std::shared_ptr<ImageDataRGBf> checkers(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, LINEAR_SRGB);
    const float k = 3.14159265f / 16.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = std::clamp(0.5f + 1.2f * std::sin(k * x) * std::sin(k * y), 0.1f, 0.9f);
            image->at(x, y) = {v, v, v};
        }
    return image;
}

// Red and blue magnified about the centre: the lens fault to find.
void addAberration(ImageDataRGBf& image, float red, float blue) {
    chromaticAberrationReduce(image.data(), image.width(), image.height(), red, 0.0f, blue);
}

std::vector<float> planar(const ImageDataRGBf& image) {
    std::vector<float> p(std::size_t(image.width()) * image.height() * 4);
    for (std::size_t i = 0; i < p.size() / 4; ++i) {
        const auto& q = image.data()[i];
        p[4 * i] = 0, p[4 * i + 1] = q.r, p[4 * i + 2] = q.g, p[4 * i + 3] = q.b;
    }
    return p;
}

std::vector<std::string> searchLines(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = out.find("search: "); at != std::string::npos; at = out.find("search: ", at + 1))
        lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

float meanSaturation(const ImageDataRGBf& image) {
    double sum = 0;
    const std::size_t n = std::size_t(image.width()) * image.height();
    for (std::size_t i = 0; i < n; ++i) {
        float s;
        const auto& p = image.data()[i];
        rgbToHsvSaturation(&s, p.r, p.g, p.b);
        sum += s;
    }
    return static_cast<float>(sum / n);
}

TEST(ChromaticAberration, PlanarSearchPassesAndWindowMoves) {
    const struct Case {
        float red;
        std::vector<std::string> lines;
    } cases[] = {
        // Nothing to find: the first pass's best lies inside both windows.
        {0.0f, {"search: -0.000500 0.000500 -0.000500 0.000500"}},
        // Far out of reach: red travels a window per pass, four passes in all.
        {0.02f,
         {"search: -0.000500 0.000500 -0.000500 0.000500", "search: -0.001500 -0.000500 -0.000500 0.000500",
          "search: -0.002500 -0.001500 -0.000500 0.000500", "search: -0.003500 -0.002500 -0.000500 0.000500"}},
    };
    for (const Case& c : cases) {
        auto image = checkers(320, 240);
        addAberration(*image, c.red, 0.0f);
        std::vector<float> pixels = planar(*image);
        float r = 1, g = 1, b = 1;
        testing::internal::CaptureStdout();
        chromaticAberrationsEstimate(pixels.data(), 320, 240, r, g, b);
        EXPECT_EQ(searchLines(testing::internal::GetCapturedStdout()), c.lines) << c.red;
        EXPECT_EQ(g, 0.0f);
    }
}

TEST(ChromaticAberration, SyntheticAberrationIsFoundAndRemoved) {
    auto image = checkers(320, 240);
    addAberration(*image, 0.0015f, -0.001f);
    const float before = meanSaturation(*image);
    float r, g, b;
    testing::internal::CaptureStdout();
    chromaticAberrationsEstimate(image->data(), 320, 240, r, g, b);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Chromatic Aberration Estimate: "), std::string::npos);
    EXPECT_NEAR(r, -0.0015f, 0.0002f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_NEAR(b, 0.001f, 0.0002f);
    chromaticAberrationReduce(image->data(), 320, 240, r, g, b);
    EXPECT_LT(meanSaturation(*image), before * 0.5f);

    // The planar form agrees, and without force never adds colour.
    auto planarImage = checkers(320, 240);
    addAberration(*planarImage, 0.0015f, -0.001f);
    std::vector<float> pixels = planar(*planarImage);
    testing::internal::CaptureStdout();
    chromaticAberrationsEstimate(pixels.data(), 320, 240, r, g, b);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(r, -0.0015f, 0.0002f);
    EXPECT_NEAR(b, 0.001f, 0.0002f);

    // The banded form gives scales; its red scan keeps blue at 1, so it is
    // shown a red aberration on its own.
    auto redOnly = checkers(320, 240);
    addAberration(*redOnly, 0.0003f, 0.0f);
    const auto bands = chromaticAberrationsEstimate(redOnly->data(), 320, 240, 1, nullptr);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_NEAR(bands[0].first, 1.0f - 0.0003f, 0.0001f);
    EXPECT_NEAR(bands[0].second, 1.0f, 0.0001f);
    EXPECT_TRUE(chromaticAberrationsEstimate(planarImage->data(), 320, 240, 0, nullptr).empty());
}

TEST(ChromaticAberration, TinyOrEdgelessImagesAreLeftAlone) {
    const struct Case { int w, h; } cases[] = {{1, 1}, {1, 9}, {9, 1}, {40, 30}};
    for (const Case& c : cases) {
        // Flat colour: no edge pixel, so no sample point.
        auto image = std::make_shared<ImageDataRGBf>(_Size<int>{c.w, c.h}, LINEAR_SRGB);
        for (int i = 0; i < c.w * c.h; ++i) image->data()[i] = {0.6f, 0.3f, 0.1f};
        float r = 1, g = 1, b = 1;
        testing::internal::CaptureStdout();
        chromaticAberrationsEstimate(image->data(), c.w, c.h, r, g, b);
        std::vector<float> pixels = planar(*image);
        const std::vector<float> before = pixels;
        float pr = 1, pg = 1, pb = 1;
        chromaticAberrationsEstimate(pixels.data(), c.w, c.h, pr, pg, pb);
        const auto bands = chromaticAberrationsEstimate(image->data(), c.w, c.h, 2, nullptr);
        testing::internal::GetCapturedStdout();
        const float offsets[] = {r, g, b, pr, pg, pb};
        for (float o : offsets) EXPECT_EQ(o, 0.0f) << c.w << "x" << c.h;
        for (const auto& band : bands) EXPECT_EQ(band, (std::pair<float, float>{1.0f, 1.0f})) << c.w << "x" << c.h;
        chromaticAberrationReduce(pixels.data(), c.w, c.h, pr, pg, pb, true);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (i % 4) {
                ASSERT_EQ(pixels[i], before[i]) << c.w << "x" << c.h;
            }
    }
}

TEST(ChromaticAberration, BandedEstimateStopsWhenCancelled) {
    auto image = checkers(64, 48);
    auto status = std::make_shared<ImageProcessingStatus>();
    status->cancelFlag = std::make_shared<bool>(true);
    EXPECT_THROW(chromaticAberrationsEstimate(image->data(), 64, 48, 1, status),
                 ImageProcessingStatus::cancelException);
}

TEST(ChromaticAberration, RealPhotosAndTheReaderStep) {
    for (const char* name : {"photos/oiio_tahoe-gps.jpg", "photos/skimage_astronaut.png"}) {
        VUSK_REQUIRE_TESTDATA(photo, name);
        const ImageResult read = ImageReader::readNonRaw(photo.string());
        ASSERT_TRUE(read.image) << name;
        auto image = read.image->copy({});
        const int w = image->width(), h = image->height();
        // The photo's lens left some aberration of its own: the added one is
        // found on top of it.
        float r0, g, b0, r, b;
        testing::internal::CaptureStdout();
        chromaticAberrationsEstimate(image->data(), w, h, r0, g, b0);
        addAberration(*image, 0.0012f, -0.0008f);
        chromaticAberrationsEstimate(image->data(), w, h, r, g, b);
        testing::internal::GetCapturedStdout();
        EXPECT_NEAR(r - r0, -0.0012f, 0.0003f) << name;
        // Blue fringes are fainter in these photos: the direction is found.
        EXPECT_GT(b - b0, 0.0f) << name;

        // The reader's step corrects while opening.
        TempDir dir;
        const std::string path = (dir / "aberrated.tif").string();
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(image, path));
        testing::internal::CaptureStdout();
        const ImageResult plain = ImageReader::instance().open(path, {}, NO_OPEN_FLAGS, nullptr);
        const ImageResult fixed = ImageReader::instance().open(path, {}, REDUCE_CHROMATIC_ABERRATION, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(plain.image && fixed.image) << name;
        EXPECT_NE(out.find("Chromatic Aberration Estimate: "), std::string::npos);
        // What is left to find in the opened image is within a step or two.
        auto fixedPixels = fixed.image->copy({});
        ASSERT_EQ(fixedPixels->size(), plain.image->copy({})->size());
        testing::internal::CaptureStdout();
        chromaticAberrationsEstimate(fixedPixels->data(), w, h, r, g, b);
        testing::internal::GetCapturedStdout();
        EXPECT_NEAR(r, 0.0f, 0.0003f) << name;
        EXPECT_NEAR(b, 0.0f, 0.0003f) << name;
    }
}

}  // namespace
}  // namespace vusk::test
