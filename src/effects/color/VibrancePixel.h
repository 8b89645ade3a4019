// The vibrance colour rule: muted colours change more than strong ones,
// colours whose largest channel is red change less, and the linear-light
// grey of each colour is restored afterwards, with colours pushed past white
// pulled back towards that grey. Baked into a table by the vibrance effects.
#pragma once

#include "core/Types.h"

namespace vusk {

// The colour (channels in [0, 1]) after vibrance of strength a (-1 .. 0.6);
// white is srgbToLinear(1), passed in so that callers compute it once.
PixelRGB<float> vibrancePixel(const PixelRGB<float>& colour, float a, float white);

}  // namespace vusk
