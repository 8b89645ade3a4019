// Resizing a 24-megapixel working image by each method, and the affine
// rendering of images and masks into a preview.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchThreads.h"
#include "color/ImageDataResample.h"
#include "color/Resize.h"
#include "core/AffineTransform.h"
#include "core/ImageData.h"

using namespace vusk;

// Times two ways of bringing a constant 6000 x 4000 picture into a 1500 x 1000 buffer: a plain
// resize and an affine copy under a rotation. The benchmark arguments choose the interpolation or
// the pixel type. Sources and destinations are made before the timed loop, so their allocation
// stays out of the figures.
static void BM_Resize24MPToQuarter(benchmark::State& state) {
    ImageDataRGBf img({6000, 4000}, PixelRGB<float>(0.5f), SRGB);
    std::vector<PixelRGB<float>> out(1500 * 1000);
    const auto type = static_cast<InterpolationType>(state.range(0));
    const bool antialias = state.range(1) != 0;
    for (auto _ : state) {
        resizeIpp(img.data(), img.size(), out.data(), {1500, 1000}, 3, antialias, type);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img.area()));
}
// The first argument is the interpolation type and the second switches antialiasing on when it is
// not zero.
BENCHMARK(BM_Resize24MPToQuarter)
    ->Args({INTERPOLATION_NEAREST, 0})
    ->Args({INTERPOLATION_LINEAR, 1})
    ->Args({INTERPOLATION_CUBIC, 1})
    ->Args({INTERPOLATION_LANCZOS, 1})
    ->Args({INTERPOLATION_SUPER, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

static void BM_AffineRotatedPreview(benchmark::State& state) {
    AffineTransform t = AffineTransform::identity();
    t.rotate(0.2f);
    // Argument 0 renders a one-channel mask and any other value an RGB image, both through the
    // same transform.
    if (state.range(0) == 0) {
        ImageDataFloat mask({6000, 4000}, 1.0f, MASK_DATA);
        auto dst = std::make_shared<ImageDataFloat>(_Size<int>{1500, 1000}, MASK_DATA);
        for (auto _ : state) copyAffineTransformed(mask, dst, {0, 0, 6000, 4000}, t, {});
    } else {
        ImageDataRGBf img({6000, 4000}, PixelRGB<float>(0.5f), SRGB);
        auto dst = std::make_shared<ImageDataRGBf>(_Size<int>{1500, 1000}, SRGB);
        for (auto _ : state) copyAffineTransformed(img, dst, {0, 0, 6000, 4000}, t, {});
    }
    // Counts the 1,500,000 preview pixels written, not the 24,000,000 source pixels, so this rate
    // cannot be set beside the resize figures above.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1500 * 1000);
}
BENCHMARK(BM_AffineRotatedPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
