/*
 * Checks the dynamic contrast effect under both of its identifiers: its controls, the margins it
 * asks for, and its output. The runs follow one order: set the controls, give the placement on the
 * canvas through setAdditionalSettings, then call processImageWrapper with a context that names
 * the region. Rectangles and pixels both depend on that placement, so it has to be set before
 * either is asked for.
 */
#include <gtest/gtest.h>
#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/tone/DynamicContrastEffect.h"
#include "frame/EffectIds.h"
#include "io/ImageMagickStart.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {
namespace {

using test::placedOn;

// Red rises from 0.05 to just under 1.15 across the width, so some pixels lie above 1; green rises
// down the height and blue is constant.
std::shared_ptr<ImageDataRGBf> gradient(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->at(x, y) = {0.05f + 1.1f * static_cast<float>(x) / static_cast<float>(w),
                               0.1f + 0.6f * static_cast<float>(y) / static_cast<float>(h), 0.2f};
    return image;
}

// Changes a copy of the parameters and hands the whole list back, finding Boost by name because
// its position differs: index 0 in the plain effect, 7 in the expert one. A list without that name
// goes back unchanged.
void setBoost(Effect& effect, float boost) {
    std::vector<Parameter> list = effect.getCurrentParameters();
    for (Parameter& p : list)
        if (p.name() == "Boost") p.setValue(boost);
    effect.setParameters(list);
}

TEST(DynamicContrastEffectTest, TheTwoIdentifiersDifferInTheirControls) {
    const auto plain = EffectFactory::instance().makeEffectWithID(effect_id::VUSKDynamicContrastEffect, nullptr);
    const auto expert = EffectFactory::instance().makeEffectWithID(effect_id::VUSKTovanaExpertEffect, nullptr);
    ASSERT_TRUE(plain && expert);
    EXPECT_EQ(plain->id(), "VUSKDynamicContrastEffect");
    EXPECT_EQ(expert->id(), "VUSKTovanaExpertEffect");
    ASSERT_EQ(plain->getCurrentParameters().size(), 1u);
    EXPECT_EQ(plain->getCurrentParameters()[0].name(), "Boost");
    const std::vector<Parameter> list = expert->getCurrentParameters();
    const std::vector<std::string> names{"Histogram smoothing", "Shadows", "Highlights", "Histogram correction",
                                         "Grid size",          "Saturation", "Filtering Mode", "Boost"};
    ASSERT_EQ(list.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(list[i].name(), names[i]);
    EXPECT_EQ(list[4].defaultValue(), 15.0f);
    EXPECT_EQ(list[7].maxValue(), 100.0f);
    // With its default controls the plain effect has nothing to do, which is why the tests that
    // need a real run call setBoost first.
    EXPECT_FALSE(plain->isNeedProcessing());
}

TEST(DynamicContrastEffectTest, InputRectangleHasHalfACellAndTheWindowAsMargin) {
    DynamicContrastEffect effect(effect_id::VUSKDynamicContrastEffect);
    effect.setAdditionalSettings(placedOn({3000, 2000}, {0, 0, 3000, 2000}, {3000, 2000}));
    // The margin is 3.5 cells on each side, here 700 pixels with cells of 200. So x goes from 1000
    // to 300, y from 800 to 100, and the width from 200 to 200 + 2 * 700 = 1600. Both directions
    // grow the rectangle alike.
    EXPECT_EQ(effect.getInRectForOutRect({1000, 800, 200, 200}), (_Rect<int>{300, 100, 1600, 1600}));
    EXPECT_EQ(effect.getOutRectForInRect({1000, 800, 200, 200}), (_Rect<int>{300, 100, 1600, 1600}));
    // The expert "Grid size" sets the cells: 30 cells of 100 pixels, margins 350.
    DynamicContrastEffect expert(effect_id::VUSKTovanaExpertEffect);
    std::vector<Parameter> list = expert.getCurrentParameters();
    // Index 4 is "Grid size", as the list of names in the first test shows. A width of 3000 over
    // 30 cells gives 100 pixels each, hence the margin of 350.
    list[4].setValue(30);
    expert.setParameters(list);
    expert.setAdditionalSettings(placedOn({3000, 2000}, {0, 0, 3000, 2000}, {3000, 2000}));
    EXPECT_EQ(expert.getInRectForOutRect({1000, 800, 200, 200}), (_Rect<int>{650, 450, 900, 900}));
}

TEST(DynamicContrastEffectTest, BoostZeroLeavesTheImageUnchanged) {
    auto input = gradient(90, 60);
    // Starts out black, so equal bytes at the end prove that the input was copied over and not
    // that the output was left alone.
    auto output = std::make_shared<ImageDataRGBf>(input->size(), PixelRGB<float>{}, SRGB);
    DynamicContrastEffect effect(effect_id::VUSKTovanaExpertEffect);
    effect.setAdditionalSettings(placedOn({90, 60}, {0, 0, 90, 60}, {90, 60}));
    EffectCallContext ctx(input, output, nullptr, {0, 0, 90, 60}, nullptr, nullptr);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    EXPECT_EQ(std::memcmp(output->data(), input->data(), input->sizeInBytes()), 0);
}

TEST(DynamicContrastEffectTest, PartialRegionWithoutThumbnailFails) {
    auto input = gradient(40, 30);
    auto output = std::make_shared<ImageDataRGBf>(input->size(), PixelRGB<float>{3, 3, 3}, SRGB);
    DynamicContrastEffect effect(effect_id::VUSKDynamicContrastEffect);
    setBoost(effect, 50);
    effect.setAdditionalSettings(placedOn({400, 300}, {0, 0, 400, 300}, {400, 300}));
    // The 40 by 30 region at (100, 100) is a small part of the 400 by 300 canvas, and no thumbnail
    // is passed to stand for the rest.
    EffectCallContext ctx(input, output, nullptr, {100, 100, 40, 30}, nullptr, nullptr);
    EXPECT_FALSE(effect.processImageWrapper(ctx));
    // The fill value 3 is still there, so the failed call had not begun to write.
    EXPECT_EQ(output->at(0, 0).r, 3.0f);
}

TEST(DynamicContrastEffectTest, RealPhotoAtFullBoostStaysFiniteAndChanges) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    initImageMagick();
    Magick::Image photo;
    photo.read(path.string());
    const int w = static_cast<int>(photo.columns()), h = static_cast<int>(photo.rows());
    auto input = std::make_shared<ImageDataRGBf>(_Size<int>(w, h), SRGB);
    // Writes the photo as interleaved RGB floats straight into the image's own memory, which must
    // hold w * h pixels of three packed floats.
    photo.write(0, 0, static_cast<std::size_t>(w), static_cast<std::size_t>(h), "RGB", Magick::FloatPixel,
                input->data());
    auto output = std::make_shared<ImageDataRGBf>(input->size(), SRGB);

    DynamicContrastEffect effect(effect_id::VUSKDynamicContrastEffect);
    setBoost(effect, 100);
    effect.setAdditionalSettings(placedOn({w, h}, {0, 0, static_cast<float>(w), static_cast<float>(h)}, {w, h}));
    EffectCallContext ctx(input, output, nullptr, {0, 0, w, h}, nullptr, nullptr);
    ASSERT_TRUE(effect.processImageWrapper(ctx));

    const float* in = reinterpret_cast<const float*>(input->data());
    const float* out = reinterpret_cast<const float*>(output->data());
    const std::size_t n = 3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    EXPECT_TRUE(std::all_of(out, out + n, [](float v) { return std::isfinite(v); }));
    // The mean absolute difference per channel value has to pass 0.005; without this check an
    // effect that merely copied its input would also count as finite. The sum is a double so that
    // millions of small terms do not get lost in rounding.
    double change = 0.0;
    for (std::size_t i = 0; i < n; ++i) change += std::fabs(out[i] - in[i]);
    EXPECT_GT(change / static_cast<double>(n), 0.005);
}

}  // namespace
}  // namespace vusk
