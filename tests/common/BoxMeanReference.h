// A slow, obviously right box mean to check the fast ones against.
#pragma once

#include <algorithm>
#include <vector>

#include "core/Types.h"

namespace vusk::test {

enum class BoxBorder {
    Replicate,  // outside pixels take the value of the nearest inside one
    Clip,       // only inside pixels are averaged
};

// The mean of the side x side window that starts `before` cells left of and
// above each pixel, in double precision.
inline std::vector<PixelRGB<float>> boxMeanReference(const PixelRGB<float>* src, int w, int h, int side, int before,
                                                     BoxBorder border) {
    std::vector<PixelRGB<float>> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double r = 0, g = 0, b = 0;
            int n = 0;
            for (int j = y - before; j < y - before + side; ++j)
                for (int i = x - before; i < x - before + side; ++i) {
                    const bool inside = i >= 0 && i < w && j >= 0 && j < h;
                    if (!inside && border == BoxBorder::Clip) continue;
                    const PixelRGB<float>& p = src[std::clamp(j, 0, h - 1) * w + std::clamp(i, 0, w - 1)];
                    r += p.r;
                    g += p.g;
                    b += p.b;
                    ++n;
                }
            out[static_cast<std::size_t>(y) * w + x] = {float(r / n), float(g / n), float(b / n)};
        }
    return out;
}

}  // namespace vusk::test
