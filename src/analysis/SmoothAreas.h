// Smooth-area detection: a 0/1 mask of the large regions in which the luma
// changes by at most a small step from one pixel to its 8-neighbour, and of
// the small pieces of other pixels (holes) between them.
//
// The floods run on explicit stacks, never by recursion: one flat region of a
// large photo holds tens of millions of pixels.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/Types.h"

namespace vusk {

// The two waves of a flood fill, reused by every fill of one detection.
struct FloodStacks {
    std::vector<std::pair<std::int32_t, std::int32_t>> current, next;
};

// Writes dst[i].a: 1 for pixels of regions of at least minRegion pixels whose
// neighbouring lumas (0.299 r + 0.587 g + 0.114 b of src) differ by at most
// t, 1 for pieces of the remaining pixels of at most maxHole pixels, 0
// elsewhere. Reads only r, g, b of src and writes only a of dst.
void detectSmoothAreas(const PixelARGB<float>* src, PixelARGB<float>* dst, int width, int height, float t,
                       int minRegion, int maxHole);
// The same mask into a plane of its own, read from an RGB image.
void detectSmoothAreas(const PixelRGB<float>* src, float* mask, int width, int height, float t, int minRegion,
                       int maxHole);

// The lumas the detection reads, of an RGB image.
void smoothAreaLumas(const PixelRGB<float>* src, float* luma, int width, int height);
// The same mask from the lumas themselves, for a caller that lets the image
// they were taken from go first.
void detectSmoothAreasOfLumas(const float* luma, float* mask, int width, int height, float t, int minRegion,
                              int maxHole);

// Labels the seed's region with ++count and returns its pixel count; 0 when
// the seed already has a label.
std::int32_t growSmoothRegion(const float* luma, std::int32_t* labels, int width, int height, int seedX, int seedY,
                              std::int32_t& count, float t, FloodStacks& stacks);
// The same for the 8-connected piece of unlabelled (0) pixels at the seed,
// without a luma test.
std::int32_t labelUnmarkedComponent(std::int32_t* labels, int width, int height, int seedX, int seedY,
                                    std::int32_t& count, FloodStacks& stacks);

// Draws superpixel outlines into r, g, b of dst (a untouched): src reduced to
// 8 bits, segmented by SLIC with a grid step of width * stepFactor * 0.1
// (held at least 1), borders white with a black fringe. Channels are clamped
// to [0, 1] before they are reduced.
void drawSuperpixelContours(const PixelARGB<float>* src, PixelARGB<float>* dst, int width, int height,
                            float stepFactor);

// False as soon as a pixel holds NaN in r, g or b; infinities and a pass.
bool isNanFree(const PixelARGB<float>* pixels, int width, int height);

}  // namespace vusk
