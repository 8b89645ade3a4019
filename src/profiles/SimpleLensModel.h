// The one-parameter lens model (an arctangent remapping of the radius about
// the image centre, with an amount and a scale) and the search that picks its
// amount and scale for an image, used when no lens profile is known.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"

namespace vusk {

// The position at which the remapped image samples the source for pixel
// (x, y) of a width x height image.
void simpleLensModelPoint(int width, int height, float amount, float scale, float x, float y, float* outX, float* outY);

// Remaps a whole packed image into destination (same size); a set cancel
// flag throws ImageProcessingStatus::cancelException after a row.
void warpSimpleLensModel(const PixelRGB<float>* source, PixelRGB<float>* destination, int width, int height,
                         float amount, float scale, std::shared_ptr<ImageProcessingStatus> status);

// The amount and scale whose remapped image comes closest to target, the
// borders weighing most. Writes nothing without a target or when cancelled.
void estimateAutoLensCorrectionAmount(std::shared_ptr<const _ImageData<PixelRGB<float>>> image,
                                      std::shared_ptr<const _ImageData<PixelRGB<float>>> target, float* amount,
                                      float* scale, std::shared_ptr<ImageProcessingStatus> status);

}  // namespace vusk
