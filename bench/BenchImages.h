// The 24-megapixel float RGB image the pixel benches run on: a ramp that
// crosses the whole tone curve, a little above 1 included, so no table or
// branch is measured on one value only.
#pragma once

#include <cstdint>
#include <memory>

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

}  // namespace vusk::bench
