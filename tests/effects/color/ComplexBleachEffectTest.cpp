/*
 * Checks the bleach effect from its slider values through to its pixels, and checks how much work
 * it repeats. Sliders become a settings record, the settings define a colour table, and planes
 * derived from the second input are cached under a hash of that image's contents. Counters for
 * plane computations and table fills let the tests see reuse that the pixels alone would not
 * reveal. The expected hash comes from a separate implementation in this code, so an error in the
 * effect's own hash is not copied into the expectation.
 */
#include "common/WorkCountsOf.h"
#include "effects/color/ComplexBleachEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "effects/EffectTestImages.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeImage;
using test::RgbImage;
using test::setSlider;

TEST(ComplexBleachEffect, DefaultsCopyTheInputAndNeedNoProcessing) {
    const auto effect = EffectFactory::instance().makeEffectWithID("VUSKComplexBleachEffect", nullptr);
    const auto bleach = std::dynamic_pointer_cast<ComplexBleachEffect>(effect);
    // The cast gives null both for a missing effect and for one of another class, so this stops
    // the test before either is dereferenced.
    ASSERT_TRUE(bleach);
    EXPECT_FALSE(bleach->isNeedProcessing());
    const auto in = test::makeRandomImage(16, 8, 3, -0.2f, 1.3f);
    const auto out = test::runEffect(*bleach, in);
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], in->data()[i]) << i;
    // A copy at default settings must not pay for planes or a table, hence both counters stay at
    // zero.
    EXPECT_EQ(test::planeComputations(&*bleach), 0u);
    EXPECT_EQ(test::tableFills(&*bleach), 0);
}

TEST(ComplexBleachEffect, SlidersDeriveTheirValues) {
    struct Case {
        const char* slider;
        float value;
        // A pointer to member lets one table check different fields of the settings with the same
        // loop.
        float BleachSettings::*field;
        float expected;
    };
    // The "Amount" rows leave the other sliders alone, so they also pin the defaults, such as
    // saturation 0.75. "Local Contrast" is not linear: 50 gives 0.5 but 100 gives 3. "Saturation"
    // is lopsided around 0, falling to 0 at -100 but rising only to 1.2 at 100.
    const Case cases[] = {
        {"Amount", 100.0f, &BleachSettings::amount, 1.0f},
        {"Amount", 100.0f, &BleachSettings::brightness, 0.6f},
        {"Amount", 100.0f, &BleachSettings::saturation, 0.75f},
        {"Amount", 100.0f, &BleachSettings::contrast, 0.6f},
        {"Amount", 100.0f, &BleachSettings::local, 1.0f},
        {"Amount", 100.0f, &BleachSettings::normaliser, 2.2164f},
        {"Local Contrast", 0.0f, &BleachSettings::local, 0.0f},
        {"Local Contrast", 50.0f, &BleachSettings::local, 0.5f},
        {"Local Contrast", 100.0f, &BleachSettings::local, 3.0f},
        {"Contrast", 0.0f, &BleachSettings::contrast, 0.2f},
        {"Saturation", 0.0f, &BleachSettings::saturation, 1.0f},
        {"Saturation", 100.0f, &BleachSettings::saturation, 1.2f},
        {"Saturation", -100.0f, &BleachSettings::saturation, 0.0f},
        {"Brightness", 0.0f, &BleachSettings::normaliser, 1.0f},
    };
    for (const Case& c : cases) {
        ComplexBleachEffect effect;
        setSlider(effect, c.slider, c.value);
        EXPECT_NEAR(bleachSettings(effect.parameters()).*c.field, c.expected, 1e-4f) << c.slider << " " << c.value;
    }
}

// FNV-1a of the four little-endian bytes of each channel, combined as the
// fingerprint does, written out independently.
std::uint64_t referenceHash(const std::vector<float>& channels) {
    std::uint64_t seed = 2166136261u;
    for (float v : channels) {
        // Negative zero compares equal to zero, so this replaces it with positive zero. Without it
        // the sign bit would give equal colours different hashes.
        if (v == 0.0f) v = 0.0f;
        unsigned char bytes[4];
        std::memcpy(bytes, &v, 4);
        // The byte hash restarts for each channel; what carries over between channels is the seed.
        std::uint64_t h = 14695981039346656037ull;
        for (unsigned char byte : bytes) {
            h ^= byte;
            h *= 1099511628211ull;
        }
        // The whole right side uses the old seed before the exclusive or is applied. Unsigned
        // arithmetic wraps, and because the seed is mixed in, the order of the channels matters.
        seed ^= h + (seed << 6) + (seed >> 2) + 2654435769u;
    }
    return seed;
}

TEST(ComplexBleachEffect, FingerprintIsFnvOfTheChannelsWithSignlessZero) {
    // An image without pixels returns the starting seed: 0x811c9dc5 is 2166136261 in hexadecimal.
    EXPECT_EQ(imageContentHash(RgbImage(_Size<int>(0, 0), TOLVA_RGB)), 0x811c9dc5u);
    const auto image = test::pixelRow({{0.25f, -1.5f, 0.0f}, {1e-30f, 7.0f, 0.5f}});
    EXPECT_EQ(imageContentHash(*image), referenceHash({0.25f, -1.5f, 0.0f, 1e-30f, 7.0f, 0.5f}));
    // The one difference from the first image is the sign of the zero, so the hashes must agree.
    const auto negativeZero = test::pixelRow({{0.25f, -1.5f, -0.0f}, {1e-30f, 7.0f, 0.5f}});
    EXPECT_EQ(imageContentHash(*negativeZero), imageContentHash(*image));
    const auto other = test::pixelRow({{0.25f, -1.5f, 0.0f}, {1e-30f, 7.0f, 0.50001f}});
    EXPECT_NE(imageContentHash(*other), imageContentHash(*image));
}

TEST(ComplexBleachEffect, PlanesAreKeptUntilTheSecondInputChangesOrTheCacheIsCleared) {
    ComplexBleachEffect effect;
    setSlider(effect, "Amount", 80.0f);
    // The context carries the full-size input and the small second input separately, so the steps
    // can change one without the other.
    const auto run = [&](const std::shared_ptr<const RgbImage>& in, const std::shared_ptr<const RgbImage>& second) {
        auto out = makeImage(in->width(), in->height());
        EffectCallContext ctx(in, out, second, in->rect(), nullptr, nullptr);
        EXPECT_TRUE(effect.processImageWrapper(ctx));
        return out;
    };
    const auto a = test::makeRandomImage(24, 16, 1), b = test::makeRandomImage(24, 16, 2);
    const auto thumbA = test::makeRandomImage(6, 4, 5), thumbB = test::makeRandomImage(6, 4, 6);
    struct Step {
        const char* name;
        std::shared_ptr<RgbImage> input, second;
        bool clearFirst;
        std::size_t computations;
    };
    // The steps share one effect and must run in this order, since the expected count is a running
    // total. New first-input pixels and a missing second input both leave it at 1. A different
    // second input raises it to 2, and clearing the cache forces a third computation even though
    // the images are the same as in the step before.
    const Step steps[] = {
        {"first run", a, thumbA, false, 1},        {"other pixels, same second input", b, thumbA, false, 1},
        {"no second input", a, nullptr, false, 1}, {"a changed second input", a, thumbB, false, 2},
        {"clearCache", a, thumbB, true, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.clearFirst) effect.clearCache();
        const auto out = run(s.input, s.second);
        EXPECT_EQ(test::planeComputations(&effect), s.computations);
        // The cache holds one entry after each step, so a changed second input replaces the old
        // planes instead of adding to them.
        EXPECT_EQ(effect.planeCache().size(), 1u);
        for (std::size_t i = 0; i < out->area(); ++i) ASSERT_TRUE(std::isfinite(out->data()[i].g)) << i;
    }
    // The sliders never change here, so one table serves all five runs, including the one after
    // clearCache.
    EXPECT_EQ(test::tableFills(&effect), 1);
}

TEST(ComplexBleachEffect, BleachesTowardsTheTableColourByAmount) {
    const auto in = test::makeRandomImage(32, 16, 9, 0.1f, 0.9f);
    ComplexBleachEffect full, half;
    setSlider(full, "Amount", 100.0f);
    setSlider(half, "Amount", 50.0f);
    setSlider(full, "Local Contrast", 0.0f);  // factor 1: the table alone
    setSlider(half, "Local Contrast", 0.0f);
    const auto f = test::runEffect(full, in), h = test::runEffect(half, in);
    const BleachSettings settings = bleachSettings(full.parameters());
    double largest = 0.0;
    for (std::size_t i = 0; i < in->area(); ++i) {
        const PixelRGB<float> x = in->data()[i];
        test::expectPixelNear(f->data()[i], bleachColor(settings, x), 0.02f);  // the table interpolates
        // Amount 50 must land midway between the input and the full result: an input of 0.4 that
        // bleaches to 0.6 gives 0.5. The tolerance is tighter than above because this compares two
        // outputs of the effect, not a table with its formula.
        test::expectPixelNear(h->data()[i],
                              PixelRGB<float>((x.r + f->data()[i].r) * 0.5f, (x.g + f->data()[i].g) * 0.5f,
                                              (x.b + f->data()[i].b) * 0.5f),
                              1e-5f);
        largest = std::max(largest, static_cast<double>(std::fabs(f->data()[i].g - x.g)));
    }
    // Guards against a vacuous pass, since an effect that hardly moved the colours could meet the
    // comparisons above.
    EXPECT_GT(largest, 0.05);
}

}  // namespace
}  // namespace vusk
