// An edge mask in [0, 1] of a float plane: high on edges, low in flat areas.
// The plane is smoothed by a gaussian of radius 5, its gradient magnitude
// taken with the 3 x 3 Scharr kernels (every tap weighted by
// amount * 0.5 + 0.25, the sum by 1/9), scaled by gradientScale and clamped,
// and the result shaped by the S-curve gain amount^4 + 1 (scale 0.8 about
// 0.5) and clamped again. A flat plane therefore holds the shaped value of a
// zero gradient everywhere: about 0 for amount 0, 1 for amount 1.
//
// Planes are packed rows of width x height floats; dst may be src (src is
// only read by the smoothing). Width or height 0 writes nothing.
#pragma once

#include <cstddef>

namespace vusk {

void buildEdgeMask(const float* src, float* dst, std::size_t width, std::size_t height, float amount,
                   float gradientScale);

// The gradient scale every caller uses.
inline constexpr float kEdgeMaskGradientScale = 10.0f;

inline void buildEdgeMask(const float* src, float* dst, std::size_t width, std::size_t height, float amount) {
    buildEdgeMask(src, dst, width, height, amount, kEdgeMaskGradientScale);
}

// The rows of the plane beyond a band on each side that the band's mask
// reads: the smoothing's radius and the gradient's one row.
inline constexpr std::size_t kEdgeMaskMarginRows = 6;

// Rows first .. end - 1 of buildEdgeMask's mask of a width x height plane,
// bit for bit, into dst (end - first packed rows). rows holds the plane's
// rows from first - kEdgeMaskMarginRows to end + kEdgeMaskMarginRows - 1,
// packed, those outside the plane left out; it is only read. scratch takes
// the smoothing: room for edgeMaskRowsScratch(width, first, end) floats.
void buildEdgeMaskRows(const float* rows, float* dst, float* scratch, std::size_t width, std::size_t height,
                       std::size_t first, std::size_t end, float amount);
inline std::size_t edgeMaskRowsScratch(std::size_t width, std::size_t first, std::size_t end) {
    return (end - first + 2) * width;
}

}  // namespace vusk
