// Exposure on a 24-megapixel float RGB image through the effect wrapper,
// beside copies of the same buffers as the machine's bandwidth lines: one
// memcpy on one thread, and the same copy split into row bands on every
// thread of the pool (the line a parallel pixel pass is held to).
// Bytes are counted as read plus written (two buffers per pass).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "BenchThreads.h"
#include "BenchImages.h"
#include "core/ImageData.h"
#include "effects/tone/ExposureEffect.h"

namespace {

using vusk::PixelRGB;
using Image = vusk::_ImageData<PixelRGB<float>>;

using vusk::bench::kHeight;
using vusk::bench::kWidth;

void report(benchmark::State& state) {
    const auto pixels = static_cast<std::int64_t>(kWidth) * kHeight;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * static_cast<std::int64_t>(sizeof(PixelRGB<float>)) * 2);
}

void BM_ExposureWrapper(benchmark::State& state) {
    const auto input = vusk::bench::makeRampImage();
    auto output = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    vusk::ExposureEffect effect;
    effect.parameters()[0].setValue(static_cast<float>(state.range(0)));
    vusk::EffectCallContext ctx(input, output, nullptr, vusk::_Rect<int>(0, 0, kWidth, kHeight), nullptr, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(effect.processImageWrapper(ctx));
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_ExposureWrapper)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBuffers(benchmark::State& state) {
    const auto input = vusk::bench::makeRampImage();
    auto output = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * sizeof(PixelRGB<float>);
    for (auto _ : state) {
        std::memcpy(output->data(), input->data(), bytes);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_MemcpySameBuffers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParallelCopySameBuffers(benchmark::State& state) {
    const auto input = vusk::bench::makeRampImage();
    auto output = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * sizeof(PixelRGB<float>);
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<int>(0, kHeight), [&](const tbb::blocked_range<int>& rows) {
            const std::size_t offset = static_cast<std::size_t>(rows.begin()) * kWidth;
            std::memcpy(output->data() + offset, input->data() + offset, rows.size() * rowBytes);
        });
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_ParallelCopySameBuffers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
