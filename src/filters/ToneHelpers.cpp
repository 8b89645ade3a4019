/*
 * Reduces large arrays to a few numbers with TBB: the extremes of a run of floats and the median
 * luma of an image. Both functions fold a range into an accumulator passed by value and then join
 * partial results in pairs, so the threads share no mutable state. The median is read off a
 * 256-bin histogram instead of a sort, which fixes its resolution at 1/256.
 */
#include "filters/ToneHelpers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cfloat>
#include <cmath>

namespace vusk {

std::pair<float, float> parallelMinMax(const float* data, std::size_t count) {
    using Range = tbb::blocked_range<const float*>;
    // Inverted extremes serve as the identity: the first ordinary value of a range replaces both,
    // and joining with an untouched pair changes nothing.
    const std::pair<float, float> start{FLT_MAX, -FLT_MAX};
    if (count == 0) return start;
    return tbb::parallel_reduce(
        Range(data, data + count), start,
        [](const Range& r, std::pair<float, float> acc) {
            for (const float* p = r.begin(); p != r.end(); ++p) {
                if (acc.first > *p) acc.first = *p;
                if (!(acc.second >= *p)) acc.second = *p;
            }
            return acc;
        },
        [](std::pair<float, float> a, std::pair<float, float> b) {
            return std::pair{std::min(a.first, b.first), std::max(a.second, b.second)};
        });
}

float medianLuminanceLevel(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    if (!image || image->width() <= 0 || image->height() <= 0) return 0.0f;
    using Histogram = std::array<std::uint32_t, 256>;
    const PixelRGB<float>* px = image->data();
    const std::size_t n = static_cast<std::size_t>(image->width()) * static_cast<std::size_t>(image->height());
    const Histogram bins = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, n), Histogram{},
        [px](const tbb::blocked_range<std::size_t>& r, Histogram acc) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) {
                const float v = (0.299f * px[i].r + 0.587f * px[i].g + 0.114f * px[i].b) * 256.0f;
                // Only values that convert to a 32-bit integer are placed by
                // their value; the others count as black.
                int bin = 0;
                // Luma 1 scales to 256, one past the last bin, so the clamp puts it in 255;
                // negative lumas go to 0.
                if (v > -2147483648.0f && v < 2147483648.0f) bin = std::clamp(static_cast<int>(std::floor(v)), 0, 255);
                ++acc[bin];
            }
            return acc;
        },
        [](Histogram a, const Histogram& b) {
            for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
            return a;
        });
    // Five pixels give 2; a single pixel gives 0, which the scan meets at bin 0 whatever its luma.
    const std::uint64_t half = n / 2;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        total += bins[i];
        if (total >= half) return static_cast<float>(i) * 0.00390625f;
    }
    return 0.0f;
}

}  // namespace vusk
