// Synthetic pictures for the face retouching steps: a smooth colour image, a
// copy of it, and pixels whose equality to a sentinel shows they were never
// written.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/ImageData.h"
#include "core/MaskImage.h"
#include "faces/FaceRecord.h"

namespace vusk::test {

using RgbImage = _ImageData<PixelRGB<float>>;

inline constexpr float kSentinel = 7.0f;

// Smooth skin-like colours with some texture, all channels inside 0..1.
inline std::shared_ptr<RgbImage> portraitImage(int w, int h) {
    auto image = std::make_shared<RgbImage>(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = 0.5f + 0.25f * std::sin(0.37f * x) * std::cos(0.23f * y);
            image->at(x, y) = {std::clamp(t + 0.15f, 0.0f, 1.0f), t, std::clamp(t - 0.1f, 0.0f, 1.0f)};
        }
    return image;
}

inline std::shared_ptr<RgbImage> sentinelImage(_Size<int> size) {
    return std::make_shared<RgbImage>(size, PixelRGB<float>{kSentinel, kSentinel, kSentinel}, TOLVA_RGB);
}

inline bool samePixel(const PixelRGB<float>& a, const PixelRGB<float>& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

inline float largestDifference(const RgbImage& a, const RgbImage& b) {
    float d = 0.0f;
    for (unsigned long long i = 0; i < a.area(); ++i) {
        const PixelRGB<float>& p = a.data()[i];
        const PixelRGB<float>& q = b.data()[i];
        d = std::max({d, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)});
    }
    return d;
}

inline FaceList faceList(std::initializer_list<FaceLandmarks> sets) {
    FaceList faces;
    for (const FaceLandmarks& s : sets) faces.emplace_back(s);
    return faces;
}

}  // namespace vusk::test
