// Runs of the equalisation engine on small images, for the filter tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "filters/DynamicContrastEngine.h"

namespace vusk::test {

// Smooth structure plus noise, with some values above 1 when peak > 1.
inline std::shared_ptr<ImageDataRGBf> makePhotoLike(int w, int h, float peak, unsigned seed) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>(w, h), SRGB);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(w),
                        v = static_cast<float>(y) / static_cast<float>(h);
            const float base = 0.15f + 0.6f * u * v + 0.2f * std::sin(6.0f * u);
            image->at(x, y) = {std::max(0.0f, base * peak + noise(rng)), std::max(0.0f, base * 0.8f + noise(rng)),
                               std::max(0.0f, 0.3f * (1.0f - u) + noise(rng))};
        }
    return image;
}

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
