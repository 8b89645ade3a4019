// The HDR tone effects, smart contrast, the graduated filter and the tints
// refuse an output of another size than the input and write nothing.
#include <gtest/gtest.h>

#include <string>

#include "EffectRun.h"
#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

TEST(ToneTintEffects, RefuseAnOutputOfAnotherSize) {
    const char* ids[] = {effect_id::VUSKExposureEffectHDR,      effect_id::VUSKContrastEffectHDR,
                         effect_id::VUSKDynBrightnessEffectHDR, effect_id::VUSKHighlightsEffectHDR,
                         effect_id::VUSKSmartContrastEffect,    effect_id::VUSKToolGraduatedNaturalDensityEffect,
                         effect_id::VUSKBiColorEffect,          effect_id::VUSKColorsTintEffect};
    for (const char* id : ids) {
        const auto e = EffectFactory::instance().makeEffectWithID(id, nullptr);
        ASSERT_TRUE(e) << id;
        // Off the defaults, so an effect that copies at its defaults still has work to do.
        for (Parameter& p : e->parameters()) p.setValue(p.maxValue());
        const auto in = greyRow({0.3f, 0.5f, 0.7f});
        auto out = greyRow({7.0f, 7.0f});
        EffectCallContext ctx(in, out, nullptr, {}, nullptr, nullptr);
        bool ok = true;
        const std::string err = captureStderr([&] { ok = e->processImage(ctx); });
        EXPECT_FALSE(ok) << id;
        EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos) << id << ": " << err;
        EXPECT_EQ(out->data()[1], PixelRGB<float>(7.0f)) << id;
    }
}

}  // namespace
