// Masked working images for the inpainting tests: channels on the 0..255
// scale the inpainters work in, holes where the caller says.
#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "retouch/MaskedImage.h"

namespace vusk::test {

// Channels from fn(x, y, c) for c in 0..4; holes where hole(x, y).
inline std::shared_ptr<MaskedImageExt> maskedImage(int w, int h, const std::function<float(int, int, int)>& fn,
                                                   const std::function<bool(int, int)>& hole = {}) {
    auto image = std::make_shared<MaskedImageExt>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            MaskedPixel& p = image->at(x, y);
            for (int c = 0; c < 5; ++c) p.channels[c] = fn(x, y, c);
            p.mask = hole && hole(x, y) ? MASK_HOLE : MASK_KNOWN;
        }
    return image;
}

// A texture of stripes and waves, different in every channel.
inline float texture(int x, int y, int c) {
    return std::floor(127.5f + 100.0f * std::sin(0.4f * x + 0.9f * c) * std::cos(0.3f * y - 0.5f * c));
}

}  // namespace vusk::test
