// The LUT mapping effect: one pass over a 24-megapixel image through a 33^3
// table file (saturation and contrast change, tetrahedral look-up, mix with
// the excess kept), on the cores and on the OpenCL device, and the first run
// of a new effect, which reads the file. The peer, ImageMagick's Hald
// CLUT mapping of a 24-megapixel image, is BM_MagickHaldClut24MP of
// bench_color_table. VUSK_BENCH_THREADS caps the pool.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "BenchImages.h"
#include "BenchOpenCL.h"
#include "BenchThreads.h"
#include "effects/color/LUTMappingEffect.h"
#include "formats/LUTReaders.h"

namespace {

using namespace vusk;

// A 33^3 look written once into the temporary folder.
std::string lookFile() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "vusk_bench_look.cube";
        LUTCube cube;
        cube.status = LUTReadStatus::Ok;
        const int n = 33;
        cube.table3D.assign(n, std::vector<std::vector<PixelRGB<float>>>(n, std::vector<PixelRGB<float>>(n)));
        for (int r = 0; r < n; ++r)
            for (int g = 0; g < n; ++g)
                for (int b = 0; b < n; ++b) {
                    const float x = r / 32.0f, y = g / 32.0f, z = b / 32.0f;
                    cube.table3D[r][g][b] = {0.9f * x + 0.1f * z, y * y, 0.2f + 0.7f * z};
                }
        std::ofstream out(file);
        cube.write(out);
        return file.string();
    }();
    return path;
}

void runLUTMapping(benchmark::State& state, LUTMappingEffect& effect) {
    const auto in = bench::makeRampImage();
    auto out = std::make_shared<ImageDataRGBf>(in->size(), TOLVA_RGB);
    effect.parameters()[0].setOptionalData(Parameter::OptionalData(lookFile()));
    effect.parameters()[2].setValue(20.0f);
    effect.parameters()[3].setValue(-10.0f);
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    effect.processImage(ctx);  // reads the table file once
    for (auto _ : state) {
        benchmark::DoNotOptimize(effect.processImage(ctx));
        benchmark::ClobberMemory();
    }
    const auto n = static_cast<std::int64_t>(in->area());
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(2 * sizeof(PixelRGB<float>)));
}

void BM_LUTMapping24MP(benchmark::State& state) {
    LUTMappingEffect effect;
    runLUTMapping(state, effect);
}

// The same mapping on the listed OpenCL device.
void BM_LUTMapping24MPOnDevice(benchmark::State& state) {
    if (!bench::admitOpenCL(state)) return;
    bench::OpenCLEffect<LUTMappingEffect> lut;
    runLUTMapping(state, lut.effect);
}
BENCHMARK(BM_LUTMapping24MPOnDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_LUTMapping24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new effect's first run on a small image: the file is read (or taken
// from the process-wide cache) and applied.
void BM_LUTMappingFirstRun(benchmark::State& state) {
    const auto in = std::make_shared<ImageDataRGBf>(_Size<int>(64, 64), PixelRGB<float>(0.4f), TOLVA_RGB);
    auto out = std::make_shared<ImageDataRGBf>(in->size(), TOLVA_RGB);
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    for (auto _ : state) {
        LUTMappingEffect effect;
        effect.parameters()[0].setOptionalData(Parameter::OptionalData(lookFile()));
        benchmark::DoNotOptimize(effect.processImage(ctx));
    }
}
BENCHMARK(BM_LUTMappingFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
