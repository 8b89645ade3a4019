// Lateral chromatic aberration: red and blue magnified about the image centre
// against green. The estimates find the magnification offsets k (a channel is
// read at c + (1 + k) (p - c)) that least colour the image's edges; the
// reduces resample red and blue with them.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

// pixels: width x height pixels of four floats {unused, red, green, blue}.
// Writes red offset, 0, blue offset; offsets 0 when no edge is found or the
// image is under 2 x 2. Prints each search pass's windows to standard output.
void chromaticAberrationsEstimate(const float* pixels, int width, int height, float& red, float& green, float& blue);
void chromaticAberrationsEstimate(const PixelRGB<float>* pixels, int width, int height, float& red, float& green,
                                  float& blue);
// One pair (red scale, blue scale) = 1 + offsets per luminance band; throws
// ImageProcessingStatus::cancelException when status asks to stop.
std::vector<std::pair<float, float>> chromaticAberrationsEstimate(const PixelRGB<float>* pixels, int width, int height,
                                                                  std::uint64_t bands,
                                                                  std::shared_ptr<ImageProcessingStatus> status);

// In place. Without force a pixel keeps its input where the corrected colour
// would be more saturated.
void chromaticAberrationReduce(float* pixels, int width, int height, float red, float green, float blue, bool force);
void chromaticAberrationReduce(PixelRGB<float>* pixels, int width, int height, float red, float green, float blue);

}  // namespace vusk
