/*
 * Checks how masks are combined by multiplyMasks and how a layer's picture is blended over a base,
 * at full size and as a thumbnail. The input pictures are uniform, so expected pixels follow from
 * one mix, (1 - a) * base + a * top. In the regular pass a comes from opacity and mask; when the
 * last flag of blendLayer or blendLayerThumbnail is true, it is the effect amount alone. Blend
 * results come back through a shared pointer that starts out null here.
 */
#include <gtest/gtest.h>

#include <memory>

#include "LayerTestSupport.h"
#include "processing/LayerCompositing.h"

using namespace vusk;
using test::PlainLayer;

namespace {

using Image = std::shared_ptr<ImageDataRGBf>;

Image filled(_Size<int> size, PixelRGB<float> value) { return std::make_shared<ImageDataRGBf>(size, value, TOLVA_RGB); }

std::shared_ptr<const MaskImage> maskOf(_Size<int> size, float v) { return std::make_shared<MaskImage>(size, v); }

void expectPixel(PixelRGB<float> p, PixelRGB<float> e) {
    EXPECT_NEAR(p.r, e.r, 1e-5f);
    EXPECT_NEAR(p.g, e.g, 1e-5f);
    EXPECT_NEAR(p.b, e.b, 1e-5f);
}

}  // namespace

TEST(LayerCompositingTest, MultiplyMasks) {
    const _Size<int> size{4, 4};
    const auto half = maskOf(size, 0.5f);
    const auto all = multiplyMasks(half, maskOf(size, 0.5f));
    for (unsigned long long i = 0; i < all->area(); ++i) EXPECT_FLOAT_EQ(all->data()[i], 0.25f);

    // The rectangle is x, y, width, height, so it covers columns and rows 1 and 2. Outside it the
    // result is 1, not the 0.5 of the inputs, which means those pixels count as unmasked.
    const auto part = multiplyMasks(half, maskOf(size, 0.5f), {1, 1, 2, 2});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool in = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_FLOAT_EQ(part->at(x, y), in ? 0.25f : 1.0f) << x << "," << y;
        }

    // Products are clamped; NaN gives 0.
    auto odd = std::make_shared<MaskImage>(_Size<int>{3, 1}, 2.0f);
    odd->at(1, 0) = -1.0f;
    odd->at(2, 0) = NAN;
    // Multiplying by ones keeps 2, -1 and NaN as they are, so the clamp alone decides the outcome.
    // NaN fails every ordered comparison, so the order of operands in a min/max clamp matters.
    const auto clamped = multiplyMasks(odd, maskOf({3, 1}, 1.0f));
    EXPECT_FLOAT_EQ(clamped->at(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(clamped->at(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(clamped->at(2, 0), 0.0f);

    // Comparing shared pointers tests identity: the remaining mask itself is returned, not a copy,
    // so writing to the result would change the input too. With masks of different sizes the first
    // one wins and the second is dropped.
    EXPECT_EQ(multiplyMasks(half, nullptr), half);
    EXPECT_EQ(multiplyMasks(nullptr, half), half);
    EXPECT_EQ(multiplyMasks(nullptr, nullptr), nullptr);
    EXPECT_EQ(multiplyMasks(half, maskOf({2, 2}, 0.5f)), half);
}

TEST(LayerCompositingTest, MultiplyMasksClipsTheRectangle) {
    const auto a = maskOf({4, 4}, 0.5f);
    // Clipped to the 4 x 4 mask, this leaves columns 2 and 3 of row 3; (1, 3) lies left of it and
    // (3, 2) above it.
    const auto clipped = multiplyMasks(a, maskOf({4, 4}, 0.5f), {2, 3, 10, 10});
    EXPECT_FLOAT_EQ(clipped->at(3, 3), 0.25f);
    EXPECT_FLOAT_EQ(clipped->at(1, 3), 1.0f);
    EXPECT_FLOAT_EQ(clipped->at(3, 2), 1.0f);
    // This rectangle ends at -4 and never reaches the mask, so no product is stored at the pixel
    // checked.
    const auto outside = multiplyMasks(a, maskOf({4, 4}, 0.5f), {-8, -8, 4, 4});
    EXPECT_FLOAT_EQ(outside->at(0, 0), 1.0f);
}

TEST(LayerCompositingTest, PlainLayerResultIsTop) {
    auto layer = std::make_shared<PlainLayer>();
    const Image top = filled({3, 3}, {0.9f, 0.2f, 0.4f});
    Image result;
    blendLayer(top, filled({3, 3}, PixelRGB<float>(0.1f)), result, layer, {}, false);
    ASSERT_TRUE(result);
    expectPixel(result->at(1, 1), {0.9f, 0.2f, 0.4f});
    Image thumb;
    blendLayerThumbnail(top, filled({3, 3}, PixelRGB<float>(0.1f)), thumb, layer, false);
    expectPixel(thumb->at(2, 2), {0.9f, 0.2f, 0.4f});
}

TEST(LayerCompositingTest, EffectAmountPassIgnoresModeOpacityAndMask) {
    auto layer = std::make_shared<PlainLayer>();
    layer->setTransform(test::canvasSettings({4, 4}));
    // A mask of zeros would leave the bare base if it were applied, so its influence could not go
    // unnoticed in the expected pixel.
    layer->createMaskWithSize({4, 4}, 0.0f);
    layer->setBlendMode(MULTIPLY);
    layer->setOpacity(0.5f);
    layer->setEffectAmount(0.25f);
    const Image top = filled({4, 4}, {1.0f, 0.6f, 0.2f});
    const Image base = filled({4, 4}, {0.2f, 0.2f, 0.8f});
    Image result;
    blendLayer(top, base, result, layer, {}, true);
    // 0.75 * base + 0.25 * top
    expectPixel(result->at(3, 0), {0.4f, 0.3f, 0.65f});
    Image thumb;
    blendLayerThumbnail(top, base, thumb, layer, true);
    expectPixel(thumb->at(0, 3), {0.4f, 0.3f, 0.65f});
}

TEST(LayerCompositingTest, RegularPassUsesTheMaskOnlyWhenInUse) {
    auto layer = std::make_shared<PlainLayer>();
    layer->setTransform(test::canvasSettings({2, 1}));
    auto m = std::make_shared<MaskImage>(_Size<int>{2, 1}, 0.0f);
    m->at(1, 0) = 1.0f;
    layer->setMask(m);
    const Image top = filled({2, 1}, PixelRGB<float>(1.0f));
    const Image base = filled({2, 1}, PixelRGB<float>(0.0f));
    Image masked;
    blendLayer(top, base, masked, layer, {}, false);
    expectPixel(masked->at(0, 0), PixelRGB<float>(0.0f));
    expectPixel(masked->at(1, 0), PixelRGB<float>(1.0f));

    // The mask stays attached but no longer counts: pixel (0, 0), hidden before, now gets 0.5 * 1
    // + 0.5 * 0 = 0.5.
    layer->setUseMask(false);
    layer->setOpacity(0.5f);
    Image unmasked;
    blendLayer(top, base, unmasked, layer, {}, false);
    expectPixel(unmasked->at(0, 0), PixelRGB<float>(0.5f));

    // Both results of one layer in one call.
    Image full, thumb;
    blendLayerAndThumbnail(top, top, base, base, full, thumb, layer);
    expectPixel(full->at(1, 0), PixelRGB<float>(0.5f));
    expectPixel(thumb->at(1, 0), PixelRGB<float>(0.5f));
}
