/*
 * Defines the lens profile lookup as a function that does nothing.
 */
#include "io/LensProfileForImage.h"

namespace vusk {

void findLensProfileForImage(SarvikExifData&) {}

}  // namespace vusk
