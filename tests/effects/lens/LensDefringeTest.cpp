/*
 * Checks fringe removal on images whose right answer is known beforehand: flat colours, a
 * dark-to-light edge with one magenta column, and images one pixel wide or high. defringeImage
 * changes the image in place, so the gradient map of the edge image has to be computed before that
 * call.
 */
#include <gtest/gtest.h>

#include "effects/lens/LensDefringe.h"

namespace vusk {
namespace {

using Image = _ImageData<PixelRGB<float>>;

TEST(LensDefringe, FlatImagesAndHighlightsStayUnchanged) {
    for (const PixelRGB<float> colour : {PixelRGB<float>{0.3f, 0.5f, 0.7f}, PixelRGB<float>{2.0f, 1.5f, 3.0f}}) {
        auto image = std::make_shared<Image>(_Size<int>{12, 9}, colour, TOLVA_RGB);
        defringeImage(image, nullptr);
        for (std::size_t i = 0; i < image->area(); ++i) {
            EXPECT_FLOAT_EQ(image->data()[i].r, colour.r);
            EXPECT_FLOAT_EQ(image->data()[i].b, colour.b);
        }
    }
}

TEST(LensDefringe, AFringeOnAStrongEdgeTakesTheCalmGrey) {
    // Dark grey left, light grey right, a magenta fringe column at the edge.
    const int w = 24, h = 8, edge = 12;
    auto image = std::make_shared<Image>(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->data()[y * w + x] = x < edge    ? PixelRGB<float>{0.1f, 0.1f, 0.1f}
                                       : x == edge ? PixelRGB<float>{0.9f, 0.2f, 0.9f}
                                                   : PixelRGB<float>{0.9f, 0.9f, 0.9f};
    std::vector<float> brightness(w * h), map(w * h);
    // Red and blue are equal throughout this image, so red and green alone give the largest
    // channel. The fringe column comes out at 0.9, level with the light side, and that is the grey
    // expected of it after the call.
    for (int i = 0; i < w * h; ++i) brightness[i] = std::max(image->data()[i].r, image->data()[i].g);
    fringeGradientMap(brightness.data(), map.data(), w, h, 0.2f, 1.0f);
    ASSERT_GE(map[3 * w + edge], 0.125f) << "the edge replaces fully";
    EXPECT_NEAR(map[3 * w + 1], 0.0f, 1e-3f);

    defringeImage(image, nullptr);
    const PixelRGB<float> fringe = image->data()[3 * w + edge];
    EXPECT_NEAR(fringe.r, 0.9f, 1e-4f);
    EXPECT_NEAR(fringe.g, 0.9f, 1e-4f) << "grey at its own brightness";
    EXPECT_NEAR(fringe.b, 0.9f, 1e-4f);
    EXPECT_FLOAT_EQ(image->data()[3 * w].r, 0.1f) << "calm pixels keep their colour";
}

TEST(LensDefringe, NarrowImagesStayInside) {
    for (const _Size<int> size : {_Size<int>{1, 7}, _Size<int>{7, 1}, _Size<int>{1, 1}}) {
        auto image = std::make_shared<Image>(size, TOLVA_RGB);
        // Red alternates between 0 and 1 along the two longer images, so there is contrast right
        // up to the ends; the results only have to be finite.
        for (std::size_t i = 0; i < image->area(); ++i) image->data()[i] = {i % 2 ? 1.0f : 0.0f, 0.5f, 0.0f};
        defringeImage(image, nullptr);
        for (std::size_t i = 0; i < image->area(); ++i) EXPECT_TRUE(std::isfinite(image->data()[i].r));
    }
}

}  // namespace
}  // namespace vusk
