// The cross-scale patch filter: every pixel's 17 x 17 patch is compared with
// the patches at the same relative place in up to eight area-downscaled
// copies of the plane; the closest copy, when close enough, is pasted over
// the pixel's neighbourhood, and all pastes are blended with a gaussian
// window and a match weight. Structure that does not recur across scales
// pastes itself and survives.
//
// The colour entry points read and write four-float pixels a, r, g, b; a is
// never touched. dst may be src. Scales are used in whole percent; a scale
// above 1, a chroma scale above 1 and chroma planes smaller than 2 x 2 return
// the input unchanged with a log line; 0 pixels leave dst unchanged.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/Types.h"

namespace vusk {

// One float plane, row-major.
struct image_t {
    int width = 0;
    int height = 0;
    std::vector<float> data;
};

// The process-wide tables, built once on first use: the 17 x 17 blending
// window (entry [dy + 8][dx + 8]) and the 65536 match weights.
void buildPatchWindow();
void buildMatchWeightTable();
const float* patchWindow();
const float* matchWeightTable();
// The match weight of a mean squared patch difference: entry
// trunc(difference * 65534), the last entry beyond the table.
float matchWeight(float difference);

// Area average down to newWidth x newHeight (at most the source's size).
std::shared_ptr<image_t> downscaleImageArea(const image_t& image, int newWidth, int newHeight);
// The plane at normalised (u, v), linear between the four nearest samples
// and extrapolated half a sample past the border.
float sampleImageBilinear(const image_t& image, float u, float v);

// The sizes of the downscaled levels fpbdPlane builds for a width x height
// plane (level 0, the plane itself, not included).
std::vector<std::pair<int, int>> fpbdLevelSizes(int width, int height, float scalePercent);
// Filters the plane in place with matches accepted up to a mean squared
// difference of amount^2.
void fpbdPlane(const std::shared_ptr<image_t>& plane, float scalePercent, float amount);

// One plane; prints "fpbd gray:[WxH] amount:A scale:S smooth:M" first.
void fpbdGray(const float* src, float* dst, int width, int height, float scale, float smooth, float amount);
// r, g and b independently, at amount * 0.2.
void fpbdRgb(const float* src, float* dst, int width, int height, float scale, float amount);
// Only the two chroma planes of YCbCr, at chromaScale of the size and amount
// * 0.2, smoothed by a guided filter of radius 5 * smooth when smooth > 0.
void fpbdChroma(const float* src, float* dst, int width, int height, float scale, float smooth, float amount,
                float chromaScale);

}  // namespace vusk
