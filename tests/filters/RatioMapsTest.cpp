/*
 * Checks per-pixel work on small one-row float images: moving values above 1 into a second image
 * and merging them back, dividing one picture by another into ratio maps, and turning a luma ratio
 * into a gain. Variants that start from a stored luma plane must match the pixel versions exactly.
 * The merge and the ratio maps refuse images of differing size with a message on stderr, which the
 * tests capture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/FilterHelpers.h"
#include "common/TestUtil.h"
#include "filters/RatioMaps.h"

namespace vusk {
namespace {

using ImageRGB = _ImageData<PixelRGB<float>>;

// The image is one pixel high and as wide as the list, so data()[i] is the i-th pixel given.
std::shared_ptr<ImageRGB> image(std::initializer_list<PixelRGB<float>> pixels) {
    auto img = std::make_shared<ImageRGB>(_Size<int>(static_cast<int>(pixels.size()), 1), TOLVA_RGB);
    int i = 0;
    for (const auto& p : pixels) img->data()[i++] = p;
    return img;
}

// The split clamps a channel to 0..1 and multiplies it by the factor; what lay above 1 goes to the
// excess. So 1.5 becomes 2.0 with excess 0.5, and the merge gives 2.0 / 2 + 0.5 = 1.5. Negatives
// and NaN become 0 in the split, so the merge cannot bring them back.
TEST(HighlightSplit, SplitAndMergeRestore) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto img = image({{1.5f, 0.5f, -0.2f}, {3.0f, 1.0f, nan}, {0.25f, 0.0f, 2.0f}});
    auto excess = splitHighlightExcess(img, 2.0f);
    ASSERT_TRUE(excess);
    EXPECT_EQ(excess->size(), img->size());
    EXPECT_EQ(excess->colorProfileType(), TOLVA_RGB);
    EXPECT_EQ(img->data()[0], (PixelRGB<float>{2.0f, 1.0f, 0.0f}));
    EXPECT_EQ(excess->data()[0], (PixelRGB<float>{0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(img->data()[1], (PixelRGB<float>{2.0f, 2.0f, 0.0f}));
    EXPECT_EQ(excess->data()[1], (PixelRGB<float>{2.0f, 0.0f, 0.0f}));

    mergeHighlightExcess(img, excess, 2.0f);
    EXPECT_EQ(img->data()[0], (PixelRGB<float>{1.5f, 0.5f, 0.0f}));
    EXPECT_EQ(img->data()[1], (PixelRGB<float>{3.0f, 1.0f, 0.0f}));
    EXPECT_EQ(img->data()[2], (PixelRGB<float>{0.25f, 0.0f, 2.0f}));
}

TEST(HighlightSplit, MismatchedExcessIsRefused) {
    auto img = image({{0.5f, 0.5f, 0.5f}});
    auto other = image({{0.5f, 0.5f, 0.5f}, {1, 1, 1}});
    const std::string err = test::captureStderr([&] { mergeHighlightExcess(img, other, 2.0f); });
    EXPECT_NE(err.find("Image and excess differ in size"), std::string::npos);
    // A refused merge must not touch the image: merging this pixel would have given 0.5 / 2 + 0.5
    // = 0.75.
    EXPECT_EQ(img->data()[0], PixelRGB<float>(0.5f));
}

TEST(RatioMaps, LumaChannelAndPlane) {
    auto black = image({PixelRGB<float>(0.0f), PixelRGB<float>(0.3f)});
    auto white = image({PixelRGB<float>(1.0f), PixelRGB<float>(0.3f)});
    auto up = luminanceRatioMap(black, white);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->colorProfileType(), MASK_DATA);
    // The map divides the second image by the first, with one small offset added to both so that
    // black does not divide by 0. Black to white gives about 6554.5.
    EXPECT_NEAR(up->data()[0], (1.0f + 0.00015259022f) / 0.00015259022f, 0.01f);
    EXPECT_NEAR(up->data()[1], 1.0f, 1e-6f);
    auto down = luminanceRatioMap(white, black);
    EXPECT_NEAR(down->data()[0], 0.00015257f, 1e-8f);

    // Identical images, black included, give 1; negatives count as 0.
    auto same = image({PixelRGB<float>(0.0f), {0.2f, -0.5f, 4.0f}});
    auto ch = channelRatioMap(same, same);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ch->data()[i], PixelRGB<float>(1.0f));
    auto neg = image({{-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}, PixelRGB<float>(0.0f)});
    ch = channelRatioMap(neg, same);
    // Without the clamp, -1 against 0 would give a small negative ratio and NaN would stay NaN.
    EXPECT_EQ(ch->data()[0], PixelRGB<float>(1.0f));

    auto pa = std::make_shared<_ImageData<float>>(_Size<int>(2, 1), 0.5f, MASK_DATA);
    auto pb = std::make_shared<_ImageData<float>>(_Size<int>(2, 1), 1.0f, MASK_DATA);
    auto plane = planeRatioMap(pa, pb);
    // The offset shows here: the ratio is about 1.9997, and the tolerance is tight enough to tell
    // it from 2.
    EXPECT_NEAR(plane->data()[1], (1.0f + 0.00015259022f) / (0.5f + 0.00015259022f), 1e-5f);

    const std::string err = test::captureStderr([&] { EXPECT_FALSE(luminanceRatioMap(black, image({{1, 1, 1}}))); });
    EXPECT_NE(err.find("Images differ in size"), std::string::npos);
}

// The first pixel's luma over the second's, capped at 1, becomes a factor from 0.05 to 1. That is
// multiplied by the strength, and the gain is held at 1 or more. White over grey is capped and
// returns the full 3; black over white gives 0.05 * 3 = 0.15 and is raised to 1.
TEST(RatioMaps, LumaRatioGain) {
    const PixelRGB<float> black(0.0f), white(1.0f), grey(0.5f);
    for (auto [a, b] : {std::pair{black, white}, {white, black}, {grey, white}, {grey, grey}})
        EXPECT_EQ(lumaRatioGain(a, b, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(lumaRatioGain(white, grey, 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(lumaRatioGain(grey, grey, 3.0f), 3.0f);
    EXPECT_EQ(lumaRatioGain(black, white, 3.0f), 1.0f);
    // Half as bright: factor (0.5 - 1) * 0.95 + 1 = 0.525, times 4 = 2.1.
    EXPECT_NEAR(lumaRatioGain(grey, white, 4.0f), 2.1f, 1e-3f);
}

TEST(RatioMaps, TheLumaPlaneFormsGiveTheBitsOfThePixelForms) {
    // What keeps only a picture's luma must rebuild the map and the gain of
    // the picture itself: negatives, values above 1 and not-a-number too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto a = image({{0.1f, 0.7f, 0.3f},
                          {1.4f, 0.9f, 2.0f},
                          {-0.3f, 0.2f, 0.1f},
                          PixelRGB<float>(0.0f),
                          {0.33f, nan, 0.5f},
                          {0.61f, 0.62f, 0.63f}});
    const auto b = image({{0.2f, 0.5f, 0.9f},
                          PixelRGB<float>(0.0f),
                          {0.4f, 0.4f, 0.41f},
                          {0.8f, 1.3f, -0.1f},
                          {0.5f, 0.5f, 0.5f},
                          {0.07f, 0.01f, 0.02f}});
    // Just the first picture is reduced to luma; the second still goes in as pixels.
    const auto aLuma = getLuminocityMask(a);
    const auto fromLuma = lumaPlaneRatioMap(*aLuma, *b), fromPixels = luminanceRatioMap(a, b);
    ASSERT_TRUE(fromLuma && fromPixels);
    EXPECT_EQ(fromLuma->colorProfileType(), MASK_DATA);
    for (int i = 0; i < a->width(); ++i) {
        const float got = fromLuma->data()[i], want = fromPixels->data()[i];
        // NaN does not equal itself, so a pair of NaN results needs its own check to count as
        // agreement.
        EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << i;
        for (const float strength : {1.0f, 2.5f, 4.0f}) {
            const float gain = lumaRatioGainOfLuma(aLuma->data()[i], b->data()[i], strength);
            const float pixelGain = lumaRatioGain(a->data()[i], b->data()[i], strength);
            EXPECT_TRUE(gain == pixelGain || (std::isnan(gain) && std::isnan(pixelGain))) << i << ", " << strength;
        }
    }
    const std::string err = test::captureStderr([&] { EXPECT_FALSE(lumaPlaneRatioMap(*aLuma, *image({{1, 1, 1}}))); });
    EXPECT_NE(err.find("Images differ in size"), std::string::npos);
}

TEST(RatioMaps, CopyIsDeep) {
    auto img = image({{0.1f, 0.2f, 0.3f}});
    auto copy = copyImageData(img);
    ASSERT_TRUE(copy);
    // Separate buffers mean that writing to the copy leaves the source pixels alone.
    EXPECT_NE(copy->data(), img->data());
    EXPECT_EQ(copy->data()[0], img->data()[0]);
    EXPECT_EQ(copy->colorProfileType(), TOLVA_RGB);
}

}  // namespace
}  // namespace vusk
