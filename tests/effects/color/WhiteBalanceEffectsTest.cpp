/*
 * Runs the manual white balance and the automatic cast correction on small synthetic float images
 * and compares the pixels that come out. The calls that process pixels go through runOn, which
 * builds a call context with an optional second input and an optional source picture carrying
 * white-balance metadata. Exact copies are recognised by comparing bytes, while the direction of a
 * correction is judged from the mean difference between red and blue. Slider values stay in an
 * effect between runs, so a test that reuses one has to set the slider before the run it concerns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "color/WhiteBalance.h"
#include "common/ImageFixtures.h"
#include "effects/EffectTestImages.h"
#include "effects/color/AutoCTEffect.h"
#include "effects/color/WhiteBalanceEffect.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::RgbImage;

std::shared_ptr<Image> imageWithWhite(const std::shared_ptr<RgbImage>& pixels, float temperature, float tint) {
    SarvikExifData record;
    record.WBTemperature = temperature;
    record.WBTint = tint;
    return std::make_shared<Image>(
        std::make_shared<ImageSource>(pixels, std::make_shared<ImageMetadata>(record, nullptr)));
}

std::shared_ptr<RgbImage> runOn(Effect& effect, const std::shared_ptr<RgbImage>& input,
                                const std::shared_ptr<Image>& image = nullptr,
                                const std::shared_ptr<RgbImage>& second = nullptr) {
    // The fill of 9 lies above the values these inputs hold (at most about 1.13), so an output the
    // effect did not write cannot pass for a copy of the input.
    auto output = test::makeImage(input->width(), input->height(), PixelRGB<float>(9.0f));
    EffectCallContext ctx(input, output, second, {0, 0, input->width(), input->height()}, image, nullptr);
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    return output;
}

// Bitwise comparison without a size check: both images must have the same dimensions, which holds
// for an input and its runOn output.
bool same(const RgbImage& a, const RgbImage& b) { return std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0; }

float meanCast(const RgbImage& image) {
    double cast = 0;
    for (std::size_t i = 0; i < image.area(); ++i) cast += image.data()[i].r - image.data()[i].b;
    return static_cast<float>(cast / static_cast<double>(image.area()));
}

TEST(WhiteBalanceEffectTest, TheSliderAimsBetween2000And25000Kelvin) {
    struct Case {
        float slider, asShot, target;
    };
    // The slider covers its share of the way from the as-shot value to the limit on its side: 50
    // from 6500 gives 6500 + 0.5 * (25000 - 6500) = 15750. At 0 the as-shot value itself is the
    // target.
    const Case cases[] = {{100, 5000, 25000}, {-100, 5000, 2000}, {100, 3000, 25000},
                          {-100, 9000, 2000}, {0, 4321, 4321},    {50, 6500, 15750}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(whiteBalanceTargetTemperature(c.slider, c.asShot), c.target)
            << c.slider << " from " << c.asShot;
    // Even the farthest whites give gains within [0.1, 10].
    for (const auto& [from, to] : {std::pair{2000.0f, 25000.0f}, std::pair{25000.0f, 2000.0f}}) {
        float g[3];
        whiteBalanceCat02Gains(from, -100.0f, to, 100.0f, &g[0], &g[1], &g[2]);
        for (float v : g) {
            EXPECT_GE(v, 0.1f);
            EXPECT_LE(v, 10.0f);
        }
    }
}

TEST(WhiteBalanceEffectTest, WithoutMetadataTheAsShotWhiteIsDaylight) {
    // Muted colours: their cone responses are all positive, so the floor at 0
    // of the cone space does not touch them.
    const auto input = test::makeImage(
        16, 12, [](int x, int y) { return PixelRGB<float>(0.3f + 0.02f * x, 0.35f + 0.02f * y, 0.4f); });
    WhiteBalanceEffect effect;
    EXPECT_FALSE(effect.isNeedProcessing());
    // At the defaults the pixels only go to the cone space and back.
    const auto neutral = runOn(effect, input);
    for (std::size_t i = 0; i < input->area(); ++i) test::expectPixelNear(neutral->data()[i], input->data()[i], 1e-4f);

    test::setSlider(effect, "Temperature", 40);
    const auto bare = runOn(effect, input);
    EXPECT_TRUE(same(*bare, *runOn(effect, input, imageWithWhite(input, 6500.0f, 0.0f))));
    // This guards the check above, which would also pass if the metadata were ignored: another
    // as-shot temperature has to change the result.
    EXPECT_FALSE(same(*bare, *runOn(effect, input, imageWithWhite(input, 4000.0f, 0.0f))));
    EXPECT_LT(meanCast(*input), meanCast(*bare)) << "a higher temperature warms the picture";
    test::setSlider(effect, "Temperature", -40);
    EXPECT_GT(meanCast(*input), meanCast(*runOn(effect, input))) << "a lower one cools it";
}

TEST(AutoCTEffectTest, StrongCastsMoveTowardsNeutralByTheOpacity) {
    const auto grey =
        test::makeImage(24, 16, [](int x, int y) { return PixelRGB<float>(0.2f + 0.02f * x + 0.01f * y); });
    // The three factors are constant, so the cast has the same ratio in all pixels, red four times
    // blue, while the brightness varies.
    const auto orange = test::makeImage(24, 16, [](int x, int y) {
        const float v = 0.2f + 0.02f * x + 0.01f * y;
        return PixelRGB<float>(v * 1.4f, v * 0.9f, v * 0.35f);
    });
    const auto black = test::makeImage(24, 16, PixelRGB<float>(0.0f));
    const auto opacity = [](float value) {
        auto e = std::make_shared<AutoCTEffect>();
        test::setSlider(*e, "Opacity", value);
        return e;
    };
    struct Case {
        const char* what;
        float opacity;
        std::shared_ptr<RgbImage> input, second;
        bool copies;
    };
    // The two rows with a second input swap the roles of grey and orange. They show that the
    // estimate comes from the second image when there is one, while the correction is applied to
    // the first.
    const Case cases[] = {
        {"opacity 0", 0, orange, nullptr, true},
        {"grey stays an exact copy", 100, grey, nullptr, true},
        {"black ends at once", 100, black, nullptr, true},
        {"a grey second input alone drives the estimate", 100, orange, grey, true},
        {"an orange second input corrects a grey picture", 100, grey, orange, false},
        {"an orange cast is corrected", 100, orange, nullptr, false},
    };
    for (const Case& c : cases) {
        const auto e = opacity(c.opacity);
        const auto out = runOn(*e, c.input, nullptr, c.second);
        EXPECT_EQ(same(*out, *c.input), c.copies) << c.what;
    }
    const auto full = runOn(*opacity(100), orange);
    EXPECT_LT(std::fabs(meanCast(*full)), 0.5f * std::fabs(meanCast(*orange))) << "towards neutral";
    const auto half = runOn(*opacity(50), orange);
    // Opacity blends linearly between input and full correction, so at 50 an input of 0.8
    // corrected to 0.6 must give 0.7.
    for (std::size_t i = 0; i < orange->area(); ++i) {
        const PixelRGB<float> o = orange->data()[i], f = full->data()[i];
        test::expectPixelNear(half->data()[i], {(o.r + f.r) * 0.5f, (o.g + f.g) * 0.5f, (o.b + f.b) * 0.5f}, 1e-5f);
    }
    EXPECT_NE(EffectFactory::instance().makeEffectWithID("VUSKAutoCTEffect", nullptr), nullptr);
}

}  // namespace
}  // namespace vusk
