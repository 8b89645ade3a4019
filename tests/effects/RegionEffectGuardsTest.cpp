// What the tone and colour effects of this family share: the refusal of a
// mismatched output and the preview scale of a region run.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/PreviewScale.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeImage;

// The input is 8 x 6 and the output 4 x 6, so the width alone differs. Each effect must return
// false, write the message to stderr and leave every output pixel at its fill.
TEST(RegionEffectGuards, AnOutputOfAnotherSizeIsRefusedAndLeftUnwritten) {
    struct Case {
        const char* id;
        const char* slider;
    };
    const Case cases[] = {{"VUSKHighlightsEffect", "Highlights"},
                          {"VUSKShadowsEffect", "Shadows"},
                          {"VUSKPhotoshopBrightnessEffect", "Brightness"},
                          {"VUSKComplexBleachEffect", "Amount"},
                          {"VUSKContrastColorRangeEffect", "Color Contrast"},
                          {"VUSKRemoveColorCastEffect", "Amount"},
                          {"VUSKRawWhiteBalanceEffect", "Temperature"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto effect = EffectFactory::instance().makeEffectWithID(c.id, nullptr);
        ASSERT_TRUE(effect);
        test::setSlider(*effect, c.slider, 50.0f);
        const auto input = makeImage(8, 6, PixelRGB<float>(0.2f));
        // The fill differs from the input's 0.2, so even a plainly copied pixel would be noticed
        // in the loop at the end.
        const auto output = makeImage(4, 6, PixelRGB<float>(-3.0f));
        EffectCallContext ctx(input, output, nullptr, input->rect(), nullptr, nullptr);
        // Starts as true, so the check for false passes only when processImage itself returned it.
        bool ok = true;
        const std::string err = test::captureStderr([&] { ok = effect->processImage(ctx); });
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos);
        // ASSERT leaves the whole test at the first changed pixel, so the effects after it in the
        // table do not run.
        for (std::size_t i = 0; i < output->area(); ++i) ASSERT_EQ(output->data()[i], PixelRGB<float>(-3.0f));
    }
}

TEST(RegionEffectGuards, PreviewScaleIsTheSourceWidthOverTheRegionWidth) {
    auto pixels = makeImage(400, 10);
    const auto source =
        std::make_shared<Image>(std::make_shared<const ImageSource>(pixels, std::make_shared<const ImageMetadata>()));
    struct Case {
        const char* name;
        std::shared_ptr<Image> image;
        int regionWidth;
        float scale;
    };
    // 400 / 100 gives 4 and 400 / 400 gives 1. Without a source image, or with a width of zero or
    // less, the scale falls back to 1, so there is no division by zero and no negative scale.
    // These values are exact in float, which allows EXPECT_EQ.
    const Case cases[] = {
        {"a quarter of the width", source, 100, 4.0f}, {"the whole width", source, 400, 1.0f},
        {"no source image", nullptr, 100, 1.0f},       {"an empty region", source, 0, 1.0f},
        {"a negative region", source, -5, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectCallContext ctx(pixels, pixels, nullptr, {0, 0, c.regionWidth, 10}, c.image, nullptr);
        EXPECT_EQ(previewScaleOf(ctx), c.scale);
    }
}

}  // namespace
}  // namespace vusk
