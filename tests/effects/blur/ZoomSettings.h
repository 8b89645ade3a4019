// The settings of a zoom blur of a w x h picture around (cx, cy): sharp disc
// of radius A, full strength from B on, box half-size R there.
#pragma once

#include <algorithm>

#include "effects/blur/GradientBlur.h"

namespace vusk::test {

inline GradientBlurSettings zoomSettings(int w, int h, int cx, int cy, int A, int B, int R) {
    GradientBlurSettings s;
    s.width = w;
    s.height = h;
    s.centerX = cx;
    s.centerY = cy;
    s.innerRadius = A;
    s.outerRadius = B;
    s.maxRadius = R;
    s.minSide = std::min(w, h);
    return s;
}

}  // namespace vusk::test
