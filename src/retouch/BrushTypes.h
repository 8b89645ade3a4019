// The values every brush tool passes around: the brush tip settings that come
// with each pointer position, how a stroke is composed into a mask, and the
// rectangle that stands for "no rectangle".
#pragma once

#include <cstdint>

#include "core/Types.h"

namespace vusk {

// Passed by value with every stroke position; nothing is validated.
struct BrushSetting {
    // Brush radius as a fraction of the shorter canvas side.
    float size;
    // Peak value of the tip and the level a stroke builds up to, 0..1.
    float opacity;
    // Width of the tip's fall-off, 0 (hard edge) to 1.
    float softness;
};

// Every value other than Paint and Erase composes as Neutral.
enum BrushMode : std::int32_t {
    Paint = 0,
    Erase = 1,
    Neutral = 2,
};

// Accumulated update rectangles start and end here.
inline constexpr _Rect<int> RectZero{0, 0, 0, 0};

}  // namespace vusk
