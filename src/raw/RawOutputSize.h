// The size of the picture that developing a raw file produces, known as soon
// as LibRaw has identified the file.
#pragma once

#include "core/Types.h"

class LibRaw;

namespace vusk {

// From an opened processor: the camera table's output rectangle when it
// knows the camera (returned as it is); otherwise LibRaw's image size (the
// rotated frame for a Super CCD sensor), stretched by a non-square pixel
// aspect, with width and height swapped for the quarter-turn flips 5 and 6.
_Size<int> rawOutputSize(const LibRaw& processor);

}  // namespace vusk
