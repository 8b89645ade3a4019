// Automatic colour temperature: the white of an image estimated from the mean
// chromaticity of its reasonably bright pixels, and the correction of a cast
// that lies outside daylight toward a 6500 K white.
#pragma once

#include <cstddef>

#include "core/Types.h"

namespace vusk {

// Statistics come from the reference pixels, read as sRGB; the correction is
// made on the other buffer, read as TolvaRGB. Returns true when the pixels
// were corrected: only when the estimate lies outside 5000..9000 K. A
// reference without any pixel bright enough to measure (Y above 0.05) gives
// no estimate and returns false.
bool estimateAutoTemperatureTint(PixelRGB<float>* pixels, std::size_t count, const PixelRGB<float>* reference,
                                 std::size_t referenceCount);

}  // namespace vusk
