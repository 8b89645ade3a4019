#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hdr/LocalContrast.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

// Width 6000 gives a margin of 123. The middle band writes rows 512 to 1023 and reads 512 - 123 =
// 389 up to 1024 + 123 = 1147, end excluded. The outer bands are cut at the image edge, and the
// last one writes the remaining 1200 - 1024 = 176 rows. Zero width gives no bands.
TEST(LocalContrast, BandsAndMargins) {
    struct Case {
        int width, height;
        int margin;
        std::vector<LocalContrastBand> bands;
    };
    const std::vector<Case> cases = {
        {300, 512, 7, {{0, 512, 0, 512}}},
        {300, 40, 7, {{0, 40, 0, 40}}},
        {6000, 1200, 123, {{0, 635, 0, 512}, {389, 1147, 512, 512}, {901, 1200, 1024, 176}}},
        {0, 100, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(localContrastMargin(c.width), c.margin);
        const auto bands = localContrastBands(c.width, c.height);
        ASSERT_EQ(bands.size(), c.bands.size());
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].srcStart, c.bands[i].srcStart);
            EXPECT_EQ(bands[i].srcEnd, c.bands[i].srcEnd);
            EXPECT_EQ(bands[i].y0, c.bands[i].y0);
            EXPECT_EQ(bands[i].count, c.bands[i].count);
        }
    }
    EXPECT_NEAR(localContrastSmoothing(6000), 0.8267717f, 1e-6f);
}

TEST(LocalContrast, EveryRowIsWrittenBackFromItsOwnBand) {
    const int width = 8, height = 1100;
    std::vector<Px> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image[y * width + x] = Px(static_cast<float>(y));
    std::vector<int> rows;
    enhanceLocalContrast(image.data(), width, height, [&](Px* src, Px* dst, int w, int r, float) {
        rows.push_back(r);
        // Each pixel holds its row number, so a row written to the wrong place shows up. Adding
        // 10000 tells filtered rows from untouched ones, which stop at 1099.
        for (int i = 0; i < w * r; ++i) dst[i] = Px(src[i].g + 10000.0f);
    });
    // Width 8: a margin of one row.
    EXPECT_EQ(rows, (std::vector<int>{513, 514, 77}));
    for (int y = 0; y < height; ++y) ASSERT_EQ(image[y * width + 3].g, y + 10000.0f) << y;
}

TEST(LocalContrast, ZeroEdgeWeightKeepsThePixel) {
    for (float l : {0.0f, 0.05f, 0.4f, 0.95f}) {
        const Px p{l * 1.2f, l, l * 0.5f};
        const Px got = localContrastPixel(p, l, 0.3f, 0.0f);
        EXPECT_NEAR(got.r, p.r, 1e-6f);
        EXPECT_NEAR(got.g, p.g, 1e-6f);
        EXPECT_NEAR(got.b, p.b, 1e-6f);
    }
    // Full weight amplifies the detail 2.14 times.
    const Px got = localContrastPixel(Px(0.5f), 0.5f, 0.4f, 1.0f);
    // The detail is 0.5 - 0.4 = 0.1, and 0.4 + 2.14 * 0.1 = 0.614 is the new luminance. The pixel
    // is scaled by new over old, with 0.001 added to both so that black doesn't divide by zero.
    EXPECT_NEAR(got.g, (0.001f + 0.614f) / 0.501f * 0.5f, 1e-5f);
}

TEST(LocalContrast, ExcessAboveOneIsCarriedThrough) {
    auto band = [](float first) {
        std::vector<Px> src(32 * 16, Px(0.4f)), dst(32 * 16);
        for (int i = 0; i < 32 * 16; i += 5) src[i] = Px(0.6f);
        // Pixel 100 is the one place where the two runs differ. The 2.0 above 1 must return in
        // full there and must not reach any other pixel through the smoothing.
        src[100].r = first;
        enhanceLocalContrastBand(src.data(), dst.data(), 32, 16, localContrastSmoothing(32));
        return dst;
    };
    const std::vector<Px> high = band(3.0f);
    const std::vector<Px> clipped = band(1.0f);
    EXPECT_NEAR(high[100].r - clipped[100].r, 2.0f, 1e-6f);
    for (std::size_t i = 0; i < high.size(); ++i) {
        if (i == 100) continue;
        EXPECT_EQ(high[i], clipped[i]) << i;
    }
}

// 600 rows make two bands, so a visible seam at row 512 would fail here too.
TEST(LocalContrast, FlatImageStaysFlat) {
    std::vector<Px> image(64 * 600, Px(0.4f));
    enhanceLocalContrast(image.data(), 64, 600);
    for (const Px& p : image) EXPECT_NEAR(p.g, 0.4f, 2e-3f);
}

}  // namespace
}  // namespace vusk
