// Sky detection: the segmentation network's sky map and the soft sky mask,
// coverage and sky rows derived from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/Detections.h"
#include "core/ImageData.h"

namespace vusk {

// The image itself when its longer side is 513 pixels, else a resized copy
// whose longer side is 513.
std::shared_ptr<const _ImageData<PixelRGB<float>>> resizeForSegmentation(
    std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

// Runs the loaded segmentation network on the image and writes one class
// label per pixel, rows in order, into labels (resized to width x height);
// label 3 is sky. False, with labels untouched, when no network is loaded,
// the image is empty or the run fails.
bool runSegmentation(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, std::vector<std::int64_t>& labels);

// The 0/1 sky map of the image at the segmentation size; all zeros when the
// network run fails, null when no segmentation network is loaded (so an
// opened image costs no sky work) or the image is empty.
std::shared_ptr<_ImageData<float>> segmentImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

// The 0/1 mask of the pixels labelled sky in a label map of the given size.
std::shared_ptr<_ImageData<float>> skyMaskFromLabels(const std::int64_t* labels, _Size<int> size);

float meanMaskValue(std::shared_ptr<const _ImageData<float>> mask);

// A new mask: the 5 x 5 dilation of the given one.
std::shared_ptr<_ImageData<float>> dilateMask(std::shared_ptr<const _ImageData<float>> mask);

// First and last row whose sum of mask values exceeds 10% of the width, or
// (0, 0) when no row does.
std::pair<int, int> findMaskRowRange(std::shared_ptr<const _ImageData<float>> mask);

// A new mask: the given one box-filtered with radius 80, edges replicated.
std::shared_ptr<_ImageData<float>> blurSkyMask(std::shared_ptr<const _ImageData<float>> mask);

// The whole detection: the image reduced for segmentation and developed, its
// sky map, coverage, dilated row range and blurred mask; the empty result
// when a step gives nothing.
SkyDetectionResult detectSky(std::shared_ptr<const _ImageData<PixelRGB<float>>> image,
                             const std::function<std::shared_ptr<const _ImageData<PixelRGB<float>>>(
                                 std::shared_ptr<const _ImageData<PixelRGB<float>>>)>& develop);

}  // namespace vusk
