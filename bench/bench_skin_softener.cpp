// The skin softener on a 24-megapixel image at its defaults: the preview
// (four blurs at once) and the export (one cascade) path, each with the skin
// mask computed afresh and, for the preview, taken from the effect's cache.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchImages.h"
#include "color/ImageDataResample.h"
#include "core/ImageData.h"
#include "effects/face/SkinSoftenerEffect.h"

namespace {

using vusk::PixelRGB;
using Image = vusk::_ImageData<PixelRGB<float>>;

using vusk::bench::kHeight;
using vusk::bench::kWidth;

// exportMode; cached: the preview's mask stays in the cache between runs.
void runSoftener(benchmark::State& state, bool exportMode, bool cached) {
    const std::shared_ptr<const Image> input = vusk::bench::makePhotoLikeImage();
    auto output = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    const std::shared_ptr<const Image> thumbnail = thumbnailOf(*input);
    vusk::SkinSoftenerEffect effect;
    auto context = std::make_shared<vusk::EffectContext>();
    context->exportMode = exportMode;
    context->inImageDeveloped = input;
    effect.setContext(context);
    vusk::EffectCallContext ctx(input, output, thumbnail, vusk::_Rect<int>(0, 0, kWidth, kHeight), nullptr, nullptr);
    for (auto _ : state) {
        if (!cached) effect.clearCache();
        benchmark::DoNotOptimize(effect.processImage(ctx));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_SkinSoftenerPreviewUncachedMask(benchmark::State& state) { runSoftener(state, false, false); }
void BM_SkinSoftenerPreviewCachedMask(benchmark::State& state) { runSoftener(state, false, true); }
void BM_SkinSoftenerExport(benchmark::State& state) { runSoftener(state, true, false); }

BENCHMARK(BM_SkinSoftenerPreviewUncachedMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkinSoftenerPreviewCachedMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkinSoftenerExport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
