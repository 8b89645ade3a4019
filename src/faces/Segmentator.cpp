#include "faces/Segmentator.h"

#include <cmath>

namespace vusk {

namespace {
constexpr float kLargestLabel = 1e6f;
}  // namespace

Segmentator segmentator;

std::uint64_t Segmentator::outputSize(_Size<int> size) const {
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
}

bool Segmentator::copyOutput(const cv::Mat& output, void* buffer, std::uint64_t count) const {
    if (output.depth() != CV_32F || !output.isContinuous() || output.channels() != 1) return false;
    auto* labels = static_cast<std::int64_t*>(buffer);
    const float* v = output.ptr<float>();
    // N x C x H x W score planes, one per class.
    if (output.dims == 4 && output.size[0] == 1 && output.size[1] > 1 &&
        static_cast<std::uint64_t>(output.size[2]) * static_cast<std::uint64_t>(output.size[3]) == count) {
        const int classes = output.size[1];
        for (std::uint64_t i = 0; i < count; ++i) {
            int best = 0;
            for (int c = 1; c < classes; ++c)
                if (v[static_cast<std::uint64_t>(c) * count + i] > v[static_cast<std::uint64_t>(best) * count + i])
                    best = c;
            labels[i] = best;
        }
        return true;
    }
    if (output.total() != count) return false;
    // A value that is no label (NaN, far out of range) becomes -1, a class
    // no caller looks for.
    for (std::uint64_t i = 0; i < count; ++i)
        labels[i] = std::fabs(v[i]) < kLargestLabel ? static_cast<std::int64_t>(std::lround(v[i])) : -1;
    return true;
}

}  // namespace vusk
