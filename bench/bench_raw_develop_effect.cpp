// The raw develop effect with denoise on a 24-megapixel linear image: cold
// (caching off, so every run denoises) and cached (the denoise result of the
// region is taken from the cache and only the develop pipeline runs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchImages.h"
#include "effects/develop/RawDevelopEffect.h"
#include "io/Image.h"
#include "io/ImageSource.h"
#include "raw/RawImageLibRaw.h"
// The tests' DNG writer, so the bench and the tests write the same files.
#include "../tests/common/DngWriter.cpp"

namespace {

using vusk::bench::kHeight;
using vusk::bench::kWidth;

// The metadata of a small written DNG (its camera profile) on the 24-megapixel
// ramp as the layer's linear image.
std::shared_ptr<vusk::Image> rawLayer(const std::shared_ptr<vusk::ImageDataRGBf>& linear) {
    auto picture = std::make_shared<vusk::ImageDataRGBf>(vusk::_Size<int>(64, 48),
                                                         vusk::PixelRGB<float>(0.3f, 0.3f, 0.3f), vusk::LINEAR_SRGB);
    const std::string path = "/tmp/vusk_bench_raw_develop_effect.dng";
    vusk::test::writeDng(path, *picture, {});
    vusk::RawImageLibRaw raw(nullptr);
    raw.open(path, false, true);
    std::remove(path.c_str());
    return std::make_shared<vusk::Image>(
        std::make_shared<const vusk::ImageSource>(linear, std::make_shared<const vusk::ImageMetadata>(raw.metadata)));
}

void runEffect(benchmark::State& state, bool cached) {
    auto linear = vusk::bench::makeRampImage();
    auto image = rawLayer(linear);
    auto output = std::make_shared<vusk::ImageDataRGBf>(linear->size(), vusk::TOLVA_RGB);
    vusk::RawDevelopEffect effect;
    auto context = std::make_shared<vusk::EffectContext>();
    context->useCache = cached;
    context->exportMode = !cached;
    effect.setContext(context);
    vusk::findParameter(effect.parameters(), "Denoise_Luminosity")->setValue(40);
    vusk::findParameter(effect.parameters(), "Denoise_Color")->setValue(40);
    vusk::EffectCallContext ctx(linear, output, nullptr, {0, 0, kWidth, kHeight}, image, nullptr);
    if (cached) effect.processImage(ctx);  // fills the cache
    for (auto _ : state) {
        effect.processImage(ctx);
        benchmark::DoNotOptimize(output->data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_RawDevelopEffectDenoiseCold(benchmark::State& state) { runEffect(state, false); }
void BM_RawDevelopEffectDenoiseCached(benchmark::State& state) { runEffect(state, true); }

}  // namespace

BENCHMARK(BM_RawDevelopEffectDenoiseCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDevelopEffectDenoiseCached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
