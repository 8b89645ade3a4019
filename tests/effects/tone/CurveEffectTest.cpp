/*
 * Checks the curve effect, which has a master curve and one curve each for red, green and blue. A
 * curve travels in its parameter's optional data as a float list, not in the slider value: the
 * first float is the warp control, and the rest are x, y pairs. Some tests run the effect on a
 * ramp image, while ChannelTables calls the table builder directly and compares it with
 * buildCurveLUT. Together they fix when a channel is left untouched, when it is clamped and which
 * lists are refused.
 */
#include "effects/tone/CurveEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/variant/get.hpp>
#include <cmath>
#include <limits>

#include "effects/EffectTestImages.h"
#include "color/CurveLUT.h"
#include "common/TestUtil.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// Indexes into the effect's parameter vector, so the order must match the names RGB, R, G, B
// checked in the first test.
enum Channel { kMaster = 0, kRed = 1, kGreen = 2, kBlue = 3 };

std::shared_ptr<RgbImage> rampImage() {
    // Every channel runs over -0.2 .. 1.3 so that both clamps show.
    auto image = makeImage(151, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 151; ++x) {
            // Red climbs from -0.2 at x = 0 to 1.3 at x = 150, green falls from 1.3 to -0.2, and
            // blue climbs from 0 to 0.75.
            const float v = -0.2f + x * 0.01f;
            image->at(x, y) = {v, 1.1f - v, v * 0.5f + 0.1f};
        }
    return image;
}

TEST(CurveEffect, FactoryAndParameters) {
    auto effect = EffectFactory::instance().makeEffectWithID("VUSKCurveEffect", nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->id(), "VUSKCurveEffect");
    const auto& p = effect->parameters();
    ASSERT_EQ(p.size(), 4u);
    const char* names[] = {"RGB", "R", "G", "B"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].name(), names[i]);
        EXPECT_EQ(p[i].minValue(), 0.0f);
        EXPECT_EQ(p[i].maxValue(), 100.0f);
        EXPECT_EQ(p[i].defaultValue(), 50.0f);
        EXPECT_TRUE(boost::get<std::vector<float>>(p[i].optionalData()).empty());
    }
}

TEST(CurveEffect, DefaultCurvesAreTheExactIdentity) {
    CurveEffect effect;
    auto input = rampImage();
    // Infinity and values far outside 0..1 would not survive a clamp or a table lookup, so exact
    // equality shows that a channel with an empty list is not processed at all.
    input->at(0, 0) = {std::numeric_limits<float>::infinity(), -3.0f, 40.0f};
    const auto output = runEffect(effect, input);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 151; ++x) ASSERT_EQ(output->at(x, y), input->at(x, y)) << x << "," << y;
}

TEST(CurveEffect, MasterDiagonalIsIdentityWithinTheUnitRange) {
    CurveEffect effect;
    // Warp 0.5 means gamma 1, followed by the points (0, 0) and (1, 1).
    effect.parameters()[kMaster].setOptionalData(std::vector<float>{0.5f, 0.0f, 0.0f, 1.0f, 1.0f});
    const auto input = rampImage();
    const auto output = runEffect(effect, input);
    for (int x = 0; x < 151; ++x) {
        const PixelRGB<float> in = input->at(x, 1);
        // Unlike an empty list, a diagonal that is set explicitly does go through the table and
        // therefore clamps to 0..1.
        expectPixelNear(output->at(x, 1), clampValue(in), 1.5e-4f);
    }
    // Red is -0.2 at the left end and 1.3 at the right end, so these two pixels show the lower and
    // the upper clamp exactly.
    EXPECT_EQ(output->at(0, 0).r, 0.0f);
    EXPECT_EQ(output->at(150, 0).r, 1.0f);
}

TEST(CurveEffect, InvertedRedCurve) {
    CurveEffect effect;
    // The points (0, 1) and (1, 0) turn the channel round, so 0.2 becomes 0.8.
    effect.parameters()[kRed].setOptionalData(std::vector<float>{0.5f, 0.0f, 1.0f, 1.0f, 0.0f});
    const auto input = rampImage();
    const auto output = runEffect(effect, input);
    for (int x = 0; x < 151; ++x) {
        const PixelRGB<float> in = input->at(x, 2);
        const PixelRGB<float> out = output->at(x, 2);
        EXPECT_NEAR(out.r, 1.0f - clampUnit(in.r), 1.5e-4f) << "r = " << in.r;
        // Channels without a list keep their exact values, also where those lie outside 0..1.
        EXPECT_EQ(out.g, in.g);
        EXPECT_EQ(out.b, in.b);
    }
}

TEST(CurveEffect, ChannelTables) {
    // Too short a list: the identity.
    EXPECT_TRUE(CurveEffect::buildChannelTable({0.5f, 0.0f, 0.0f, 1.0f}, 10000).empty());
    EXPECT_TRUE(CurveEffect::buildChannelTable({}, 10000).empty());
    // An unpaired last float is ignored.
    EXPECT_EQ(CurveEffect::buildChannelTable({0.5f, 0.0f, 0.0f, 0.5f, 0.8f, 1.0f}, 10000),
              buildCurveLUT({{0.0f, 0.0f}, {0.5f, 0.8f}}, 10000, 1.0f));
    // The warp control maps to the gamma: 0 -> 3.5, 1 -> 0.25.
    const std::vector<float> points{0.0f, 0.0f, 0.3f, 0.6f, 1.0f, 1.0f};
    auto withG = [&](float g) {
        std::vector<float> list{g};
        list.insert(list.end(), points.begin(), points.end());
        return CurveEffect::buildChannelTable(list, 10000);
    };
    const CurveControlPoints pts{{0.0f, 0.0f}, {0.3f, 0.6f}, {1.0f, 1.0f}};
    // Every g below 7/6 has its gamma, outside the nominal 0..1 as well.
    struct Case {
        float g, gamma;
    };
    // The expected gammas lie on two straight lines that meet at g = 0.5: 3.5 - 5g below it and
    // 1.75 - 1.5g above it. So -0.5 gives 6, 1.1 gives 0.1, and the second line reaches 0 at 7/6.
    for (const Case& c : {Case{0.0f, 3.5f}, Case{1.0f, 0.25f}, Case{0.5f, 1.0f}, Case{1.1f, 0.1f}, Case{-0.5f, 6.0f},
                          Case{-4.0f, 23.5f}}) {
        std::vector<float> table;
        const std::string err = captureStderr([&] { table = withG(c.g); });
        const std::vector<float> expected = buildCurveLUT(pts, 10000, c.gamma);
        ASSERT_EQ(table.size(), expected.size()) << "g " << c.g;
        float worst = 0.0f;
        // Keeps only the largest deviation, so a wrong table reports one failure instead of one
        // per entry.
        for (std::size_t i = 0; i < table.size(); ++i) worst = std::max(worst, std::fabs(table[i] - expected[i]));
        // g's own rounding moves the gamma by a few parts in 10^7.
        EXPECT_LT(worst, 1e-4f) << "g " << c.g << " -> gamma " << c.gamma;
        // A warp outside 0..1 that still has a gamma must not set off the guard message.
        EXPECT_EQ(err, "") << "g " << c.g;
    }
    // Beyond 0..1 the warp keeps growing instead of stopping at the ends:
    // the values at x = 0.15 (table entry 1500; at the control point x = 0.3
    // every gamma gives its y).
    struct At {
        float g, value;
    };
    for (const At& a : {At{1.1f, 0.0f}, At{1.0f, 0.0372f}, At{0.0f, 0.4565f}, At{-0.5f, 0.4443f}})
        EXPECT_NEAR(withG(a.g)[1500], a.value, 1e-3f) << "g " << a.g;
    // g of 7/6 and more (gamma 0 or negative) and g not a number have no
    // gamma: the points are used unwarped, with a guard message.
    for (float g :
         {1.17f, 2.0f, 1e9f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        // 1.17 lies just past the limit, with 1.75 - 1.5 * 1.17 = -0.005 as its gamma.
        std::vector<float> table;
        const std::string err = captureStderr([&] { table = withG(g); });
        // Exact equality, because the fallback must be the very table that gamma 1 gives.
        EXPECT_EQ(table, buildCurveLUT(pts, 10000, 1.0f)) << "g " << g;
        EXPECT_NE(err.find("has no gamma; the curve is not warped"), std::string::npos) << "g " << g << ": " << err;
    }
}

TEST(CurveEffect, OptionalDataOtherThanAFloatListThrows) {
    CurveEffect effect;
    // The text reads like a valid list, but the stored type decides, and a string is not
    // converted.
    effect.parameters()[kGreen].setOptionalData(std::string("0.5 0 0 1 1"));
    auto input = rampImage();
    // No pixel of the ramp holds -7 and no clamped curve could yield it, so any write to the
    // output would show.
    auto output = makeImage(input->width(), input->height(), PixelRGB<float>(-7.0f));
    EffectCallContext ctx(input, output, nullptr, {}, nullptr, nullptr);
    // Caught by hand because the message is checked as well as the type.
    try {
        effect.processImageWrapper(ctx);
        FAIL() << "no exception";
    } catch (const boost::bad_get& e) {
        EXPECT_STREQ(e.what(), "boost::bad_get: failed value get using boost::get");
    }
    // The output was not touched.
    EXPECT_EQ(output->at(10, 1), PixelRGB<float>(-7.0f));
}

TEST(CurveEffect, ConstructedFromAParameterVector) {
    CurveEffect reference;
    std::vector<Parameter> list = reference.getCurrentParameters();
    // The points (0, 0) and (1, 0.5) halve blue, so 0.8 becomes 0.4 while red keeps its exact
    // value.
    list[kBlue].setOptionalData(std::vector<float>{0.5f, 0.0f, 0.0f, 1.0f, 0.5f});
    CurveEffect effect(list);
    const auto output = runEffect(effect, makeImage(4, 2, PixelRGB<float>(0.8f)));
    EXPECT_NEAR(output->at(1, 1).b, 0.4f, 1e-4f);
    EXPECT_EQ(output->at(1, 1).r, 0.8f);

    // A vector that does not describe this effect falls back to the defaults.
    const std::string err = captureStderr([] { CurveEffect bad({Parameter("Amount", 0, 100, 0)}); });
    EXPECT_NE(err.find("Parameters is invalid! Effect will be processed with default parameters"), std::string::npos);
}

}  // namespace
