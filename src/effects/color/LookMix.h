// The mix of the looked-up colour into a pixel shared by the table effects:
// the colour clamped to 0..1 moves towards the look by amount, and whatever
// lay outside 0..1 rides on top, so over-range values keep their excess.
#pragma once

#include "core/Types.h"

namespace vusk {

// p the pixel, c = clampValue(p), m the look-up of (an adjusted) c.
inline PixelRGB<float> mixLookKeepingExcess(const PixelRGB<float>& p, const PixelRGB<float>& c,
                                            const PixelRGB<float>& m, float amount) {
    return {(m.r - c.r) * amount + c.r + (p.r - c.r), (m.g - c.g) * amount + c.g + (p.g - c.g),
            (m.b - c.b) * amount + c.b + (p.b - c.b)};
}

}  // namespace vusk
