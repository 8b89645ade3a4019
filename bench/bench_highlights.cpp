// The highlights and shadows effect on a 24-megapixel float RGB image: cold
// (every run computes the four edge-aware passes of its ratio maps, as an
// export does) and cached (a preview slider move: only the per-pixel step
// over the kept maps).
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "core/ImageData.h"
#include "effects/tone/HighlightsEffect.h"

namespace {

using vusk::PixelRGB;
using Image = vusk::_ImageData<PixelRGB<float>>;
using vusk::bench::kHeight;
using vusk::bench::kWidth;

void runHighlights(benchmark::State& state, bool cached) {
    const auto input = vusk::bench::makeSmoothLinearPicture();
    auto output = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    vusk::HighlightsEffect effect;
    auto context = std::make_shared<vusk::EffectContext>();
    context->inImageDeveloped = input;
    context->exportMode = !cached;
    effect.setContext(context);
    effect.parameters()[0].setValue(-60.0f);
    effect.parameters()[1].setValue(40.0f);
    vusk::EffectCallContext ctx(input, output, nullptr, vusk::_Rect<int>(0, 0, kWidth, kHeight), nullptr, nullptr);
    if (cached) effect.processImageWrapper(ctx);  // the maps are kept from here on
    for (auto _ : state) {
        benchmark::DoNotOptimize(effect.processImageWrapper(ctx));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_HighlightsCold(benchmark::State& state) { runHighlights(state, false); }
BENCHMARK(BM_HighlightsCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HighlightsCached(benchmark::State& state) { runHighlights(state, true); }
BENCHMARK(BM_HighlightsCached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
