// Luma and chroma of the denoisers, without offsets. The forward and back
// constants have three decimals and are not exact inverses: a round trip
// moves channels in [0, 1] by less than 0.001.
#pragma once

#include "core/Types.h"

namespace vusk {

struct LumaChroma {
    float y, cb, cr;
};

inline LumaChroma toLumaChroma(const PixelRGB<float>& p) {
    return {0.299f * p.r + 0.587f * p.g + 0.114f * p.b, 0.5f * p.b - (0.169f * p.r + 0.331f * p.g),
            0.5f * p.r - 0.419f * p.g - 0.081f * p.b};
}

inline PixelRGB<float> fromLumaChroma(float y, float cb, float cr) {
    return {cr * 1.402f + y, y - cb * 0.344f - cr * 0.714f, cb * 1.772f + y};
}

}  // namespace vusk
