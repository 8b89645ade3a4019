// Stacks of progressively smoother luminance planes: level 0 is the luma of
// the source, level i is level i - 1 smoothed by an edge-preserving filter
// with sigmaS[i] and sigmaR[i]. Only missing levels are filled, so a caller
// can keep a stack between runs and extend it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

// levels: count pointers, null for a missing level; missing levels come
// from the MemoryManager pool (width x height floats) and belong to the
// caller. src has `channels` interleaved floats per pixel, the last three
// being red, green and blue. edgeAware picks the local-mode filter, else the
// bilateral grid. status (may be null) is asked before each level is
// smoothed: a stop throws ImageProcessingStatus::cancelException, and the
// levels made so far still belong to the caller.
void buildSmoothingPyramid(const float* src, float** levels, const float* sigmaS, const float* sigmaR,
                           std::size_t count, std::int64_t width, std::int64_t height, bool edgeAware, int channels,
                           const ImageProcessingStatus* status = nullptr);

// Level i exists when levels has more than i planes; new ones are appended.
void buildSmoothingPyramid(const PixelRGB<float>* src, std::vector<std::vector<float>>& levels, const float* sigmaS,
                           const float* sigmaR, std::size_t count, int width, int height, bool edgeAware);

}  // namespace vusk
