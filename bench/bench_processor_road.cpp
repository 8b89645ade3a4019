// The processing road of an export as the host runs it, in process: a
// 24-megapixel float image under one image layer and one exposure layer,
// through a fresh ImageProcessor per run, up to the last result. Beside it a
// parallel copy of the same image as the line of what one pass costs.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <memory>

#include "io/Image.h"
#include "BenchImages.h"
#include "core/ImageData.h"
#include "effects/tone/ExposureEffect.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "processing/AdjustmentLayer.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"

namespace {

using vusk::PixelRGB;
using Pixels = vusk::ImageDataRGBf;

using vusk::bench::kHeight;
using vusk::bench::kWidth;

std::shared_ptr<vusk::Image> makeImage() {
    return std::make_shared<vusk::Image>(
        std::make_shared<vusk::ImageSource>(vusk::bench::makeRampImage(), std::make_shared<vusk::ImageMetadata>()));
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_ExportWithOneExposureLayer(benchmark::State& state) {
    const auto image = makeImage();
    for (auto _ : state) {
        vusk::ImageProcessor processor;
        processor.addLayer(std::make_shared<vusk::ImageLayer>(image), 0);
        auto effect = std::make_shared<vusk::ExposureEffect>();
        effect->parameters()[0].setValue(20.0f);
        auto layer = std::make_shared<vusk::AdjustmentLayer>();
        layer->pushBackEffect(effect);
        processor.addLayer(layer, 1);
        vusk::ImageProcessorSettings settings;
        settings.exportMode = true;
        settings.stopProcessing = std::make_shared<bool>(false);
        processor.startProcessing(settings);
        benchmark::DoNotOptimize(processor.getLastResult());
    }
    report(state);
}
BENCHMARK(BM_ExportWithOneExposureLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParallelCopySameSize(benchmark::State& state) {
    const auto input = vusk::bench::makeRampImage();
    auto output = std::make_shared<Pixels>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    for (auto _ : state) {
        tbb::parallel_for(0, kHeight,
                          [&](int y) { std::memcpy(output->row(y), input->row(y), sizeof(PixelRGB<float>) * kWidth); });
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_ParallelCopySameSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
