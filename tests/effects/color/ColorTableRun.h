// Runs colour-table effects straight through processImage, as the processor's
// tiles do (the wrapper would rewrite the settings on every run).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "effects/EffectRun.h"

namespace vusk::test {

inline std::shared_ptr<RgbImage> processDirect(Effect& effect, const std::shared_ptr<const RgbImage>& input) {
    auto output = std::make_shared<RgbImage>(_Size<int>(input->width(), input->height()), TOLVA_RGB);
    EffectCallContext ctx(input, output, nullptr, {}, nullptr, nullptr);
    EXPECT_TRUE(effect.processImage(ctx));
    return output;
}

}  // namespace vusk::test
