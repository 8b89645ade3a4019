// Means over images that the end-to-end tests compare results by.
#pragma once

#include "core/ImageData.h"
#include "filters/PixelLoops.h"

namespace vusk::test {

// The mean Rec. 601 luma of every pixel.
inline double meanLuma(const ImageDataRGBf& img) {
    double sum = 0;
    for (unsigned long long i = 0; i < img.area(); ++i) sum += luma(img.data()[i]);
    return sum / static_cast<double>(img.area());
}

}  // namespace vusk::test
