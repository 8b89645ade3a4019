#include "filters/ToneHelpers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vusk {

std::pair<float, float> parallelMinMax(const float* data, std::size_t count) {
    using Range = tbb::blocked_range<const float*>;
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

float brightnessCurve(float x, float k) {
    const float e = x > 1.0f ? x - 1.0f : 0.0f;
    const float q = 1.0f - 0.7f * std::fabs(k);
    const float p = k >= 0.0f ? 1.0f / q : q;
    return 1.0f - std::pow(1.0f - (x - e), p) + e;
}

}  // namespace vusk
