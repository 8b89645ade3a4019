// A photo split into three float planes, with a seeded gaussian noise copy
// and the mean of the noisy planes as a guide: what the patch-denoiser tests
// work on.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "effects/EffectTestImages.h"

namespace vusk::test {

struct NoisyPhotoPlanes {
    using Planes = std::vector<std::vector<float>>;
    int width = 0, height = 0;
    Planes clean, noisy;
    std::vector<float> guide;

    NoisyPhotoPlanes(const std::string& path, int maxWidth, float sigma, unsigned seed) {
        const auto photo = loadPhoto(path, maxWidth);
        width = photo->width();
        height = photo->height();
        const std::size_t n = photo->area();
        clean.assign(3, std::vector<float>(n));
        noisy = clean;
        guide.resize(n);
        std::mt19937 gen(seed);
        std::normal_distribution<float> noise(0.0f, sigma);
        for (std::size_t i = 0; i < n; ++i) {
            const PixelRGB<float> p = photo->data()[i];
            const float c[3] = {p.r, p.g, p.b};
            for (int k = 0; k < 3; ++k) {
                clean[k][i] = c[k];
                noisy[k][i] = c[k] + noise(gen);
            }
            guide[i] = (noisy[0][i] + noisy[1][i] + noisy[2][i]) / 3;
        }
    }

    Planes blank() const { return Planes(3, std::vector<float>(clean[0].size())); }

    // Root mean square difference over the three planes.
    static double rmse(const Planes& a, const Planes& b) {
        double s = 0;
        for (int k = 0; k < 3; ++k)
            for (std::size_t i = 0; i < a[k].size(); ++i) s += double(a[k][i] - b[k][i]) * (a[k][i] - b[k][i]);
        return std::sqrt(s / (3.0 * double(a[0].size())));
    }
};

}  // namespace vusk::test
