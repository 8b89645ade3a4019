// What every effect on a baked colour table shares: made by the factory, one
// fill per setting and one per change, over-range values kept, and an output
// of the wrong size refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColorTableRun.h"
#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "effects/color/BWChannelsEffect.h"
#include "effects/color/BrillianceWarmthEffect.h"
#include "effects/color/ChannelMixerEffect.h"
#include "effects/color/ChannelsEffect.h"
#include "effects/color/ColorBalanceEffect.h"
#include "effects/color/FoliageEnhanceEffect.h"
#include "effects/color/HueShiftEffect.h"
#include "effects/color/PolarizeEffect.h"
#include "effects/color/SplitToningEffect.h"
#include "effects/color/SplitWarmthEffect.h"
#include "effects/color/VibranceEffect.h"
#include "effects/color/WarmSkylightEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// One row per effect, so that the tests below can run the same loop over unrelated effect classes.
struct TableEffect {
    const char* id;
    // A parameter to change and two values of it that give different tables.
    const char* parameter;
    float first, second;
    // Reads the fill count of an effect held by its base class; each row supplies the fillsOf
    // instance for its own class.
    int (*fills)(const Effect&);
};

// The cast to a reference throws std::bad_cast if the factory made another class than the row
// names, so a wrong pairing of id and type cannot pass unnoticed.
template <typename E>
int fillsOf(const Effect& e) {
    return test::tableFills(&dynamic_cast<const E&>(e));
}

// The first and second values must lead to different tables, or the fill counts expected below
// would not be reached. A new effect on a colour table joins the shared tests by getting a row
// here.
const TableEffect kEffects[] = {
    {effect_id::VUSKColorBalanceEffect, "SRed", 30.0f, -30.0f, fillsOf<ColorBalanceEffect>},
    {effect_id::VUSKBWChannelsEffect, "lRed", 30.0f, -30.0f, fillsOf<BWChannelsEffect>},
    {effect_id::VUSKChannelMixerEffect, "RGreen", 30.0f, -30.0f, fillsOf<ChannelMixerEffect>},
    {effect_id::VUSKChannelsEffect, "hGreen", 30.0f, -30.0f, fillsOf<ChannelsEffect>},
    {effect_id::VUSKPolarizeEffect, "Amount", 30.0f, 80.0f, fillsOf<PolarizeEffect>},
    {effect_id::VUSKFoliageEnhanceEffect, "Amount", 30.0f, 80.0f, fillsOf<FoliageEnhanceEffect>},
    {effect_id::VUSKSplitToningEffect, "HighlightsSaturation", 30.0f, 80.0f, fillsOf<SplitToningEffect>},
    {effect_id::VUSKSplitWarmthEffect, "Warm Colors", 30.0f, -30.0f, fillsOf<SplitWarmthEffect>},
    {effect_id::VUSKHueShiftEffect, "Hue", 30.0f, -30.0f, fillsOf<HueShiftEffect>},
    {effect_id::VUSKBrillianceWarmthEffect, "Warmth", 30.0f, -30.0f, fillsOf<BrillianceWarmthEffect>},
    {effect_id::VUSKWarmSkylightEffect, "Amount", 30.0f, 80.0f, fillsOf<WarmSkylightEffect>},
    {effect_id::VUSKVibranceEffect, "Vibrance", 30.0f, -30.0f, fillsOf<VibranceEffect>},
};

// Returns the effect with its parameter already at the row's first value, or null if the factory
// cannot make the id.
std::shared_ptr<Effect> make(const TableEffect& t) {
    auto e = EffectFactory::instance().makeEffectWithID(t.id, nullptr);
    if (e) findParameter(e->parameters(), t.parameter)->setValue(t.first);
    return e;
}

TEST(ColorTableEffects, FillOncePerSettingAndOncePerChange) {
    const auto in = rowImage({{0.2f, 0.5f, 0.7f}, {0.6f, 0.3f, 0.1f}});
    for (const TableEffect& t : kEffects) {
        const auto e = make(t);
        ASSERT_TRUE(e) << t.id;
        // Setting the same value again must not refill, while each real change must. The last step
        // returns to the first value and still counts a third fill, so just the latest table is
        // kept, not one per setting seen.
        const float values[] = {t.first, t.first, t.second, t.second, t.first};
        const int fills[] = {1, 1, 2, 2, 3};
        for (int i = 0; i < 5; ++i) {
            findParameter(e->parameters(), t.parameter)->setValue(values[i]);
            processDirect(*e, in);
            EXPECT_EQ(t.fills(*e), fills[i]) << t.id << " run " << i;
        }
    }
}

TEST(ColorTableEffects, OverRangeChannelsKeepTheirExcess) {
    // The same colour inside the cube and pushed past it: the difference rides on top unchanged (black and
    // white sends its headroom through the table, and so differs).
    for (const TableEffect& t : kEffects) {
        // Wrapped in std::string so that the characters are compared, not the pointers.
        if (std::string(t.id) == effect_id::VUSKBWChannelsEffect) continue;
        const auto e = make(t);
        // Cut to the 0 to 1 range, the second pixel equals the first, so both read the same table
        // entry and its interpolation error cancels in the difference. That is why 1e-5 is enough
        // here. What remains is 1.3 - 1.0 = 0.3 on red and -0.2 on blue.
        const auto out = processDirect(*e, rowImage({{1.0f, 0.6f, 0.0f}, {1.3f, 0.6f, -0.2f}}));
        const PixelRGB<float> a = out->data()[0], b = out->data()[1];
        EXPECT_NEAR(b.r - a.r, 0.3f, 1e-5f) << t.id;
        EXPECT_NEAR(b.g - a.g, 0.0f, 1e-5f) << t.id;
        EXPECT_NEAR(b.b - a.b, -0.2f, 1e-5f) << t.id;
    }
}

TEST(ColorTableEffects, RefuseAnOutputOfAnotherSize) {
    for (const TableEffect& t : kEffects) {
        const auto e = make(t);
        const auto in = rowImage({{0.3f, 0.3f, 0.3f}, {0.5f, 0.5f, 0.5f}});
        // One pixel against two in the input. The value 7 is a marker that shows whether anything
        // was written.
        auto out = rowImage({{7.0f, 7.0f, 7.0f}});
        EffectCallContext ctx(in, out, nullptr, {}, nullptr, nullptr);
        // Starts as true so that the check below passes just when processImage itself returned
        // false.
        bool ok = true;
        const std::string err = captureStderr([&] { ok = e->processImage(ctx); });
        EXPECT_FALSE(ok) << t.id;
        EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos) << t.id << ": " << err;
        EXPECT_EQ(out->data()[0], PixelRGB<float>(7.0f, 7.0f, 7.0f)) << t.id;
        // The size is checked before the table is built, so a refused call leaves no fill behind.
        EXPECT_EQ(t.fills(*e), 0) << t.id;
    }
}

}  // namespace
