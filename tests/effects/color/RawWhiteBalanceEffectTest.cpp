/*
 * Checks a white balance effect whose neutral position is the white recorded with the image.
 * shotAt wraps a temperature and tint in a parameters context, the effect turns them into its
 * slider defaults, and the channel gains follow from where the sliders then stand. The context
 * must therefore be given before sliders are moved or gains are read.
 */
#include "effects/color/RawWhiteBalanceEffect.h"

#include <gtest/gtest.h>

#include <memory>

#include "color/WhiteBalance.h"
#include "effects/EffectTestImages.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::setSlider;

// A parameters context whose image was shot at the given white.
std::shared_ptr<EffectParametersContext> shotAt(float temperature, float tint) {
    ImageMetadata metadata;
    metadata.cameraRecord.WBTemperature = temperature;
    metadata.cameraRecord.WBTint = tint;
    auto context = std::make_shared<EffectParametersContext>();
    // The metadata is copied into a const object here, so both white values have to be set before
    // this point. The grey pixels are just filler.
    context->sourceImage = std::make_shared<Image>(std::make_shared<const ImageSource>(
        test::makeImage(4, 4, PixelRGB<float>(0.5f)), std::make_shared<const ImageMetadata>(metadata)));
    return context;
}

float defaultOf(const Effect& effect, const char* name) {
    return findParameter(effect.parameters(), name)->defaultValue();
}

TEST(RawWhiteBalanceEffect, DefaultsAreTheAsShotWhiteRoundedAwayFromZero) {
    struct Case {
        const char* name;
        std::shared_ptr<EffectParametersContext> context;
        float temperature, tint;
    };
    // Rounding halves to even would give 5200 and 0 for the second case and 0 for the third tint,
    // so these inputs tell the two rules apart.
    const Case cases[] = {
        {"no context", nullptr, 6500.0f, 0.0f},
        {"halves go away from zero", shotAt(5200.5f, 0.5f), 5201.0f, 1.0f},
        {"negative halves too", shotAt(4800.4f, -0.5f), 4800.0f, -1.0f},
        {"outside the range, not clamped", shotAt(30000.0f, -140.0f), 30000.0f, -140.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto effect = EffectFactory::instance().makeEffectWithID("VUSKRawWhiteBalanceEffect", c.context);
        ASSERT_TRUE(effect);
        EXPECT_EQ(defaultOf(*effect, "Temperature"), c.temperature);
        EXPECT_EQ(defaultOf(*effect, "Tint"), c.tint);
        // The sliders stand at their defaults, so there is nothing to do, even when the shot white
        // lies outside the slider range.
        EXPECT_FALSE(effect->isNeedProcessing());
    }
}

TEST(RawWhiteBalanceEffect, AsShotValuesGiveUnitGainsAndOnlyTheRoundTrip) {
    RawWhiteBalanceEffect effect;
    effect.setParametersContext(shotAt(4300.0f, 12.0f));
    const auto gains = rawWhiteBalanceGains(effect.parameters());
    // The shot white is in whole numbers, so rounding the defaults does not move them away from
    // it, and the gains can be exactly 1.
    EXPECT_EQ(gains, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    const auto in = test::makeRandomImage(8, 4, 11);
    const auto out = test::runEffect(effect, in);
    for (std::size_t i = 0; i < in->area(); ++i) {
        PixelRGB<float> p = in->data()[i];
        // Even unit gains send the colour through the conversion there and back, which may leave
        // rounding. The expected pixel takes the same trip, so exact equality can be asked for.
        applyWhiteBalanceCat02(&p.r, &p.g, &p.b, 1.0f, 1.0f, 1.0f);
        ASSERT_EQ(out->data()[i], p) << i;
    }
}

TEST(RawWhiteBalanceEffect, GainsStayWithinATenthAndTen) {
    struct Case {
        float shotTemperature, shotTint, temperature, tint;
    };
    // The first two cases shoot at one end of the scale and move the sliders to the other, to push
    // the gains towards their limits.
    const Case cases[] = {
        {25000.0f, 0.0f, 2000.0f, 0.0f}, {2000.0f, 100.0f, 25000.0f, -100.0f}, {6500.0f, 0.0f, 3000.0f, 40.0f}};
    for (const Case& c : cases) {
        RawWhiteBalanceEffect effect;
        effect.setParametersContext(shotAt(c.shotTemperature, c.shotTint));
        // Moved after the context is set, the sliders depart from the shot white and not from the
        // defaults used without a context.
        setSlider(effect, "Temperature", c.temperature);
        setSlider(effect, "Tint", c.tint);
        for (float g : rawWhiteBalanceGains(effect.parameters())) {
            EXPECT_GE(g, 0.1f) << c.temperature;
            EXPECT_LE(g, 10.0f) << c.temperature;
        }
        const auto out = test::runEffect(effect, test::makeRandomImage(6, 3, 2));
        for (std::size_t i = 0; i < out->area(); ++i) ASSERT_TRUE(std::isfinite(out->data()[i].b)) << i;
    }
}

}  // namespace
}  // namespace vusk
