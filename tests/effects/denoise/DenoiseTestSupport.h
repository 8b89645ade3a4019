// What the denoise tests share: noise and its measure.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "effects/EffectTestImages.h"

namespace vusk::test {

// The image with seeded gaussian noise of that deviation on every channel.
inline std::shared_ptr<RgbImage> withNoise(const RgbImage& clean, float sigma, unsigned seed) {
    auto noisy = std::make_shared<RgbImage>(clean);
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    for (std::size_t i = 0; i < noisy->area(); ++i) {
        PixelRGB<float>& p = noisy->data()[i];
        p = {p.r + n(gen), p.g + n(gen), p.b + n(gen)};
    }
    return noisy;
}

// Root mean square difference over all channels.
inline double rmsDifference(const RgbImage& a, const RgbImage& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.area(); ++i) {
        const PixelRGB<float> p = a.data()[i], q = b.data()[i];
        sum += double(p.r - q.r) * (p.r - q.r) + double(p.g - q.g) * (p.g - q.g) + double(p.b - q.b) * (p.b - q.b);
    }
    return std::sqrt(sum / (3.0 * static_cast<double>(a.area())));
}

}  // namespace vusk::test
