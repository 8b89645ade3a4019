// The library's mean filter: every output pixel is the average of the
// (2r+1) x (2r+1) source pixels centred on it, source coordinates clamped into
// the image, so that every window has the same number of samples.
//
// The cost does not grow with the radius: column sums slide down the image
// and row sums across 8 column strips, the strips' rows in pieces that share
// out over the threads (past eight threads each strip cut into lanes of
// columns, every source row still read once); the result does not depend on
// the number of threads.
// dst and src must not overlap. Width or height 0 does nothing. A radius
// beyond mostBoxRadius of the image is refused with a guard message and dst is
// left as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/Types.h"

namespace vusk {

void boxFilter(float* dst, const float* src, int width, int height, int radius);
void boxFilter(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, int radius);
void boxFilter(PixelARGB<float>* dst, const PixelARGB<float>* src, int width, int height, int radius);
void boxFilter(PixelRGBA<float>* dst, const PixelRGBA<float>* src, int width, int height, int radius);

// The means boxFilter would store, handed over instead a run of a row at a
// time: rows(first, means, n) gets the floats first .. first + n - 1 of the
// result (float f is channel f % 3 of pixel f / 3), from any thread, each
// float once, in no set order. For a caller that makes its output of the
// means and other planes as they come, with no full-size plane of them.
using BoxMeansRun = std::function<void(std::int64_t first, const float* means, std::int64_t n)>;
void boxFilterRuns(const PixelRGB<float>* src, int width, int height, int radius, const BoxMeansRun& rows);

// The largest radius taken for a width x height image: 16 longer sides, such a
// window already holding the image many times over (its border repeated),
// since the strips' column sums grow with the radius, not with the image; and
// never below a radius whose sums take a few kilobytes, for tiny images.
inline constexpr int kMostBoxRadiusPerSide = 16;
inline constexpr int kMostBoxRadiusFloor = 1024;
inline int mostBoxRadius(int width, int height) {
    return kMostBoxRadiusPerSide * std::max({width, height, 0}) + kMostBoxRadiusFloor;
}

// False, with a guard message in the name of signature (the refusing
// member's), when radius is beyond mostBoxRadius of the image.
bool boxRadiusAccepted(int radius, int width, int height, const char* signature);

// Number of column strips the box filter splits an image into.
inline constexpr int kBoxFilterStrips = 8;

// Columns [first, second) of strip i; empty for some strips of images
// narrower than kBoxFilterStrips.
inline std::pair<int, int> boxFilterStrip(int i, int width) {
    const long long w = width;
    return {static_cast<int>(i * w / kBoxFilterStrips), static_cast<int>((i + 1) * w / kBoxFilterStrips)};
}

}  // namespace vusk
