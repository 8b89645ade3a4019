// The super structure filter and the smooth area effect on a 24-megapixel
// picture. The filter's peak memory (the grey plane and pyramid and the
// coarser levels of the ten remapped pyramids, about 3 w x h floats, and a
// band of rows per thread) shows as the process's high-water mark growth in
// the counters; run one benchmark per process for a clean figure. Beside the
// filter: ten Laplacian pyramids of a float plane built with OpenCV's
// pyrDown/pyrUp, the bulk of the filter's work done by the usual kernels.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/detail/SmoothAreaEffect.h"
#include "effects/detail/SuperStructureFilter.h"

using namespace vusk;

namespace {

using bench::kHeight;
using bench::kWidth;

// The process's peak resident size in MiB.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        std::getline(status, key);
    }
    return 0.0;
}

void BM_SuperStructureFilter(benchmark::State& state) {
    const auto picture = bench::makeSmoothLinearPicture();
    auto work = std::make_shared<ImageDataRGBf>(*picture);
    const double before = peakMiB();
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(picture->data(), picture->data() + picture->area(), work->data());
        state.ResumeTiming();
        superStructureFilter(reinterpret_cast<float*>(work->data()), kWidth, kHeight, 3 * kWidth, 1.5f, 0.3f, 10, 0.5f);
        benchmark::DoNotOptimize(work->data());
        benchmark::ClobberMemory();
    }
    state.counters["peak_growth_MiB"] = peakMiB() - before;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_SmoothAreaEffect(benchmark::State& state) {
    const auto picture = bench::makeSmoothLinearPicture();
    auto output = std::make_shared<ImageDataRGBf>(picture->size(), TOLVA_RGB);
    SmoothAreaEffect effect;
    findParameter(effect.parameters(), "Area")->setValue(30.0f);
    EffectCallContext ctx(picture, output, nullptr, picture->rect(), nullptr, nullptr);
    const double before = peakMiB();
    for (auto _ : state) {
        effect.processImage(ctx);
        benchmark::DoNotOptimize(output->data());
        benchmark::ClobberMemory();
    }
    state.counters["peak_growth_MiB"] = peakMiB() - before;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

void BM_CvTenLaplacianPyramids(benchmark::State& state) {
    cv::setNumThreads(bench::benchThreads());
    const auto picture = bench::makeSmoothLinearPicture();
    cv::Mat rgb(kHeight, kWidth, CV_32FC3, picture->data()), grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    for (auto _ : state) {
        cv::parallel_for_(cv::Range(0, 10), [&](const cv::Range& r) {
            for (int k = r.start; k < r.end; ++k) {
                std::vector<cv::Mat> gauss(10), laplace(10);
                gauss[0] = grey + static_cast<float>(k) * 0.01f;
                for (int i = 1; i < 10; ++i) {
                    cv::pyrDown(gauss[i - 1], gauss[i]);
                    cv::Mat up;
                    cv::pyrUp(gauss[i], up, gauss[i - 1].size());
                    laplace[i - 1] = gauss[i - 1] - up;
                }
                benchmark::DoNotOptimize(laplace[0].data);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

}  // namespace

BENCHMARK(BM_SuperStructureFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmoothAreaEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvTenLaplacianPyramids)->Unit(benchmark::kMillisecond)->UseRealTime();
