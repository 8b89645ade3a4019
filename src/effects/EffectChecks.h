// Checks that effects make on their call context before touching pixels.
#pragma once

#include "processing/Effect.h"

namespace vusk {

// True when the context has an input and an output of the same size; else
// tells "Output image doesn't match the input image" on standard error. The
// pixel loops index both images with one pixel index, so a smaller output
// would be written past its end.
bool hasOutputOfInputSize(const EffectCallContext& ctx);

}  // namespace vusk
