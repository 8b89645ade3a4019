// The clip range of an image's largest-channel distribution, used to
// normalise merged radiance and by the automatic contrast.
#pragma once

#include <cstddef>
#include <utility>

#include "core/Types.h"

namespace vusk {

// (low, high) over [0, 2] in steps of 2/65535: high is the lower edge of the
// bin in which the share `fraction` of the pixels' largest channels is
// reached, low the last level below which at most the share 1 - fraction
// lies. Fraction 0 (or no pixels) gives (0, 0). Runs on the calling thread.
std::pair<float, float> findClipRange(const PixelRGB<float>* pixels, std::size_t width, std::size_t height,
                                      double fraction);

}  // namespace vusk
