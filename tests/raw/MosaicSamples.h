// Bayer mosaics sampled from RGB photos for the mosaic tests, with optional
// lateral aberration: red and blue sampled from the photo scaled about its
// centre.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "raw/PhotoSamples.h"

namespace vusk::test {

// Colour of site (x, y) with the red site at (redX, redY): 0 red, 1 green, 2 blue.
inline int bayerColour(int x, int y, int redX, int redY) {
    if (((x + y) & 1) != ((redX + redY) & 1)) return 1;
    return (y & 1) == redY ? 0 : 2;
}

// Channel c of the photo at (x, y), bilinear, edges clamped.
inline float sampleChannel(const PhotoRGB& p, float x, float y, int c) {
    x = std::clamp(x, 0.0f, static_cast<float>(p.width - 1));
    y = std::clamp(y, 0.0f, static_cast<float>(p.height - 1));
    const int x0 = std::min(static_cast<int>(x), p.width - 2), y0 = std::min(static_cast<int>(y), p.height - 2);
    const float fx = x - x0, fy = y - y0;
    auto at = [&](int xx, int yy) { return p.rgb[3 * (static_cast<std::size_t>(yy) * p.width + xx) + c]; };
    const float top = at(x0, y0) + fx * (at(x0 + 1, y0) - at(x0, y0));
    const float bottom = at(x0, y0 + 1) + fx * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1));
    return top + fy * (bottom - top);
}

// The mosaic on the 0..65535 scale; red and blue come from the photo scaled
// by redScale and blueScale about its centre (1 = no aberration).
inline std::vector<float> bayerMosaic(const PhotoRGB& p, int redX, int redY, float redScale = 1.0f,
                                      float blueScale = 1.0f) {
    std::vector<float> plane(static_cast<std::size_t>(p.width) * p.height);
    const float cx = 0.5f * (p.width - 1), cy = 0.5f * (p.height - 1);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int c = bayerColour(x, y, redX, redY);
            const float s = c == 0 ? redScale : (c == 2 ? blueScale : 1.0f);
            // The channel seen at (x, y) is the photo's at the point scaled back.
            const float sx = cx + (x - cx) / s, sy = cy + (y - cy) / s;
            plane[static_cast<std::size_t>(y) * p.width + x] = 65535.0f * sampleChannel(p, sx, sy, c);
        }
    return plane;
}

}  // namespace vusk::test
