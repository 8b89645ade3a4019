#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "raw/RawImageData.h"

namespace vusk {
namespace {

// The shared sky-over-snow photo as white-balanced camera RGB, its brightest
// green pushed 30 % past the white level; grey: its luminance in all three.
std::shared_ptr<ImageDataRGBf> overexposedPhoto(const std::filesystem::path& path, bool grey = false) {
    auto pic = test::linearPhoto(path.string(), 640);
    if (!pic) return pic;
    if (grey)
        for (int y = 0; y < pic->height(); ++y)
            for (int x = 0; x < pic->width(); ++x) {
                PixelRGB<float>& p = pic->row(y)[x];
                const float v = 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b;
                p = {v, v, v};
            }
    float maxG = 0.0f;
    for (int y = 0; y < pic->height(); ++y)
        for (int x = 0; x < pic->width(); ++x) maxG = std::max(maxG, pic->row(y)[x].g);
    const float s = 1.3f / maxG;
    for (int y = 0; y < pic->height(); ++y)
        for (int x = 0; x < pic->width(); ++x) {
            PixelRGB<float>& p = pic->row(y)[x];
            p = {p.r * s, p.g * s, p.b * s};
        }
    return pic;
}

// The sensor's response to white: with red and blue at half and 0.6 of green
// only green clips; with all three at 1 every channel does.
struct Neutral {
    float r, g, b;
};
constexpr Neutral kGreenStrongest{0.5f, 1.0f, 0.6f};
constexpr Neutral kEven{1.0f, 1.0f, 1.0f};

std::unique_ptr<RawImageDataCFABayer> bayerDataOf(const ImageDataRGBf& picture, Neutral neutral,
                                                  std::shared_ptr<ImageProcessingStatus> status) {
    test::DngOptions options;  // RGGB, white 65535
    options.asShotNeutral = std::array<double, 3>{neutral.r, neutral.g, neutral.b};
    const auto mosaic = test::mosaicOf(picture, options);
    auto data = std::make_unique<RawImageDataCFABayer>(picture.width(), picture.height(), _Rect<int>(), 0, 0,
                                                       std::move(status));
    std::copy(mosaic.begin(), mosaic.end(), data->pixels.get());
    return data;
}

// The full road with the as-shot multipliers, the result white-balanced again
// for comparison with the picture.
ImageDataRGBf developFull(RawImageDataCFABayer& data, Neutral neutral) {
    ImageDataRGBf out(_Size<int>{data.width, data.height}, TOLVA_RGB);
    data.getPixelsFromArea({0, 0, data.width, data.height}, &out, 1.0f / neutral.r, 1.0f / neutral.g, 1.0f / neutral.b,
                           false, 0.0f, nullptr, nullptr, nullptr, nullptr);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            PixelRGB<float>& p = out.row(y)[x];
            p = {p.r / neutral.r, p.g / neutral.g, p.b / neutral.b};
        }
    return out;
}

struct GreenError {
    double mean = 0.0;     // mean |green - true green|
    double magenta = 0.0;  // mean shortfall of green against red and blue, beyond the truth's
    int pixels = 0;
};

// Over the pixels whose true green is past the white level, off the border.
GreenError greenErrorInClipped(const ImageDataRGBf& out, const ImageDataRGBf& truth) {
    GreenError e;
    for (int y = 2; y < truth.height() - 2; ++y)
        for (int x = 2; x < truth.width() - 2; ++x) {
            const PixelRGB<float>& t = truth.row(y)[x];
            if (t.g <= 1.0f) continue;
            const PixelRGB<float>& o = out.row(y)[x];
            e.mean += std::fabs(o.g - t.g);
            e.magenta += (t.g - 0.5 * (t.r + t.b)) - (o.g - 0.5 * (o.r + o.b));
            ++e.pixels;
        }
    if (e.pixels > 0) {
        e.mean /= e.pixels;
        e.magenta /= e.pixels;
    }
    return e;
}

struct SkyRebuild {
    GreenError before, after;     // without and with the mask
    float clipLevelGreen = 0.0f;  // left by the full road with the mask
};

// The photo with only green clipped through the full road, before and after
// its mask is built.
SkyRebuild rebuildSky(const std::filesystem::path& photo, bool grey) {
    const auto truth = overexposedPhoto(photo, grey);
    if (!truth) return {};
    auto data = bayerDataOf(*truth, kGreenStrongest, nullptr);
    SkyRebuild r;
    r.before = greenErrorInClipped(developFull(*data, kGreenStrongest), *truth);
    data->buildClippedMask(0.95f);
    r.after = greenErrorInClipped(developFull(*data, kGreenStrongest), *truth);
    r.clipLevelGreen = data->clipLevels[1];
    return r;
}

TEST(ClippedHighlights, GreenClippedSkyIsRebuiltWithoutMagenta) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const auto [before, after, clipLevelGreen] = rebuildSky(photo, false);
    // Clipping alone leaves green short of the truth and the sky magenta.
    ASSERT_GT(before.pixels, 1000);
    EXPECT_GT(before.mean, 0.09);
    EXPECT_GT(before.magenta, 0.08);
    // The rebuild carries the difference 2 G - (R + B) of the unclipped
    // surroundings inwards. The photo's sky is saturated in blue: from its
    // edge (green about 0.87) to its clipped inside (about 1.10) red plus
    // blue rises by only about as much as green, half as fast as 2 G, so the
    // carried difference puts green near 0.99, below the clipped value it
    // may not undercut. Green moves toward the truth only a little there.
    EXPECT_LT(after.mean, before.mean - 0.005);
    EXPECT_LT(after.magenta, before.magenta - 0.005);
    // The full road leaves the mean of the fully clipped sites.
    EXPECT_GT(clipLevelGreen, 0.9f);
}

TEST(ClippedHighlights, GreySkyIsRebuiltNearItsTruth) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    // Where red plus blue follows green, as in a grey sky, the carried
    // difference holds inside too and green comes back near the truth.
    const SkyRebuild sky = rebuildSky(photo, true);
    ASSERT_GT(sky.before.pixels, 1000);
    EXPECT_GT(sky.before.mean, 0.09);
    EXPECT_LT(sky.after.mean, 0.05);
    EXPECT_LT(std::fabs(sky.after.magenta), 0.02);
}

TEST(ClippedHighlights, UnclippedDataIsDevelopedUnchanged) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    auto pic = test::linearPhoto(photo.string(), 320);
    ASSERT_TRUE(pic);
    for (int y = 0; y < pic->height(); ++y)
        for (int x = 0; x < pic->width(); ++x) {
            PixelRGB<float>& p = pic->row(y)[x];
            p = {p.r * 0.5f, p.g * 0.5f, p.b * 0.5f};
        }
    auto data = bayerDataOf(*pic, kEven, nullptr);
    const ImageDataRGBf plain = developFull(*data, kEven);
    data->buildClippedMask(2.0f);  // levels above every sample: nothing marked
    ASSERT_TRUE(data->clippedMask);
    EXPECT_TRUE(std::all_of(data->clippedMask.get(), data->clippedMask.get() + data->width * data->height,
                            [](std::uint8_t v) { return v == 0; }));
    const ImageDataRGBf masked = developFull(*data, kEven);
    for (int y = 0; y < pic->height(); ++y)
        ASSERT_EQ(std::memcmp(plain.row(y), masked.row(y), sizeof(PixelRGB<float>) * pic->width()), 0) << "row " << y;
}

TEST(ClippedHighlights, AllChannelsClippedStaysFreeOfMagenta) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const auto truth = overexposedPhoto(photo);
    ASSERT_TRUE(truth);
    auto data = bayerDataOf(*truth, kEven, nullptr);
    data->buildClippedMask(0.95f);
    const ImageDataRGBf out = developFull(*data, kEven);
    int blown = 0, magenta = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            if ((data->clippedMask[static_cast<std::size_t>(y) * data->width + x] & 15) != 15) continue;
            const PixelRGB<float>& o = out.row(y)[x];
            ++blown;
            magenta += o.g < 0.95f * std::min(o.r, o.b);
        }
    ASSERT_GT(blown, 100);
    EXPECT_LT(magenta, blown / 50) << magenta << " of " << blown;
}

TEST(ClippedHighlights, CancelFlagThrowsBeforeAnyGreenIsWritten) {
    const int w = 64, h = 48;
    ImageDataRGBf pic(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pic.row(y)[x] = {0.6f, (x > 20 && x < 40) ? 1.2f : 0.8f, 0.5f};
    auto flag = std::make_shared<bool>(false);
    auto data = bayerDataOf(pic, kEven, std::make_shared<ImageProcessingStatus>(flag));
    data->buildClippedMask(0.95f);
    ImageDataRGBf image(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.row(y)[x] = pic.row(y)[x];
    const auto before = image.copy();
    *flag = true;
    EXPECT_THROW(data->extractFlaggedRegions(image.data()), ImageProcessingStatus::cancelException);
    for (int y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(image.row(y), before->row(y), sizeof(PixelRGB<float>) * w), 0);
    EXPECT_THROW(data->buildClippedMask(0.95f), ImageProcessingStatus::cancelException);
}

}  // namespace
}  // namespace vusk
