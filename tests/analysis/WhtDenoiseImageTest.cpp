// The tiled patch-group denoiser of four-channel images.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/WhtDenoiseImage.h"
#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"

namespace vusk {
namespace {

using Image4 = std::vector<PixelARGB<float>>;

// Colours and alpha are all drawn from lo to hi, so a range such as -0.5 to 1.5 feeds values
// outside the unit range. The fixed seed makes a failing pixel reproducible.
Image4 randomImage(int w, int h, unsigned seed, float lo, float hi) {
    Image4 image(std::size_t(w) * h);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (auto& p : image) p = {d(gen), d(gen), d(gen), d(gen)};
    return image;
}

// Positions start at 8 and step by 5, and the last one is count - 9 even when that breaks the
// step. For 28 this gives 8, 13, 18 and then 19. For 539 the steps reach 528 after 105 positions
// and 530 is the 106th. For 17 the start is already the last position, so it appears once.
TEST(WhtDenoiseImage, GridPositionsEndTwoAfterTheLastStep) {
    struct Case {
        std::uint32_t count;
        std::size_t size;
        std::vector<std::uint32_t> tail;
    };
    for (const Case& c : std::vector<Case>{{1 + 27, 4, {8, 13, 18, 19}}, {512 + 27, 106, {528, 530}}, {17, 1, {8}}}) {
        // The stale 99 shows that the old contents are replaced, not appended to.
        std::vector<std::uint32_t> p = {99};
        makeGridPositions(p, c.count, 8, 5);
        ASSERT_EQ(p.size(), c.size) << c.count;
        EXPECT_TRUE(std::equal(c.tail.begin(), c.tail.end(), p.end() - c.tail.size()));
        EXPECT_EQ(p.front(), 8u);
    }
}

TEST(WhtDenoiseImage, TilesAreAtMost512Square) {
    struct Case {
        int w, h;
        std::vector<_Rect<int>> tiles;
    };
    // The tile count is the side divided by 512, rounded up, and bound i is side * i / count
    // rounded down. For 1025 that is three tiles with bounds 0, 341, 683 and 1025, hence heights
    // 341, 342 and 342.
    const std::vector<Case> cases = {
        {512, 512, {{0, 0, 512, 512}}},
        {513, 512, {{0, 0, 256, 512}, {256, 0, 257, 512}}},
        {20, 1025, {{0, 0, 20, 341}, {0, 341, 20, 342}, {0, 683, 20, 342}}},
        {0, 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(whtDenoiseTiles(c.w, c.h), c.tiles) << c.w << "x" << c.h;

    // A long strip: the tile bounds' products run past 32 bits.
    const int length = 5'000'000;
    // 5,000,000 / 512 rounds up to 9766 tiles of about 511.98 rows, so heights can only be 511 or
    // 512.
    const std::vector<_Rect<int>> strip = whtDenoiseTiles(1, length);
    ASSERT_EQ(strip.size(), 9766u);
    int next = 0;
    for (const _Rect<int>& t : strip) {
        ASSERT_EQ(t.y, next);
        ASSERT_TRUE(t.height >= 511 && t.height <= 512) << t.height;
        ASSERT_EQ(t.width, 1);
        next += t.height;
    }
    EXPECT_EQ(next, length);
}

TEST(WhtDenoiseImage, StrengthZeroReturnsTheInputLimitedToTheUnitRange) {
    const int w = 40, h = 30;
    const Image4 noisy = randomImage(w, h, 1, -0.3f, 1.3f);
    // The 7 in alpha must survive, while a colour left at -1 would reveal a pixel that was not
    // written.
    Image4 out(noisy.size(), PixelARGB<float>(7.0f, -1.0f, -1.0f, -1.0f));
    whtDenoiseImage(noisy.data(), noisy.data(), out.data(), w, h, 0.0f);
    auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i].a, 7.0f);
        EXPECT_NEAR(out[i].r, unit(noisy[i].r), 1e-5f);
        EXPECT_NEAR(out[i].g, unit(noisy[i].g), 1e-5f);
        EXPECT_NEAR(out[i].b, unit(noisy[i].b), 1e-5f);
    }
}

TEST(WhtDenoiseImage, WritesOnlyColourChannelsWithinTheUnitRange) {
    const int w = 70, h = 45;
    const Image4 noisy = randomImage(w, h, 2, -0.5f, 1.5f);
    Image4 out(noisy.size(), PixelARGB<float>(-3.0f, 9.0f, 9.0f, 9.0f));
    whtDenoiseImage(noisy.data(), noisy.data(), out.data(), w, h, 0.3f);
    for (const auto& p : out) {
        ASSERT_EQ(p.a, -3.0f);
        for (float v : {p.r, p.g, p.b}) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    }
    // An empty width, a negative height and a NaN strength must each return without writing a
    // pixel.
    Image4 untouched = out;
    whtDenoiseImage(noisy.data(), noisy.data(), out.data(), 0, h, 0.3f);
    whtDenoiseImage(noisy.data(), noisy.data(), out.data(), w, -1, 0.3f);
    whtDenoiseImage(noisy.data(), noisy.data(), out.data(), w, h, std::nanf(""));
    EXPECT_EQ(out, untouched);
}

TEST(WhtDenoiseImage, RaisesThePsnrOfANoisyPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const auto photo = test::loadPhoto(path.string(), 256);
    const int w = photo->width(), h = photo->height();
    Image4 clean(std::size_t(w) * h), noisy(clean.size()), out(clean.size());
    std::mt19937 gen(89);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const PixelRGB<float> p = photo->data()[i];
        clean[i] = {0.0f, p.r, p.g, p.b};
        noisy[i] = {0.0f, p.r + noise(gen), p.g + noise(gen), p.b + noise(gen)};
    }
    // The peak is 1, so noise of deviation 0.05 starts near 10 * log10(1 / 0.0025) = 26 dB. Both
    // images are clamped before comparison, so clipping the noise earns the denoiser no credit.
    auto psnr = [&](const Image4& a) {
        double s = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double dr = std::clamp(a[i].r, 0.0f, 1.0f) - clean[i].r,
                         dg = std::clamp(a[i].g, 0.0f, 1.0f) - clean[i].g,
                         db = std::clamp(a[i].b, 0.0f, 1.0f) - clean[i].b;
            s += dr * dr + dg * dg + db * db;
        }
        return 10.0 * std::log10(1.0 / (s / (3.0 * double(a.size()))));
    };
    whtDenoiseImage(noisy.data(), noisy.data(), out.data(), w, h, 0.1f);
    // A gain of 3 dB means the mean squared error is about halved.
    EXPECT_GE(psnr(out), psnr(noisy) + 3.0);
}

}  // namespace
}  // namespace vusk
