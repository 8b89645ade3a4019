// What the detail effects share at their entry: an output of another size
// than the input, or a missing image, is refused before any pixel is written.
#include <gtest/gtest.h>

#include <string>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

using namespace vusk;
using namespace vusk::test;

TEST(DetailEffectsGuardTest, AnOutputOfAnotherSizeOrNoImageIsRefused) {
    const char* const ids[] = {effect_id::VUSKDehazeEffect, effect_id::VUSKSuperStructureEffect,
                               effect_id::VUSKSmoothAreaEffect, effect_id::VUSKApplyDetailsDEVELOPEffect};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        ASSERT_TRUE(effect);
        EXPECT_FALSE(effect->isNeedProcessing());
        // The effects are idle at their defaults, as just checked. Moving the first slider gives
        // them work, so the refusal is tested on an effect that would otherwise run.
        effect->parameters()[0].setValue(50.0f);
        // Only the width differs from the 6 x 5 input. The fill of -7 marks the pixels, so any
        // write shows in the loop below.
        auto out = makeImage(5, 5, PixelRGB<float>(-7.0f));
        EffectCallContext ctx(makeRandomImage(6, 5, 1), out, nullptr, {0, 0, 6, 5}, nullptr, nullptr);
        // Starts as true so that the false expected below has to come from the call.
        bool result = true;
        const std::string err = captureStderr([&] { result = effect->processImage(ctx); });
        EXPECT_FALSE(result);
        EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos) << err;
        for (std::int64_t i = 0; i < 25; ++i) ASSERT_EQ(out->data()[i], PixelRGB<float>(-7.0f)) << i;

        // Here the output matches the region and the input is what is missing; the effect must
        // return false instead of reading through the null pointer.
        EffectCallContext empty(nullptr, out, nullptr, {0, 0, 5, 5}, nullptr, nullptr);
        captureStderr([&] { result = effect->processImage(empty); });
        EXPECT_FALSE(result);
    }
}
