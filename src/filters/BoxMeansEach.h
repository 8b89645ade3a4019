// The library's mean filter (filters/BoxFilter.h) of a plane handed out a
// mean at a time instead of written, for a caller that puts each mean where
// it needs it (a channel of an interleaved image, mixed with other data).
#pragma once

#include <cstdint>
#include <utility>

#include "filters/BoxFilter.h"
#include "filters/BoxWindowSums.h"

namespace vusk {

// put(i, mean) for every pixel i of the width x height plane src: the means
// boxFilter writes, bit for bit, on any thread, each pixel once. src is read
// until the last mean is put, so put must not write it. A radius beyond
// mostBoxRadius is refused with a guard message in the name of signature and
// nothing is put.
template <typename Put>
void boxMeansEach(const float* src, int width, int height, int radius, const char* signature, Put&& put) {
    if (width <= 0 || height <= 0 || !boxRadiusAccepted(radius, width, height, signature)) return;
    box_detail::slideBoxWindows(src, width, height, radius, box_detail::PlainSample{}, std::forward<Put>(put));
}

}  // namespace vusk
