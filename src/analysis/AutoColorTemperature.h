// Automatic colour temperature: the white of an image estimated from the mean
// chromaticity of its reasonably bright pixels, and the correction of a cast
// that lies outside daylight toward a 6500 K white.
#pragma once

#include <cstddef>
#include <memory>

#include "core/ImageData.h"
#include "core/Types.h"

namespace vusk {

class Image;
struct ImageMetadata;

// Statistics come from the reference pixels, read as sRGB; the correction is
// made on the other buffer, read as TolvaRGB. Returns true when the pixels
// were corrected: only when the estimate lies outside 5000..9000 K. A
// reference without any pixel bright enough to measure (Y above 0.05) gives
// no estimate and returns false.
bool estimateAutoTemperatureTint(PixelRGB<float>* pixels, std::size_t count, const PixelRGB<float>* reference,
                                 std::size_t referenceCount);

// The as-shot white balance of an image, from its metadata (6500 K and tint 0
// when the record was never filled or there is none).
void getDefaultTemperatureTint(std::shared_ptr<Image> image, float& temperature, float& tint);

// The white-balance picker: the temperature and tint under which the point
// becomes neutral grey, relative to the as-shot white of the metadata. The
// point must lie inside the image.
void getTemperatureTintForPickedPoint(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, ImageMetadata& metadata,
                                      _Point<int> point, float* temperature, float* tint);

}  // namespace vusk
