// Object removal on a 24-megapixel photo-like image with a 200 x 200 hole:
// the contour exemplar fill and the patch inpainter at quality 0.5 (the
// window of the hole with a 50-pixel margin, at most 1024 wide for the patch
// inpainter) and 1 (the whole image).
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchImages.h"
#include "core/MaskImage.h"
#include "retouch/InpaintImage.h"

namespace {

void inpaintHole(benchmark::State& state) {
    using namespace vusk;
    static const auto image = bench::makePhotoLikeImage();
    static const auto mask = [] {
        auto m = std::make_shared<MaskImage>(_Size<int>{bench::kWidth, bench::kHeight}, 0.0f);
        for (int y = bench::kHeight / 2 - 100; y < bench::kHeight / 2 + 100; ++y)
            for (int x = bench::kWidth / 2 - 100; x < bench::kWidth / 2 + 100; ++x) m->at(x, y) = 1.0f;
        return m;
    }();
    auto output = std::make_shared<ImageDataRGBf>(image->size(), image->colorProfileType());
    const auto method = static_cast<EImageInpaintMethod>(state.range(0));
    const float quality = static_cast<float>(state.range(1)) / 100.0f;
    for (auto _ : state) {
        const EImageInpaintStatus s =
            inpaint_image(image, output, mask, method, quality, nullptr, nullptr, nullptr, nullptr);
        if (s != INPAINT_STATUS_OK) state.SkipWithError("the hole was not filled");
        benchmark::DoNotOptimize(output->data());
    }
}

}  // namespace

BENCHMARK(inpaintHole)
    ->ArgNames({"method", "quality%"})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
