// The tiled patch-group denoiser on three 6000 x 4000 planes with seeded
// noise, normal and fast, on whichever processors are registered (the host
// processor unless OpenCL contexts exist; VUSK_BENCH_OPENCL=1 admits a
// processor device such as PoCL). OpenCV's non-local means on the same
// picture as 8-bit grey stands beside it as a common patch denoiser. The
// process's peak resident memory is reported with each run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include <cstdlib>
#include <random>
#include <vector>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "filters/HIFilterDenoise.h"
#include "frame/Settings.h"
#include "gpu/CLManagers.h"

using namespace vusk;

namespace {

// The initialiser runs for its side effect, during static initialisation, so the setting is in
// place before a benchmark asks for the contexts. Only the first character counts: "1" and "10"
// both admit processor devices, while "0" or an unset variable refuses them.
const bool kDevicesChosen = [] {
    const char* text = std::getenv("VUSK_BENCH_OPENCL");
    setSetting<bool>(kOpenCLAllowCPUDevicesSetting, text != nullptr && text[0] == '1');
    return true;
}();

// The generator is seeded afresh on each call, so both benchmarks get the same noise. Values
// aren't clamped here and may fall slightly below zero.
std::vector<std::vector<float>> noisyPlanes() {
    const auto picture = bench::makeSmoothLinearPicture();
    const std::size_t n = picture->area();
    std::vector<std::vector<float>> planes(3, std::vector<float>(n));
    std::mt19937 gen(55);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < n; ++i) {
        const PixelRGB<float> p = picture->data()[i];
        planes[0][i] = p.r + noise(gen);
        planes[1][i] = p.g + noise(gen);
        planes[2][i] = p.b + noise(gen);
    }
    return planes;
}

// On Linux ru_maxrss is in kilobytes, so 2,097,152 becomes 2048. It is a high-water mark that
// never falls: a later run in the same process also reports the peak of the runs before it.
double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_DenoiseWithHIFilter(benchmark::State& state) {
    (void)kDevicesChosen;
    const bool fast = state.range(0) != 0;
    const auto planes = noisyPlanes();
    std::vector<float> guide(planes[0].size());
    // The guide is the plain mean of the noisy channels, so 0.3, 0.6 and 0.9 give 0.6. Since the
    // channels' noise is drawn separately, its spread drops from 0.02 to about 0.0115.
    for (std::size_t i = 0; i < guide.size(); ++i) guide[i] = (planes[0][i] + planes[1][i] + planes[2][i]) / 3;
    std::vector<std::vector<float>> out(3, std::vector<float>(guide.size()));
    // These tables point into the vectors' storage, so planes and out must not be resized while
    // they are in use.
    const float* sources[] = {planes[0].data(), planes[1].data(), planes[2].data()};
    float* destinations[] = {out[0].data(), out[1].data(), out[2].data()};
    state.counters["OpenCL contexts"] = static_cast<double>(CLContextsManager::instance().contexts().size());
    for (auto _ : state) {
        denoiseWithHIFilter(sources, guide.data(), destinations, 3, bench::kWidth, bench::kHeight, 0.05f, nullptr,
                            fast);
        benchmark::DoNotOptimize(out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::kWidth) * bench::kHeight);
    state.counters["peak MB"] = peakResidentMegabytes();
}

void BM_CvFastNlMeansGrey(benchmark::State& state) {
    cv::setNumThreads(bench::benchThreads());
    const auto planes = noisyPlanes();
    cv::Mat grey(bench::kHeight, bench::kWidth, CV_8UC1);
    // The mean is scaled to 0..255, then rounded and clamped: a channel sum of 1.2 gives 102, and
    // a negative sum gives 0. Linear indexing works because a newly allocated cv::Mat has no gaps
    // between rows.
    for (std::size_t i = 0; i < planes[0].size(); ++i)
        grey.data[i] = cv::saturate_cast<uchar>(255.0f * (planes[0][i] + planes[1][i] + planes[2][i]) / 3);
    cv::Mat out;
    for (auto _ : state) {
        // Strength 5 on the 0..255 scale is about 0.02 on the planes' scale. Patches are 7 pixels
        // wide and are searched for in a 21-pixel window.
        cv::fastNlMeansDenoising(grey, out, 5.0f, 7, 21);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::kWidth) * bench::kHeight);
}

}  // namespace

// Argument 0 runs the normal mode and 1 the fast one.
BENCHMARK(BM_DenoiseWithHIFilter)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CvFastNlMeansGrey)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
