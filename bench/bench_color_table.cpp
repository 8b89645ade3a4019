// The baked colour table of the colour effects: one fill of a 33^3 table
// through the colour-balance rule (two Little CMS conversions and three powers
// per grid point) and one map pass over a 24-megapixel image (clamp,
// tetrahedral look-up, add back), beside ImageMagick's Hald CLUT mapping of
// the same image at 16 bits as the peer. VUSK_BENCH_THREADS caps the pool.
// The map pass runs on the plain loop (/0) and on the widest vector path the
// processor has (/1), side by side.
#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/BakedColorTable.h"
#include "effects/color/ColorBalanceEffect.h"
#include "filters/VectorPaths.h"
#include "io/ImageMagickStart.h"
#include "processing/Parameter.h"

namespace {

using namespace vusk;

void BM_FillColorBalanceTable(benchmark::State& state) {
    ColorBalanceEffect effect;
    findParameter(effect.parameters(), "SRed")->setValue(40.0f);
    findParameter(effect.parameters(), "MGreen")->setValue(30.0f);
    const auto in = std::make_shared<ImageDataRGBf>(_Size<int>(1, 1), TOLVA_RGB);
    auto out = std::make_shared<ImageDataRGBf>(_Size<int>(1, 1), TOLVA_RGB);
    float v = 40.0f;
    for (auto _ : state) {
        // A new value every round, so every run refills.
        v = v > 90.0f ? 40.0f : v + 1.0f;
        findParameter(effect.parameters(), "SRed")->setValue(v);
        EffectCallContext ctx(in, out, nullptr, {}, nullptr, nullptr);
        benchmark::DoNotOptimize(effect.processImage(ctx));
    }
    state.SetItemsProcessed(state.iterations() * 33 * 33 * 33);
}
BENCHMARK(BM_FillColorBalanceTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapTable24MP(benchmark::State& state) {
    const auto in = bench::makeRampImage();
    auto out = std::make_shared<ImageDataRGBf>(in->size(), TOLVA_RGB);
    BakedColorTable table(1);
    const BaseLUTMapper::Rule rule = [](const PixelRGB<float>& c) {
        return PixelRGB<float>(c.g * c.g, 0.5f * (c.r + c.b), 1.0f - c.r);
    };
    const auto n = static_cast<std::int64_t>(in->area());
    const VectorPath cap = limitVectorPath(state.range(0) == 0 ? VectorPath::Plain : VectorPath::Avx2);
    table.mapPixels({1.0f}, rule, in->data(), out->data(), n);
    for (auto _ : state) {
        table.mapPixels({1.0f}, rule, in->data(), out->data(), n);
        benchmark::ClobberMemory();
    }
    limitVectorPath(cap);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(2 * sizeof(PixelRGB<float>)));
}
BENCHMARK(BM_MapTable24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MagickHaldClut24MP(benchmark::State& state) {
    initImageMagick();
    Magick::Image clut("hald:8");  // 64 points per axis
    clut.modulate(100.0, 130.0, 80.0);
    Magick::Image image;
    image.size(Magick::Geometry(bench::kWidth, bench::kHeight));
    image.read("gradient:red-blue");
    for (auto _ : state) {
        state.PauseTiming();
        Magick::Image work(image);
        work.modifyImage();
        state.ResumeTiming();
        work.haldClut(clut);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::kWidth) * bench::kHeight);
}
BENCHMARK(BM_MagickHaldClut24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
