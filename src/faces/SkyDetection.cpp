/*
 * Finds the sky in an image and describes it by a soft mask, a coverage and a row range. detectSky
 * drives the steps: reduce, develop, segment, measure, dilate, find rows, blur. Each step takes
 * the previous one's result, and a null from a mask step ends the detection early. Segmentation
 * goes through the shared segmentator, which must be initialized beforehand, or no mask is made.
 */
#include "faces/SkyDetection.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "color/ImageDataResample.h"
#include "core/Imgproc.h"
#include "faces/Segmentator.h"
#include "filters/BoxFilter.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {
constexpr int kSegmentationSide = 513;
constexpr int kSkyBlurRadius = 80;

// A view on the mask's own pixels, not a copy: the mask must outlive it, and a view of a const
// mask may only be read.
cv::Mat wrap(const _ImageData<float>& mask) {
    return cv::Mat(mask.height(), mask.width(), CV_32FC1, const_cast<float*>(mask.data()));
}
bool isEmpty(const std::shared_ptr<const _ImageData<float>>& mask) {
    return !mask || mask->width() == 0 || mask->height() == 0;
}
}  // namespace

std::shared_ptr<const _ImageData<PixelRGB<float>>> resizeForSegmentation(
    std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    if (!image || image->width() <= 0 || image->height() <= 0) return nullptr;
    const int w = image->width(), h = image->height();
    // Lets segmentImage repeat the call on an image detectSky has already reduced without
    // resampling it again.
    if (std::max(w, h) == kSegmentationSide) return image;
    // The shorter side is rounded down: 4000 x 3000 becomes 513 x 384. Smaller images are
    // enlarged, 100 x 50 to 513 x 256.
    const _Size<int> target = w > h ? _Size<int>(kSegmentationSide, h * kSegmentationSide / w)
                                    : _Size<int>(w * kSegmentationSide / h, kSegmentationSide);
    // A very narrow image can lose its shorter side: 2000 x 1 gives 513 / 2000 = 0 rows.
    if (target.width <= 0 || target.height <= 0) return nullptr;
    return resized(*image, target, {}, true);
}

bool runSegmentation(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, std::vector<std::int64_t>& labels) {
    if (!image || image->width() <= 0 || image->height() <= 0 || !segmentator.initialized()) return false;
    // The network writes into a local buffer that is moved out only on success, which keeps the
    // caller's labels intact after a failure.
    std::vector<std::int64_t> result(image->area(), 0);
    if (!segmentator.run(image, result.data())) return false;
    labels = std::move(result);
    return true;
}

std::shared_ptr<_ImageData<float>> segmentImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    if (!image || image->width() == 0 || image->height() == 0 || !segmentator.initialized()) return nullptr;
    const auto scaled = resizeForSegmentation(image);
    if (!scaled) return nullptr;
    // A failed run keeps the zeros: no sky.
    std::vector<std::int64_t> labels(scaled->area(), 0);
    runSegmentation(scaled, labels);
    return skyMaskFromLabels(labels.data(), scaled->size());
}

std::shared_ptr<_ImageData<float>> skyMaskFromLabels(const std::int64_t* labels, _Size<int> size) {
    auto mask = std::make_shared<_ImageData<float>>(size, 0.0f, MASK_DATA);
    float* m = mask->data();
    forEachPixelIndex(size.width, size.height, [&](std::int64_t i) {
        if (labels[i] == kSkyLabel) m[i] = 1.0f;
    });
    return mask;
}

float meanMaskValue(std::shared_ptr<const _ImageData<float>> mask) {
    if (isEmpty(mask)) return 0.0f;
    const std::size_t n = mask->area();
    const float* v = mask->data();
    // For a 0/1 mask the mean is the share of sky pixels. At the segmentation size there are at
    // most 513 x 513 = 263169 of them, below 2^24, so the float sum counts them exactly.
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += v[i];
    return sum / static_cast<float>(n);
}

std::shared_ptr<_ImageData<float>> dilateMask(std::shared_ptr<const _ImageData<float>> mask) {
    if (isEmpty(mask)) return nullptr;
    auto result = mask->copy({});
    // m views result's pixels, so what the dilation writes there lands in the returned mask. The 5
    // x 5 kernel grows the sky by two pixels on each side.
    cv::Mat m = wrap(*result);
    imgproc::dilate(wrap(*mask), m, cv::Mat::ones(5, 5, CV_8U));
    return result;
}

std::pair<int, int> findMaskRowRange(std::shared_ptr<const _ImageData<float>> mask) {
    if (isEmpty(mask)) return {0, 0};
    const int w = mask->width(), h = mask->height();
    std::vector<int> counts(static_cast<std::size_t>(h));
    tbb::parallel_for(tbb::blocked_range<int>(0, h), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y != rows.end(); ++y) {
            const float* row = mask->row(y);
            int count = 0;
            // The sum is cut to a whole number after each addition, which is exact for the 0/1
            // mask that detectSky passes; values of 0.6 would add nothing.
            for (int x = 0; x < w; ++x) count = static_cast<int>(static_cast<float>(count) + row[x]);
            // Each row has its own slot, so the parallel ranges need no lock.
            counts[static_cast<std::size_t>(y)] = count;
        }
    });
    // At a width of 513 the threshold is 51, so a row needs at least 52 sky pixels.
    const int threshold = static_cast<int>(static_cast<float>(w) * 0.1f);
    int first = -1, last = -1;
    // Only the outermost rows matter; gaps stay inside the range. If just rows 3 and 90 qualify,
    // the result is (3, 90).
    for (int y = 0; y < h; ++y) {
        if (counts[static_cast<std::size_t>(y)] > threshold) {
            if (first < 0) first = y;
            last = y;
        }
    }
    if (first < 0) return {0, 0};
    return {first, last};
}

std::shared_ptr<_ImageData<float>> blurSkyMask(std::shared_ptr<const _ImageData<float>> mask) {
    if (isEmpty(mask)) return nullptr;
    auto result = std::make_shared<_ImageData<float>>(mask->size(), MASK_DATA);
    // Radius 80 means a window 161 pixels wide, almost a third of the 513-pixel side.
    boxFilter(result->data(), mask->data(), mask->width(), mask->height(), kSkyBlurRadius);
    return result;
}

SkyDetectionResult detectSky(std::shared_ptr<const _ImageData<PixelRGB<float>>> image,
                             const std::function<std::shared_ptr<const _ImageData<PixelRGB<float>>>(
                                 std::shared_ptr<const _ImageData<PixelRGB<float>>>)>& develop) {
    SkyDetectionResult result;
    image = resizeForSegmentation(image);
    if (!image) return result;
    // develop sees the reduced image, not the full one. If it returns null, segmentImage does too
    // and the result stays empty.
    std::shared_ptr<const _ImageData<float>> mask = segmentImage(develop(image));
    if (!mask) return result;
    // Coverage is taken before the dilation, which would inflate it; the rows are taken before the
    // blur, while the values are still 0 or 1.
    result.coverage = meanMaskValue(mask);
    mask = dilateMask(mask);
    if (!mask) return result;
    const auto rows = findMaskRowRange(mask);
    result.firstRow = rows.first;
    result.lastRow = rows.second;
    result.mask = blurSkyMask(mask);
    return result;
}

}  // namespace vusk
