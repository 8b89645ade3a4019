// HDR tone compression with a weight plane and deghosting of three frames at
// 24 megapixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/ImageData.h"
#include "hdr/Deghost.h"
#include "hdr/HDRCompression.h"

namespace {

using namespace vusk;

// These sizes fix both the pixel loops and the weight plane: 6000 * 4000 gives 24,000,000 pixels,
// and each weight belongs to the pixel with the same linear index.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A smooth scene with texture, scaled by 2^stops.
std::shared_ptr<_ImageData<PixelRGB<float>>> scene(float stops) {
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{kWidth, kHeight}, SRGB);
    const float k = std::exp2(stops);
    for (int y = 0; y < kHeight; ++y) {
        PixelRGB<float>* row = image->row(y);
        for (int x = 0; x < kWidth; ++x) {
            // The terms keep v between about 0 and 0.6. At one stop up, k is 2, so red can reach
            // 1.2 and is cut to 1.0, while green peaks at 0.96 and blue at 0.72.
            const float v = 0.3f + 0.25f * std::sin(x * 0.01f) * std::cos(y * 0.013f) + 0.05f * std::sin(x * 0.7f);
            row[x] = {std::min(v * k, 1.0f), std::min(0.8f * v * k, 1.0f), std::min(0.6f * v * k, 1.0f)};
        }
    }
    return image;
}

void BM_HDRCompressionWithWeights(benchmark::State& state) {
    const auto source = scene(0.0f);
    std::vector<float> weights(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = source->data()[i].g;
    // This buffer must hold source->area() pixels, because the loop below writes that many into
    // it.
    auto image = source->copy({0, 0, 0, 0});
    for (auto _ : state) {
        state.PauseTiming();
        // The effect gets a writable pointer to these pixels, so each run starts again from the
        // untouched scene. The refill happens while the clock is paused.
        std::copy_n(source->data(), source->area(), image->data());
        state.ResumeTiming();
        HDRCompressionEffect(image->data(), weights.data(), kWidth, kHeight, -50.0f, 1.0f, kWidth / 1024.0f);
        benchmark::DoNotOptimize(image->data());
    }
}
BENCHMARK(BM_HDRCompressionWithWeights)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Index 2 is the brightest exposure. The block copied into it is read from columns 500 to 899 and
// rows 1800 to 2199, which don't overlap the written area, so the copy order doesn't matter.
void BM_DeghostThreeFrames(benchmark::State& state) {
    std::vector<std::shared_ptr<_ImageData<PixelRGB<float>>>> sources = {scene(-1.0f), scene(0.0f), scene(1.0f)};
    // A moved block in the brightest frame.
    for (int y = 1000; y < 1400; ++y)
        for (int x = 2000; x < 2400; ++x) sources[2]->at(x, y) = sources[2]->at(x - 1500, y + 800);
    std::vector<HDRFrame> frames(3);
    for (auto _ : state) {
        state.PauseTiming();
        // The frames get new copies for every run, so nothing deghostFrames does to them reaches
        // the sources, and the copying stays out of the measured time.
        for (int i = 0; i < 3; ++i) frames[i].image = sources[i]->copy({0, 0, 0, 0});
        state.ResumeTiming();
        deghostFrames(frames, 2, 1);
        benchmark::DoNotOptimize(frames[0].image->data());
    }
}
BENCHMARK(BM_DeghostThreeFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
