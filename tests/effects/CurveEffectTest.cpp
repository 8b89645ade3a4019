/*
 * Checks the curve effect from its parameters down to the tables it builds. Each of the four
 * parameters carries a float list as optional data: a warp control first, then x, y pairs. Most
 * tests set such a list, run the effect over a ramp that leaves the unit range, and compare
 * pixels. ChannelTables calls buildChannelTable directly and compares whole tables with those of
 * buildCurveLUT.
 */
#include "effects/tone/CurveEffect.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>
#include <cmath>
#include <limits>

#include "EffectTestImages.h"
#include "color/CurveLUT.h"
#include "common/TestUtil.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// Positions in the effect's parameter list, in the order RGB, R, G, B that the first test checks.
enum Channel { kMaster = 0, kRed = 1, kGreen = 2, kBlue = 3 };

std::shared_ptr<RgbImage> rampImage() {
    // Every channel runs over -0.2 .. 1.3 so that both clamps show.
    auto image = makeImage(151, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 151; ++x) {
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

// An empty list means no curve at all, which is stricter than a diagonal one: nothing is clamped
// or looked up, so values far out of range and infinity come back exactly.
TEST(CurveEffect, DefaultCurvesAreTheExactIdentity) {
    CurveEffect effect;
    auto input = rampImage();
    input->at(0, 0) = {std::numeric_limits<float>::infinity(), -3.0f, 40.0f};
    const auto output = runEffect(effect, input);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 151; ++x) ASSERT_EQ(output->at(x, y), input->at(x, y)) << x << "," << y;
}

TEST(CurveEffect, MasterDiagonalIsIdentityWithinTheUnitRange) {
    CurveEffect effect;
    // Warp 0.5 with the points (0, 0) and (1, 1). Unlike an empty list this goes through a table,
    // so the result is clamped to 0..1 and is exact just to the table's precision.
    effect.parameters()[kMaster].setOptionalData(std::vector<float>{0.5f, 0.0f, 0.0f, 1.0f, 1.0f});
    const auto input = rampImage();
    const auto output = runEffect(effect, input);
    for (int x = 0; x < 151; ++x) {
        const PixelRGB<float> in = input->at(x, 1);
        expectPixelNear(output->at(x, 1), clampValue(in), 1.5e-4f);
    }
    // Red is -0.2 in the first column and about 1.3 in the last, so these two pixels hit the lower
    // and upper clamp.
    EXPECT_EQ(output->at(0, 0).r, 0.0f);
    EXPECT_EQ(output->at(150, 0).r, 1.0f);
}

TEST(CurveEffect, InvertedRedCurve) {
    CurveEffect effect;
    // The points (0, 1) and (1, 0) turn red upside down: 0.3 becomes 0.7. Green and blue have no
    // curve and must keep even their out-of-range values.
    effect.parameters()[kRed].setOptionalData(std::vector<float>{0.5f, 0.0f, 1.0f, 1.0f, 0.0f});
    const auto input = rampImage();
    const auto output = runEffect(effect, input);
    for (int x = 0; x < 151; ++x) {
        const PixelRGB<float> in = input->at(x, 2);
        const PixelRGB<float> out = output->at(x, 2);
        EXPECT_NEAR(out.r, 1.0f - clampUnit(in.r), 1.5e-4f) << "r = " << in.r;
        EXPECT_EQ(out.g, in.g);
        EXPECT_EQ(out.b, in.b);
    }
}

// A curve needs the warp control and two full points, so five floats at least. The first list has
// the control, one point and a leftover float, which gives an empty table; the six floats further
// down hold two points and one to drop.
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
    EXPECT_EQ(withG(0.0f), buildCurveLUT(pts, 10000, 3.5f));
    EXPECT_EQ(withG(1.0f), buildCurveLUT(pts, 10000, 0.25f));
    // The midpoint gives gamma 1. A straight line from there to 0.25 at g = 1 falls by 1.5 per
    // unit of g, so it would reach 0 at 0.5 + 1 / 1.5 = 7/6.
    EXPECT_EQ(withG(0.5f), buildCurveLUT(pts, 10000, 1.0f));
    // g of 7/6 and more would make the gamma 0 or negative: held at g = 1.
    for (float g : {7.0f / 6.0f, 2.0f, 1e9f}) EXPECT_EQ(withG(g), withG(1.0f)) << "g " << g;
    EXPECT_EQ(withG(-4.0f), withG(0.0f));
    // A NaN still has to give a full table: 10000 steps have 10001 entries. Just the size is
    // checked, not the values.
    EXPECT_EQ(withG(std::numeric_limits<float>::quiet_NaN()).size(), 10001u);
}

TEST(CurveEffect, OptionalDataOtherThanAFloatListThrows) {
    CurveEffect effect;
    // The same numbers as a valid list, but held as text: the type decides, and nothing is parsed.
    effect.parameters()[kGreen].setOptionalData(std::string("0.5 0 0 1 1"));
    auto input = rampImage();
    auto output = makeImage(input->width(), input->height(), PixelRGB<float>(-7.0f));
    EffectCallContext ctx(input, output, nullptr, {}, nullptr, nullptr);
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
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
    // A blue curve ending at (1, 0.5) halves blue, so 0.8 becomes 0.4 while red stays at 0.8.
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
