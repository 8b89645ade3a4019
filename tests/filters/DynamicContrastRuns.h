// Runs of the equalisation engine on small images, for the filter tests.
#pragma once

#include <memory>

#include "filters/DynamicContrastEngine.h"

namespace vusk::test {

inline std::shared_ptr<ImageDataRGBf> blankLike(const ImageDataRGBf& like) {
    return std::make_shared<ImageDataRGBf>(like.size(), PixelRGB<float>{}, SRGB);
}

// The whole of input at amount, with the default settings and tuning.
inline DynamicContrastRun makeRun(const std::shared_ptr<ImageDataRGBf>& input,
                                  const std::shared_ptr<ImageDataRGBf>& output, float amount) {
    DynamicContrastRun run;
    run.input = input;
    run.output = output;
    run.region = input->rect();
    run.baseSize = input->size();
    run.amount = amount;
    run.tuning = resolveDynamicContrastTuning(run.settings, nullptr);
    return run;
}

}  // namespace vusk::test
