// The 24-megapixel float RGB image the pixel benches run on: a ramp that
// crosses the whole tone curve, a little above 1 included, so no table or
// branch is measured on one value only.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "core/ImageData.h"

namespace vusk::bench {

inline constexpr int kWidth = 6000;
inline constexpr int kHeight = 4000;

inline std::shared_ptr<ImageDataRGBf> makeRampImage() {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>(kWidth, kHeight), TOLVA_RGB);
    PixelRGB<float>* p = image->data();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(kWidth) * kHeight; ++i) {
        const float v = static_cast<float>(i % 1201) / 1000.0f;
        p[i] = {v, 0.9f * v, 1.1f * v};
    }
    return image;
}

// A smooth linear picture with a fine diagonal texture: what the raw benches
// write as the camera picture of their 24-megapixel DNG.
inline std::shared_ptr<ImageDataRGBf> makeSmoothLinearPicture() {
    auto picture = std::make_shared<ImageDataRGBf>(_Size<int>(kWidth, kHeight), LINEAR_SRGB);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture->at(x, y) = {0.05f + 0.8f * x / kWidth, 0.1f + 0.7f * y / kHeight,
                                 0.2f + 0.3f * ((x + y) % 997) / 997.0f};
    return picture;
}

// A smooth sRGB scene with a little noise and values a little above 1: what
// the equalisation benches build their histograms on.
inline std::shared_ptr<ImageDataRGBf> makePhotoLikeImage() {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>(kWidth, kHeight), SRGB);
    std::mt19937 gen(24);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / kWidth, v = static_cast<float>(y) / kHeight;
            const float base = 0.1f + 0.7f * u * v + 0.2f * std::sin(9.0f * u + 4.0f * v);
            image->at(x, y) = {std::fabs(base * 1.2f + noise(gen)), std::fabs(base + noise(gen)),
                               std::fabs(0.4f * (1.0f - u) + noise(gen))};
        }
    return image;
}

}  // namespace vusk::bench
