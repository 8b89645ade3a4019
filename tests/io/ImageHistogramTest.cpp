/*
 * Checks the binning of float pixels into 256 bins for red, green, blue and luminance, and the
 * drawing of those bins as bars. A test first calls calculateHistogram and then reads count or
 * asks getImageHistogram for a picture. That picture comes in two forms: 8-bit data in a given
 * palette, or an Image in built-in colours. Requests without enough data or without a size give
 * null.
 */
#include <gtest/gtest.h>

#include <limits>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "io/ImageHistogram.h"

using namespace vusk;

namespace {

// Makes a picture one row high. Pixels beyond the listed ones keep the initial 0 and count as
// black.
std::shared_ptr<const ImageDataRGBf> imageOf(std::initializer_list<PixelRGB<float>> pixels, int extraGrey = 0) {
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{static_cast<int>(pixels.size()) + extraGrey, 1},
                                               PixelRGB<float>(0.0f), SRGB);
    int x = 0;
    for (const auto& p : pixels) img->at(x++, 0) = p;
    return img;
}

// The colours differ from one another, so a compared pixel tells which of them was drawn.
std::shared_ptr<HistogramColors> palette() {
    auto c = std::make_shared<HistogramColors>();
    c->red = {200, 0, 0};
    c->green = {0, 255, 0};
    c->blue = {0, 0, 200};
    c->luminance = {128, 128, 128};
    c->background = {10, 20, 30};
    c->single = {90, 90, 90};
    return c;
}

}  // namespace

TEST(ImageHistogramTest, BinsOfTheEdgeValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ImageHistogram h;
    h.calculateHistogram(
        imageOf({{1.0f, 1.0f, 1.0f}, {0.999f, 0.0f, 0.0f}, {-0.2f, nan, 2.0f}, PixelRGB<float>(0.5f)}));
    for (int c : {0, 1, 3}) EXPECT_EQ(h.count(255, c), 1u) << "channel " << c;  // only the white pixel
    EXPECT_EQ(h.count(254, 0), 1u);
    EXPECT_EQ(h.count(0, 0), 1u);    // -0.2
    EXPECT_EQ(h.count(0, 1), 2u);    // NaN and the 0 green of (0.999, 0, 0)
    EXPECT_EQ(h.count(255, 2), 2u);  // 1.0 and 2.0
    // A grey pixel has the same luminance as its channels, so all four histograms count it in the
    // same bin.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(h.count(127, c), 1u) << "channel " << c;
}

TEST(ImageHistogramTest, RefusedInputsAndSizes) {
    ImageHistogram h;
    std::shared_ptr<ImageDataRGB8> none;
    std::string err = test::captureStderr([&] {
        none = h.getImageHistogram(HISTOGRAM_RED, {10, 10}, palette(), false);
    });
    EXPECT_FALSE(none);
    EXPECT_NE(err.find("empty image data"), std::string::npos);

    err = test::captureStderr([&] { h.calculateHistogram(nullptr); });
    EXPECT_NE(err.find("empty data"), std::string::npos);

    // 39 pixels are still counted but are too few for a picture; 40 are enough, as the next steps
    // rely on.
    h.calculateHistogram(std::make_shared<ImageDataRGBf>(_Size<int>{39, 1}, PixelRGB<float>(0.5f), SRGB));
    EXPECT_EQ(h.count(127, 0), 39u);
    err = test::captureStderr([&] { none = h.getImageHistogram(HISTOGRAM_RED, {10, 10}, palette(), false); });
    EXPECT_FALSE(none);
    EXPECT_NE(err.find("image size is zero"), std::string::npos);

    // With 40 pixels the earlier refusal no longer applies, so the one that follows is due to the
    // requested size alone.
    h.calculateHistogram(std::make_shared<ImageDataRGBf>(_Size<int>{40, 1}, PixelRGB<float>(0.5f), SRGB));
    err = test::captureStderr([&] { none = h.getImageHistogram(HISTOGRAM_RED, {0, 10}, palette(), false); });
    EXPECT_FALSE(none);
    EXPECT_NE(err.find("sizeHistogram is zero"), std::string::npos);
    EXPECT_FALSE(h.getImageHistogram(HISTOGRAM_RED, {10, 0}));
}

// All 40 pixels share bin 127, which makes its bar full height. At width 256 a column stands for
// one bin, so column 126 shows background from top to bottom.
TEST(ImageHistogramTest, SmallestDrawablePictureFillsEveryNonEmptyBin) {
    ImageHistogram h;
    h.calculateHistogram(std::make_shared<ImageDataRGBf>(_Size<int>{40, 1}, PixelRGB<float>(0.5f), SRGB));
    auto pic = h.getImageHistogram(HISTOGRAM_GREEN, {256, 8}, palette(), false);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->colorProfileType(), SRGB);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(pic->at(127, y), (PixelRGB<unsigned char>{0, 255, 0})) << y;  // pure green is drawn, not background
        EXPECT_EQ(pic->at(126, y), (PixelRGB<unsigned char>{10, 20, 30})) << y;
    }
    // The last argument replaces the channel's own colour by the palette's single colour.
    auto single = h.getImageHistogram(HISTOGRAM_GREEN, {256, 8}, palette(), true);
    EXPECT_EQ(single->at(127, 0), (PixelRGB<unsigned char>{90, 90, 90}));
}

TEST(ImageHistogramTest, ColumnsShareOrSkipBins) {
    ImageHistogram h;
    // Bins 100 and 101 hold one red count each among 80 black pixels.
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{80, 1}, PixelRGB<float>(0.0f), SRGB);
    // The half puts the value in the middle of bin 100, so float rounding cannot push it into a
    // neighbour.
    img->at(0, 0) = {100.5f / 255.0f, 0, 0};
    img->at(1, 0) = {101.5f / 255.0f, 0, 0};
    h.calculateHistogram(img);
    ASSERT_EQ(h.count(100, 0), 1u);
    ASSERT_EQ(h.count(101, 0), 1u);
    auto wide = h.getImageHistogram(HISTOGRAM_RED, {512, 4}, palette(), false);
    const PixelRGB<unsigned char> red{200, 0, 0};
    // At width 512 column x shows bin x / 2: columns 200 and 201 belong to bin 100, 202 and 203 to
    // bin 101. Row 3 is the bottom row, where a single count is still visible beside the 78 in bin
    // 0.
    for (int x : {200, 201, 202, 203}) EXPECT_EQ(wide->at(x, 3), red) << x;
    EXPECT_NE(wide->at(199, 3), red);
    auto narrow = h.getImageHistogram(HISTOGRAM_RED, {128, 4}, palette(), false);
    EXPECT_EQ(narrow->at(50, 3), red);  // bin 100
    EXPECT_NE(narrow->at(51, 3), red);  // bin 102: bin 101 is skipped
}

TEST(ImageHistogramTest, ColourBarsAddAndSaturate) {
    ImageHistogram h;
    h.calculateHistogram(std::make_shared<ImageDataRGBf>(_Size<int>{40, 1}, PixelRGB<float>(1.0f), SRGB));
    auto colors = palette();
    colors->red = {200, 100, 0};
    colors->green = {100, 200, 0};
    // The value 7 selects red, green and blue together. In column 255 the bars add up channel by
    // channel: 200 + 100 stops at 255 for red, 100 + 200 does so for green, and blue stays at 200.
    auto pic = h.getImageHistogram(static_cast<HistogramTypeEnum>(7), {256, 2}, colors, false);
    EXPECT_EQ(pic->at(255, 1), (PixelRGB<unsigned char>{255, 255, 200}));
    EXPECT_EQ(pic->at(0, 1), (PixelRGB<unsigned char>{10, 20, 30}));

    auto image = h.getImageHistogram(static_cast<HistogramTypeEnum>(15), {256, 2});
    ASSERT_TRUE(image);
    auto data = image->copy({});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), (_Size<int>{256, 2}));
    EXPECT_NEAR(data->at(255, 1).r, 1.0f, 1e-6f);
    EXPECT_NEAR(data->at(255, 1).g, 1.0f, 1e-6f);
    EXPECT_NEAR(data->at(255, 1).b, 1.0f, 1e-6f);
    // The Image form has a black background, not the palette's.
    EXPECT_EQ(data->at(0, 1), PixelRGB<float>(0.0f));
}

TEST(ImageHistogramTest, RedAndLuminanceOnlyInTheImageForm) {
    // Pure red 1.0 has luminance 0.2126: red bar at bin 255, luminance bar at bin 54.
    ImageHistogram h;
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{40, 1}, PixelRGB<float>(1.0f, 0.0f, 0.0f), SRGB);
    h.calculateHistogram(img);
    auto image = h.getImageHistogram(static_cast<HistogramTypeEnum>(HISTOGRAM_RED | HISTOGRAM_LUMINANCE), {256, 2});
    auto data = image->copy({});
    EXPECT_NEAR(data->at(255, 1).r * 255.0f, 187.0f, 1e-3f);
    EXPECT_NEAR(data->at(54, 1).g * 255.0f, 145.0f, 1e-3f);
    // Red and luminance together saturate red and add their greens.
    h.calculateHistogram(std::make_shared<ImageDataRGBf>(_Size<int>{40, 1}, PixelRGB<float>(1.0f), SRGB));
    // White puts both bars into column 255. Luminance contributes the green of 145 seen above and
    // red the remaining 52, giving 197.
    data = h.getImageHistogram(static_cast<HistogramTypeEnum>(HISTOGRAM_RED | HISTOGRAM_LUMINANCE), {256, 2})->copy({});
    EXPECT_NEAR(data->at(255, 1).r * 255.0f, 255.0f, 1e-3f);
    EXPECT_NEAR(data->at(255, 1).g * 255.0f, 197.0f, 1e-3f);
    EXPECT_NEAR(data->at(255, 1).b * 255.0f, 197.0f, 1e-3f);
}
