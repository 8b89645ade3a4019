/*
 * Drives the softener on small synthetic images and checks its parameter table, its derived sigmas
 * and amounts, and the cases where the input must come through untouched. Most image tests go
 * through one helper that builds a context, hands it to the effect and only then processes a call.
 * Outputs start at a value the texture never takes, so a pixel the effect failed to write shows up
 * in the bit comparison. The last test supplies faces through a callback and reads both the
 * printed portrait size and the drawn mask.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "color/ImageDataResample.h"
#include "common/TestUtil.h"
#include "effects/EffectRun.h"
#include "effects/face/SkinSoftenerEffect.h"
#include "frame/EffectIds.h"

namespace vusk {
namespace {

using test::RgbImage;

// The softener with settings of the test's own.
class TestSoftener : public SkinSoftenerEffect {
public:
    using SkinSoftenerEffect::SkinSoftenerEffect;
    // Opens the inherited settings to the tests, so that one setting can be overridden before the
    // effect runs.
    PropertyTree& settings() { return _settings; }
};

// One factor v, between 0.85 and 1.15, scales all three channels, so brightness varies while the
// hue stays put. The base colour is close to the included colour the parameter test expects: 177,
// 150 and 111 over 255 are about 0.694, 0.588 and 0.435.
std::shared_ptr<RgbImage> skinTexture(int w, int h) {
    return test::makeImage(w, h, [](int x, int y) {
        const float v = 1.0f + 0.15f * std::sin(1.3f * static_cast<float>(x)) * std::cos(1.1f * static_cast<float>(y));
        return PixelRGB<float>(0.69f * v, 0.59f * v, 0.44f * v);
    });
}

struct Outcome {
    std::shared_ptr<RgbImage> out;
    bool ok = false;
};

// The input doubles as the developed image of the context. Without secondInput the call gets a
// null second image, and an empty rect stands for the whole input.
Outcome run(SkinSoftenerEffect& effect, const std::shared_ptr<RgbImage>& in, bool secondInput, bool exportMode = false,
            _Rect<int> rect = {}) {
    auto context = std::make_shared<EffectContext>();
    context->exportMode = exportMode;
    context->inImageDeveloped = in;
    effect.setContext(context);
    Outcome r;
    r.out = test::makeImage(in->width(), in->height(), PixelRGB<float>(-3.0f));
    EffectCallContext ctx(in, r.out, secondInput ? thumbnailOf(*in) : nullptr, rect.isEmptyRect() ? in->rect() : rect,
                          nullptr, nullptr);
    r.ok = effect.processImage(ctx);
    return r;
}

// The sizes are compared first because memcmp reads a's byte count from both buffers.
bool bitEqual(const RgbImage& a, const RgbImage& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0;
}

TEST(SkinSoftenerEffect, TheFactoryMakesItWithItsTenParameters) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKSkinSoftenerEffect, nullptr);
    ASSERT_TRUE(effect);
    struct Row {
        const char* name;
        float min, max, def;
        bool hidden;
    };
    const Row rows[] = {{"Portrait size", 1, 100, 30, false},
                        {"Small details amount", 0, 100, 50, false},
                        {"Medium details amount", 0, 100, 50, false},
                        {"Large details amount", 0, 100, 0, false},
                        {"Color range", 1, 100, 50, false},
                        {"Color exclusion range", 1, 100, 50, false},
                        {"Smoothness", 1, 100, 50, false},
                        {"Show mask", 0, 1, 0, false},
                        {"Use face detection", 0, 10, 0, false},
                        {"Additional colors", 0, 1, 0, true}};
    // This has to be an ASSERT: the loop below indexes the parameters by row, and a shorter list
    // would be read past its end.
    ASSERT_EQ(effect->parameters().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Parameter& p = effect->parameters()[i];
        EXPECT_EQ(p.name(), rows[i].name);
        EXPECT_EQ(p.minValue(), rows[i].min) << rows[i].name;
        EXPECT_EQ(p.maxValue(), rows[i].max) << rows[i].name;
        EXPECT_EQ(p.defaultValue(), rows[i].def) << rows[i].name;
        EXPECT_EQ(p.isHidden(), rows[i].hidden) << rows[i].name;
        // The mapping must be the identity: 37.5 comes back as 37.5, so the effect sees slider
        // values unscaled.
        EXPECT_EQ(p.valueMapping()(37.5f), 37.5f) << rows[i].name;
    }
    // boost::get throws when the variant holds another type, so this line also checks the kind of
    // the optional data.
    const auto colors = boost::get<std::vector<Parameter::EffectParameter>>(effect->parameters()[9].optionalData());
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_EQ(colors[0].first, "included_color");
    EXPECT_EQ(colors[0].second, (std::map<std::string, float>{{"B", 111}, {"G", 150}, {"R", 177}}));

    for (const char* amount : {"Small details amount", "Medium details amount", "Large details amount"})
        findParameter(effect->parameters(), amount)->setValue(0.0f);
    EXPECT_TRUE(effect->isNeedProcessing()) << "the amounts exist, whatever their values";
}

TEST(SkinSoftenerEffect, APortraitOf300GivesTheDefaultSigmasAndAmounts) {
    SkinSoftenerEffect effect;
    float sigma[4], amounts[3];
    skinSoftenerSigmas(effect, 300.0f, sigma);
    skinSoftenerAmounts(effect, amounts);
    // Each value is a fixed share of the portrait size: 0.6 / 300 = 0.002, then 0.0035, 0.01 and
    // 0.02.
    const float expected[4] = {0.6f, 1.05f, 3.0f, 6.0f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(sigma[k], expected[k], 1e-5f) << k;
    // A slider at its default of 50 becomes -0.75, while the large details, at 0, must give
    // exactly zero.
    EXPECT_FLOAT_EQ(amounts[0], -0.75f);
    EXPECT_FLOAT_EQ(amounts[1], -0.75f);
    EXPECT_EQ(amounts[2], 0.0f);

    // Equal sizes still give sigmas 1.01 apart.
    TestSoftener equal;
    // 0.002 x 300 = 0.6 equals the first sigma, so the second is expected at 1.01 x 0.6 = 0.606
    // instead.
    equal.settings().put("size_small", 0.002f);
    skinSoftenerSigmas(equal, 300.0f, sigma);
    EXPECT_FLOAT_EQ(sigma[1], 1.01f * sigma[0]);
}

TEST(SkinSoftenerEffect, WithoutASecondInputOrAmountsTheInputPasses) {
    const auto in = skinTexture(40, 30);
    SkinSoftenerEffect strongest;
    // With every parameter at its maximum, the unchanged output can only come from the missing
    // second input.
    for (Parameter& p : strongest.parameters()) p.setValue(p.maxValue());
    const Outcome copied = run(strongest, in, false);
    EXPECT_TRUE(copied.ok);
    EXPECT_TRUE(bitEqual(*copied.out, *in)) << "no second input: a bit copy";

    for (bool exportMode : {false, true}) {
        SkinSoftenerEffect zero;
        for (const char* amount : {"Small details amount", "Medium details amount", "Large details amount"})
            findParameter(zero.parameters(), amount)->setValue(0.0f);
        const Outcome r = run(zero, in, true, exportMode);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(bitEqual(*r.out, *in)) << exportMode;
    }

    // Large enough for blurs of a pixel and more at the default portrait size.
    const auto portrait = skinTexture(400, 300);
    SkinSoftenerEffect softener;
    const Outcome softened = run(softener, portrait, true);
    double before = 0.0, after = 0.0;
    // Sums the green steps between horizontal neighbours inside a border of one pixel; softening
    // must take away more than 30 percent of them.
    for (int y = 1; y < 299; ++y)
        for (int x = 1; x < 399; ++x) {
            before += std::fabs(portrait->at(x, y).g - portrait->at(x - 1, y).g);
            after += std::fabs(softened.out->at(x, y).g - softened.out->at(x - 1, y).g);
        }
    EXPECT_LT(after, 0.7 * before) << "the defaults soften the skin-coloured texture";
}

TEST(SkinSoftenerEffect, ThumbnailsPassWhenTheSettingSaysSo) {
    struct Case {
        int w, h;
        bool disable;
        bool copied;
    };
    // 199 against 200 pins the width at which an image stops passing as a thumbnail, and the third
    // case shows that the small one is processed once the setting is off.
    for (const Case& c : {Case{199, 150, true, true}, Case{200, 150, true, false}, Case{199, 150, false, false}}) {
        TestSoftener effect;
        effect.settings().put("disable_for_thumbnails", c.disable);
        const auto in = skinTexture(c.w, c.h);
        const Outcome r = run(effect, in, true);
        EXPECT_EQ(bitEqual(*r.out, *in), c.copied) << c.w << " " << c.disable;
    }
}

TEST(SkinSoftenerEffect, AnOutputOfAnotherSizeIsRefused) {
    SkinSoftenerEffect effect;
    const auto in = skinTexture(10, 8);
    auto out = test::makeImage(9, 8, PixelRGB<float>(-3.0f));
    EffectCallContext ctx(in, out, in, in->rect(), nullptr, nullptr);
    // Starts as true so that the false checked below must come from processImage.
    bool ok = true;
    const std::string err = test::captureStderr([&] { ok = effect.processImage(ctx); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos) << err;
    EXPECT_EQ(out->at(0, 0), PixelRGB<float>(-3.0f));
}

TEST(SkinSoftenerEffect, TheFirstFaceSetsThePortraitSizeAndItsSkinMaskIsPlacedInTheRegion) {
    // A developed canvas of 60 x 40 whose right half is the run's region; the
    // face skin mask covers the canvas's columns 40 and beyond.
    const auto canvas = skinTexture(60, 40);
    auto faces = std::make_shared<SkinSoftenerFaces>();
    FaceLandmarks face;
    face.fill(_Point<int>(45, 20));  // the probes sample the skin
    faces->faces.push_back(face);
    faces->firstJawWidth = 25.0f;
    auto skin = std::make_shared<_ImageData<float>>(_Size<int>(60, 40), 0.0f, MASK_DATA);
    // The mask is in canvas coordinates. The region starts at column 30, so the skin begins at
    // column 10 of the output.
    for (int y = 0; y < 40; ++y)
        for (int x = 40; x < 60; ++x) skin->at(x, y) = 1.0f;
    faces->skinMask = skin;
    int asked = 0;
    // Stands in for the face detection and counts its calls; it must receive the whole developed
    // canvas, not the 30 x 40 region.
    TestSoftener effect([&](std::shared_ptr<const RgbImage> developed) {
        ++asked;
        EXPECT_EQ(developed->size(), _Size<int>(60, 40));
        return faces;
    });
    effect.settings().put("verbose_level", 2);
    // The default is 0, under which the faces would not set the portrait size; any of the checks
    // below needs a value above it.
    findParameter(effect.parameters(), "Use face detection")->setValue(5.0f);
    findParameter(effect.parameters(), "Show mask")->setValue(1.0f);
    const auto region = canvas->copy({30, 0, 30, 40});
    auto context = std::make_shared<EffectContext>();
    context->exportMode = false;
    context->inImageDeveloped = canvas;
    effect.setContext(context);
    auto out = test::makeImage(30, 40);
    EffectCallContext ctx(region, out, thumbnailOf(*canvas), {30, 0, 30, 40}, nullptr, nullptr);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(effect.processImage(ctx));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(asked, 1);
    EXPECT_NE(printed.find("  Portrait size: 25\n"), std::string::npos) << printed;
    EXPECT_EQ(out->at(5, 20).r, 0.0f) << "canvas column 35 is outside the face skin";
    // Catches a mask applied without the region's offset: column 15 of the mask itself is 0, and
    // only 15 + 30 = 45 lies in the skin.
    EXPECT_GT(out->at(15, 20).r, 0.0f) << "canvas column 45 is inside it";
}

}  // namespace
}  // namespace vusk
