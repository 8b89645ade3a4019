// Pieces shared by the self-guided and the two-image guided filters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/FilterBuffers.h"
#include "filters/PixelLoops.h"

namespace vusk::guided_detail {

// The box radius of a filter radius: truncated toward zero. Radii below 1
// (negative and NaN included) give 0; absurd radii are held where the window
// arithmetic still fits an int.
inline int boxRadius(float radius) {
    constexpr float kLargest = 1 << 24;
    if (!(radius >= 1.0f)) return 0;
    return radius < kLargest ? static_cast<int>(radius) : static_cast<int>(kLargest);
}

// The quarter-size side the fast forms compute their coefficients on; never
// 0, so that small images still get a (1-pixel) reduced image.
inline int reducedSide(int side) { return side / 4 > 1 ? side / 4 : 1; }

// The bytes of a width x height image of P.
template <typename P>
inline std::size_t imageBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(P);
}

// fn(f) for every float of a width x height image of P, rows in parallel.
template <typename P, typename F>
void forEachFloat(int width, int height, F fn) {
    const std::int64_t rowFloats = static_cast<std::int64_t>(width) * FilterChannels<P>::count;
    forEachRow(height, [&](int y) {
        const std::int64_t begin = y * rowFloats;
        for (std::int64_t f = begin; f < begin + rowFloats; ++f) fn(f);
    });
}

}  // namespace vusk::guided_detail
