// Helpers of the develop effects' tests.
#pragma once

#include "core/ImageData.h"

namespace vusk::test {

// Same size and every pixel equal.
inline bool samePixels(const _ImageData<PixelRGB<float>>& a, const _ImageData<PixelRGB<float>>& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y))) return false;
    return true;
}

}  // namespace vusk::test
