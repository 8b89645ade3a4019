// Edge-preserving smoothing of a single-channel plane on a coarse
// (x, y, intensity) grid: every pixel splats its value into the nearest cell,
// the grid is blurred along its three axes and each pixel reads its
// (sum, count) back by trilinear interpolation.
#pragma once

#include <cstddef>

namespace vusk {

// Smooths the width x height plane src into dst (dst may be src). sigmaS is
// pixels per spatial cell, sigmaR intensity units per range cell. Results are
// clamped to [0, 1]; values outside it are averaged as they are. A
// non-finite sample is placed at the range minimum and adds nothing to the
// grid. A grid with more spatial cells on an axis than four a pixel (and
// than 1024) or too many cells over all is refused with a guard message and
// std::length_error; std::bad_alloc when the grid cannot be had.
void bilateralGridFilter(const float* src, float* dst, std::size_t width, std::size_t height, float sigmaS,
                         float sigmaR);

}  // namespace vusk
