/*
 * Runs the focus, gradient and zoom blurs as whole effects on generated pictures and checks the
 * geometry that the focus blur derives from its call. The effect tests build an effect, set
 * sliders by name, send a picture through processImageWrapper and compare the output with the
 * input or with another run. The geometry tests stop before any blurring and read the settings
 * returned by variableBlurCall. The zoom blur can print to standard output, so tests that check or
 * silence this wrap the call in a capture that must be closed again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "effects/EffectTestImages.h"
#include "effects/blur/VariableBlurCall.h"
#include "effects/blur/VariableBlurEffects.h"
#include "effects/blur/ZoomBlur.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::RgbImage;
using Px = PixelRGB<float>;

// Handed to variableBlurCall together with the focus effect's parameters, so that the geometry can
// be read without running the blur.
constexpr VariableBlurShape kFocus{"Inner radius", "Radius difference", 20.0f, true, false, false};

// The looked-up parameter is used without a check, so the name must be one the effect has.
void set(Effect& e, const std::string& name, float v) { findParameter(e.parameters(), name)->setValue(v); }

// The comparison is by content, since id is a std::string. Whatever is neither focus nor gradient
// becomes a zoom blur, so a new identifier in kIds needs its own branch here.
std::unique_ptr<Effect> make(const std::string& id) {
    if (id == effect_id::VUSKFocusBlurFastEffect) return std::make_unique<FocusBlurFastEffect>();
    if (id == effect_id::VUSKGradientBlurEffect) return std::make_unique<GradientBlurEffect>();
    return std::make_unique<ZoomBlurEffect>();
}

const char* const kIds[] = {effect_id::VUSKFocusBlurFastEffect, effect_id::VUSKGradientBlurEffect,
                            effect_id::VUSKZoomBlurEffect};

// Exact comparison over the area of a, so b must be at least as large. A NaN in either picture
// makes them differ.
bool same(const RgbImage& a, const RgbImage& b) {
    for (int i = 0; i < a.width() * a.height(); ++i)
        if (a.data()[i].r != b.data()[i].r || a.data()[i].g != b.data()[i].g || a.data()[i].b != b.data()[i].b)
            return false;
    return true;
}

TEST(VariableBlurEffectsTest, RegisteredUnderTheirIdentifiers) {
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        const auto e = EffectFactory::instance().makeEffectWithID(id, nullptr);
        ASSERT_TRUE(e);
        // Wrapping id in a std::string compares the text; == on two char pointers would compare
        // addresses. The counts change whenever an effect gains or loses a parameter.
        EXPECT_EQ(e->parameters().size(), std::string(id) == effect_id::VUSKZoomBlurEffect       ? 6u
                                          : std::string(id) == effect_id::VUSKGradientBlurEffect ? 9u
                                                                                                 : 8u);
    }
}

TEST(VariableBlurEffectsTest, WorkedExampleOfTheFocusGeometry) {
    // A 600 x 400 input showing that much of a 6000 x 4000 picture at its own
    // resolution: scale 1, and the radii of the whole picture.
    FocusBlurFastEffect e;
    set(e, "Amount", 50.0f);
    const auto in = test::makeImage(600, 400);
    auto ctx = test::callOn(in, _Rect<int>{0, 0, 600, 400}, test::fakeSourceImage(6000, 4000));
    const VariableBlurCall call = variableBlurCall(e.parameters(), ctx, kFocus);
    // The short side comes from the 6000 x 4000 source and not from the 600 x 400 input, and the
    // radii and centre are likewise those of the whole picture. The centre is (6000 - 1) / 2 =
    // 2999.5, cut to 2999, and lies outside this input.
    EXPECT_EQ(call.settings.minSide, 4000);
    EXPECT_EQ(call.settings.maxRadius, 37);
    EXPECT_EQ(call.settings.innerRadius, 600);
    EXPECT_EQ(call.settings.outerRadius, 3377);
    EXPECT_EQ(call.settings.centerX, 2999);
    EXPECT_EQ(call.settings.centerY, 1999);
}

TEST(VariableBlurEffectsTest, GeometryOfWholeImageAndRegionCalls) {
    FocusBlurFastEffect e;
    set(e, "Amount", 100.0f);
    struct Case {
        const char* name;
        int w, h;
        _Rect<int> region;
        std::shared_ptr<Image> source;
        int cx, cy, inner, maxRadius;
    };
    const Case cases[] = {
        // No source, or a region without area: the input is the whole image.
        {"no source", 101, 61, {0, 0, 101, 61}, nullptr, 50, 30, 9, 1},
        {"empty region", 101, 61, {5, 5, 0, 0}, test::fakeSourceImage(1000, 800), 50, 30, 9, 1},
        // Side under 54: maxRadius 1 at any amount.
        {"small side", 80, 53, {0, 0, 80, 53}, test::fakeSourceImage(80, 53), 39, 26, 7, 1},
        // Twice the region's resolution, the centre moved by its origin.
        {"region", 400, 320, {100, 50, 200, 160}, test::fakeSourceImage(1000, 800), 799, 699, 240, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = test::makeImage(c.w, c.h);
        auto ctx = test::callOn(in, c.region, c.source);
        const VariableBlurCall call = variableBlurCall(e.parameters(), ctx, kFocus);
        // The expected centres follow (side - 1) / 2, less the region's origin, times the scale,
        // then truncated. For the region case x is (499.5 - 100) * 2 = 799 and y is (399.5 - 50) *
        // 2 = 699, so truncating before scaling would give 798 and 698.
        EXPECT_EQ(call.settings.centerX, c.cx);
        EXPECT_EQ(call.settings.centerY, c.cy);
        // The expected inner radii are 15 hundredths of the short side at the input's scale,
        // truncated: 61 gives 9.15 and then 9, 53 gives 7.95 and then 7, and 800 at twice the size
        // gives 240.
        EXPECT_EQ(call.settings.innerRadius, c.inner);
        EXPECT_EQ(call.settings.maxRadius, c.maxRadius);
    }
}

TEST(VariableBlurEffectsTest, DefaultsAndZeroOpacityGiveTheInput) {
    const auto in = test::makeRandomImage(48, 40, 9);
    for (const char* id : kIds) {
        // The first pass leaves every slider at its default. The second raises Amount to 100, so
        // that only the zero Opacity can account for an unchanged picture.
        for (bool zeroOpacity : {false, true}) {
            SCOPED_TRACE(testing::Message() << id << (zeroOpacity ? " opacity 0" : " defaults"));
            auto e = make(id);
            if (zeroOpacity) {
                set(*e, "Amount", 100.0f);
                set(*e, "Opacity", 0.0f);
            }
            // The capture has to be closed before another starts. That is why the call inside it
            // is checked with EXPECT: an ASSERT would return early and leave it open.
            testing::internal::CaptureStdout();
            auto ctx = test::callOn(in);
            EXPECT_TRUE(e->processImageWrapper(ctx));
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_TRUE(same(*ctx.outImage, *in));
            // The zoom blur prints this line in both passes; the other two print nothing.
            EXPECT_EQ(printed, std::string(id) == effect_id::VUSKZoomBlurEffect ? "PASS\n" : "");
        }
    }
}

TEST(VariableBlurEffectsTest, ConstantImageStaysConstantBordersIncluded) {
    const auto in = test::makeImage(90, 70, Px(0.4f));
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        auto e = make(id);
        set(*e, "Amount", 100.0f);
        auto ctx = test::callOn(in);
        ASSERT_TRUE(e->processImageWrapper(ctx));
        // The borders count as well: a window cut off at the edge but still divided by its full
        // size would darken them.
        for (int i = 0; i < 90 * 70; ++i) ASSERT_NEAR(ctx.outImage->data()[i].g, 0.4f, 1e-4f) << i;
    }
}

TEST(VariableBlurEffectsTest, HalfOpacityIsHalfWayAndSharpCentreKept) {
    const auto in = test::checkerboard(96, 80, 3, 0.1f, 0.9f);
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        auto full = make(id), half = make(id);
        set(*full, "Amount", 100.0f);
        set(*half, "Amount", 100.0f);
        set(*half, "Opacity", 50.0f);
        auto a = test::callOn(in), b = test::callOn(in);
        ASSERT_TRUE(full->processImageWrapper(a));
        ASSERT_TRUE(half->processImageWrapper(b));
        // If the full blur changed nothing, the half-way comparison below would hold trivially.
        EXPECT_FALSE(same(*a.outImage, *in));
        // Rays of the zoom that cross may write in either order, so only the
        // box blurs are compared pixel by pixel.
        if (std::string(id) != effect_id::VUSKZoomBlurEffect) {
            // A step of 7 shares no factor with the width of 96, so the sampled columns shift from
            // row to row.
            for (int i = 0; i < 96 * 80; i += 7)
                EXPECT_NEAR(b.outImage->data()[i].r, 0.5f * (in->data()[i].r + a.outImage->data()[i].r), 1e-5f);
        }
        // The centre pixel is in the sharp part of all three.
        EXPECT_EQ(a.outImage->at(47, 39).r, in->at(47, 39).r);
    }
}

TEST(VariableBlurEffectsTest, HandlesOnlyInAPreview) {
    // 800 x 800: handles of 4 x 4 white pixels.
    const auto in = test::makeImage(800, 800, Px(0.25f));
    // The blur leaves the constant 0.25 as it is, so a value of exactly 1 can only come from a
    // handle. The preview expects nine handles of 16 pixels, 144 in all; one that was clipped or
    // overlapped another would lower the count.
    for (bool exporting : {true, false}) {
        SCOPED_TRACE(exporting ? "export" : "preview");
        FocusBlurFastEffect e;
        set(e, "Amount", 10.0f);
        // Brings the outer handles inside the picture.
        set(e, "Radius difference", 20.0f);
        auto context = std::make_shared<EffectContext>();
        context->exportMode = exporting;
        e.setContext(context);
        auto ctx = test::callOn(in);
        ASSERT_TRUE(e.processImageWrapper(ctx));
        int white = 0;
        for (int i = 0; i < 800 * 800; ++i) white += ctx.outImage->data()[i].r == 1.0f;
        EXPECT_EQ(white, exporting ? 0 : 9 * 16);
    }
}

TEST(VariableBlurEffectsTest, SmallRegionOfAHugeSourceStaysInside) {
    const auto in = test::makeRandomImage(40, 30, 4);
    for (const char* id : kIds) {
        // At scale 1 the first region puts the centre near (999, 499), well outside the 40 x 30
        // input. The second stretches a single source pixel over the whole input, which moves the
        // centre far further out.
        for (const _Rect<int>& region : {_Rect<int>{2000, 1500, 40, 30}, _Rect<int>{0, 0, 1, 1}}) {
            SCOPED_TRACE(id);
            auto e = make(id);
            set(*e, "Amount", 100.0f);
            auto ctx = test::callOn(in, region, test::fakeSourceImage(6000, 4000));
            ASSERT_TRUE(e->processImageWrapper(ctx));
            for (int i = 0; i < 40 * 30; ++i) ASSERT_TRUE(std::isfinite(ctx.outImage->data()[i].r));
        }
    }
}

TEST(VariableBlurEffectsTest, OnePixelSidesGiveAnOutputOfTheInputSize) {
    for (const char* id : kIds) {
        for (const _Size<int>& size : {_Size<int>{1, 1}, _Size<int>{1, 17}, _Size<int>{23, 1}, _Size<int>{2, 3}}) {
            SCOPED_TRACE(testing::Message() << id << " " << size.width << "x" << size.height);
            const auto in = test::makeRandomImage(size.width, size.height, 2);
            auto e = make(id);
            set(*e, "Amount", 100.0f);
            testing::internal::CaptureStdout();
            auto ctx = test::callOn(in);
            EXPECT_TRUE(e->processImageWrapper(ctx));
            // Closes the capture and drops the text, which keeps the zoom blur's line out of the
            // test log. The ASSERT below may return early because nothing is open any more.
            testing::internal::GetCapturedStdout();
            for (int i = 0; i < size.width * size.height; ++i) ASSERT_TRUE(std::isfinite(ctx.outImage->data()[i].b));
        }
    }
}

}  // namespace
}  // namespace vusk
