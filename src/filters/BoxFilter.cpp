#include "filters/BoxFilter.h"

#include <cstdint>

#include "filters/BoxWindowSums.h"

namespace vusk {

namespace {

template <typename P>
void boxFilterStrips(P* dstPixels, const P* srcPixels, int width, int height, int radius) {
    float* dst = channelsOf(dstPixels);
    box_detail::slideBoxWindows(srcPixels, width, height, radius, box_detail::PlainSample{},
                                [dst](std::int64_t f, float mean) { dst[f] = mean; });
}

}  // namespace

void boxFilter(float* dst, const float* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius);
}
void boxFilter(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius);
}
void boxFilter(PixelARGB<float>* dst, const PixelARGB<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius);
}
void boxFilter(PixelRGBA<float>* dst, const PixelRGBA<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius);
}

}  // namespace vusk
