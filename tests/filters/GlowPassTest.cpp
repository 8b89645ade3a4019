#include "filters/GlowPass.h"

#include <gtest/gtest.h>

#include "FilterTestImage.h"

namespace {

using namespace vusk;
using test::FilterImage;

using RgbImage = FilterImage<PixelRGB<float>>;

void glow(const RgbImage& src, RgbImage& dst, float size, float opacity, float threshold, float warmth,
          float saturation) {
    glowPass(src.data(), dst.data(), src.width(), src.height(), size, opacity, 1.0f, threshold, warmth, saturation);
}

void expectImagesEqual(const RgbImage& a, const RgbImage& b, float tol) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(a.at(x, y, c), b.at(x, y, c), tol) << x << "," << y << " ch " << c;
}

TEST(GlowPass, IdentityCases) {
    RgbImage src(37, 23);
    src.randomize(7);
    RgbImage dst(37, 23);
    // Opacity 0 returns the source whatever the glow holds.
    glow(src, dst, 0.5f, 0.0f, 0.3f, 0.6f, 1.4f);
    expectImagesEqual(dst, src, 0.0f);
    // A threshold of 1 passes no light of an image in [0, 1): screen of black.
    glow(src, dst, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f);
    expectImagesEqual(dst, src, 1e-6f);
}

TEST(GlowPass, WhiteStaysWhite) {
    RgbImage src(20, 12);
    src.fill(1.0f);
    RgbImage dst(20, 12);
    for (float opacity : {0.25f, 1.0f}) {
        glow(src, dst, 0.3f, opacity, 0.5f, 0.0f, 1.0f);
        expectImagesEqual(dst, src, 1e-5f);
    }
}

TEST(GlowPass, BrightPixelSpreadsIntoItsNeighbours) {
    // Tiny image and size: the radius still becomes 1, so the light of the
    // middle pixel reaches the ones two pixels away after three passes.
    RgbImage src(5, 1);
    src.at(2, 0, 0) = src.at(2, 0, 1) = src.at(2, 0, 2) = 0.9f;
    RgbImage dst(5, 1);
    glow(src, dst, 0.01f, 1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_GT(dst.at(0, 0, 0), 0.0f);
    EXPECT_GT(dst.at(1, 0, 0), dst.at(0, 0, 0));
    EXPECT_GE(dst.at(2, 0, 0), 0.9f);
    // Saturation 1 keeps a grey glow grey.
    EXPECT_NEAR(dst.at(1, 0, 0), dst.at(1, 0, 2), 1e-6f);
    // Warmth tints the glow: more red than blue.
    glow(src, dst, 0.01f, 1.0f, 0.5f, 1.0f, 1.0f);
    EXPECT_GT(dst.at(1, 0, 0), dst.at(1, 0, 2));
    // Pixels below the threshold give no glow at all.
    src.at(2, 0, 0) = src.at(2, 0, 1) = src.at(2, 0, 2) = 0.4f;
    glow(src, dst, 0.01f, 1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(dst.at(0, 0, 0), 0.0f);
}

}  // namespace
