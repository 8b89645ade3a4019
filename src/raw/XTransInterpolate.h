// X-Trans demosaicers: the full-quality multi-direction interpolation, the
// border pass both demosaicers start with, and (in raw/GreenEquilibrate.h)
// the fast 3 x 3 one. The plane holds one linear sample per photosite, of the
// colour pattern[y mod 6][x mod 6] (0 red, 1 green, 2 blue); the output is
// width x height pixels. None of them logs, checks cancellation or throws.
#pragma once

#include "core/Types.h"

namespace vusk {

// Green hexagons in several directions, refined passes - 1 times (8
// directions when passes > 1, else 4), and per pixel the mean of the most
// homogeneous directions. Tile rows run in parallel. Frames under 23 x 23
// take the fast demosaic, so every pixel is written.
void interpolateXTrans(const float* plane, PixelRGB<float>* out, int width, int height, const char pattern[6][6],
                       int passes);

// interpolateXTrans of the plane held in out's own memory, its first
// width x height floats: the same pixels, with a band of the picture's
// top rows and its border band aside until the plane is read.
void interpolateXTransOverPlane(PixelRGB<float>* out, int width, int height, const char pattern[6][6], int passes);

// Fills the band pixels along every edge from the per-colour means of each
// pixel's 3 x 3 neighbourhood inside the image.
void interpolateXTransBorder(const float* plane, PixelRGB<float>* out, int band, int width, int height,
                             const char pattern[6][6]);

}  // namespace vusk
