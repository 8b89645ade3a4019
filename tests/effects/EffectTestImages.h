// Images and runs shared by the effect tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/ImageData.h"
#include "processing/Effect.h"

namespace vusk::test {

using RgbImage = _ImageData<PixelRGB<float>>;

inline std::shared_ptr<RgbImage> makeImage(int w, int h, PixelRGB<float> fill = {}) {
    auto image = std::make_shared<RgbImage>(_Size<int>(w, h), TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->at(x, y) = fill;
    return image;
}

// Uniform channels in [lo, hi).
inline std::shared_ptr<RgbImage> makeRandomImage(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
    auto image = makeImage(w, h);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->at(x, y) = {d(gen), d(gen), d(gen)};
    return image;
}

// Runs the effect on input into a new image of the same size.
inline std::shared_ptr<RgbImage> runEffect(Effect& effect, const std::shared_ptr<const RgbImage>& input) {
    auto output = makeImage(input->width(), input->height(), PixelRGB<float>(-7.0f));
    EffectCallContext ctx(input, output, nullptr, {0, 0, input->width(), input->height()}, nullptr, nullptr);
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    return output;
}

inline void expectPixelNear(const PixelRGB<float>& got, const PixelRGB<float>& want, float tol) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
}

}  // namespace vusk::test
