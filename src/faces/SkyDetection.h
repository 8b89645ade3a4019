// Sky detection: the segmentation network's sky map and the soft sky mask,
// coverage and sky rows derived from it.
#pragma once

#include <memory>
#include <utility>

#include "core/ImageData.h"

namespace vusk {

struct SkyDetectionResult {
    // The dilated sky mask box-blurred with radius 80; null when nothing was found.
    std::shared_ptr<_ImageData<float>> mask;
    // Mean of the undilated sky mask: the fraction of the picture that is sky.
    float coverage = 0.0f;
    // First and last row of the dilated mask that hold sky; 0 and 0 when none does.
    int firstRow = 0;
    int lastRow = 0;
};

// The image itself when its longer side is 513 pixels, else a resized copy
// whose longer side is 513.
std::shared_ptr<const _ImageData<PixelRGB<float>>> resizeForSegmentation(
    std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

// The 0/1 sky map of the image at the segmentation size; null when no
// segmentation network is loaded or the image is empty.
std::shared_ptr<_ImageData<float>> segmentImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

float meanMaskValue(std::shared_ptr<const _ImageData<float>> mask);

// A new mask: the 5 x 5 dilation of the given one.
std::shared_ptr<_ImageData<float>> dilateMask(std::shared_ptr<const _ImageData<float>> mask);

// First and last row whose sum of mask values exceeds 10% of the width, or
// (0, 0) when no row does.
std::pair<int, int> findMaskRowRange(std::shared_ptr<const _ImageData<float>> mask);

// A new mask: the given one box-filtered with radius 80, edges replicated.
std::shared_ptr<_ImageData<float>> blurSkyMask(std::shared_ptr<const _ImageData<float>> mask);

}  // namespace vusk
