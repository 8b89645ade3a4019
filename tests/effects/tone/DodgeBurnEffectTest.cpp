/*
 * Makes the effect through the factory, sets its five parameters, runs it on a random image and
 * checks the line it prints to standard output as well as the pixels it returns.
 */
#include "effects/tone/DodgeBurnEffect.h"

#include <gtest/gtest.h>

#include "effects/EffectTestImages.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

TEST(DodgeBurn, PrintsItsValuesAndPassesTheInputThrough) {
    struct Case {
        float amount, x, y, radius, strength;
        // The amount is printed as a hundredth of its slider, 25 as 0.250, while the strength
        // appears as set, -40 as -40.000.
        const char* line;
    } cases[] = {
        {100, 0, 0, 0, 0, "DodgeBurn amount:1.000 x:0.000 y:0.000 R:0.000 S:0.000 \n"},
        {25, 0.5f, 0.25f, 1.0f, -40, "DodgeBurn amount:0.250 x:0.500 y:0.250 R:1.000 S:-40.000 \n"},
    };
    for (const auto& c : cases) {
        auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKDodgeBurnEffect, nullptr);
        ASSERT_TRUE(effect);
        const float values[] = {c.amount, c.x, c.y, c.radius, c.strength};
        for (int i = 0; i < 5; ++i) effect->parameters()[static_cast<std::size_t>(i)].setValue(values[i]);
        // Values from -0.5 to 1.5 would reveal a clamp, since all 15 pixels of the 5 by 3 image
        // must come back exactly.
        const auto in = makeRandomImage(5, 3, 7, -0.5f, 1.5f);
        // The output starts with other content, as a pooled buffer would.
        testing::internal::CaptureStdout();
        const auto out = runEffect(*effect, in);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(out->data()[i], in->data()[i]) << i;
    }
}

}  // namespace
