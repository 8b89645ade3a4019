// Pieces shared by the files of the grid equalisation (DynamicContrastEngine.h):
// the bin arithmetic, the saturating conversions, the verbose lines and the
// blends the engine folds into the tone pass.
#pragma once

#include <boost/format.hpp>

#include <climits>
#include <cstdint>
#include <ostream>

#include "core/ImageData.h"
#include "core/Types.h"
#include "filters/DynamicContrastEngine.h"

namespace vusk::dynamic_contrast_detail {

// Bins times (1 - 2^-16): a lightness of exactly 1 falls into the last bin.
constexpr float kBinScaleFactor = 0.9999847412109375f;
constexpr float kMinMaxL = 1.52587890625e-05f;  // 2^-16

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
inline int truncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<float>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<float>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// x clamped to [0, hi]; NaN gives 0.
inline float clampPosition(float x, float hi) {
    if (!(x > 0.0f)) return 0.0f;
    return x < hi ? x : hi;
}

inline std::int64_t pixelCount(_Size<int> s) { return static_cast<std::int64_t>(s.width) * s.height; }

template <typename... Args>
void say(std::ostream& os, const char* format, const Args&... args) {
    boost::format f(format);
    (f % ... % args);
    os << f;
}

// The blend of the tone pass's output with the input, done as the tone pass
// writes it; with clampedLuma, also the luma of each blended pixel clamped to
// [0, 1], which the shadows lift smooths.
void blendedTone(const ImageDataRGBf& input, ImageDataRGBf& output, const CdfResult& cdf, const TonePass& pass,
                 float amount, float divider, float* clampedLuma);

// The blend of an already toned output, with the clamped luma as above.
void blendWithClampedLuma(ImageDataRGBf& output, const ImageDataRGBf& input, float amount, float divider,
                          float* clampedLuma);

}  // namespace vusk::dynamic_contrast_detail
