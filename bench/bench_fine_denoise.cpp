// The whole-process peer of the fine denoise (bench/fine_denoise.sh): OpenCV's
// non-local means in its colour form (patch 7, search window 21, the
// denoisers' family) reading a JPEG, denoising it and writing a JPEG, as
// `vusk --effect VUSKDenoiseLaplacianNLBEffect` does. The files are
// VUSK_BENCH_INPUT and VUSK_BENCH_OUTPUT; without them the bench is skipped.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>

#include <cstdlib>

#include "BenchThreads.h"

namespace {

void BM_OpenCvNonLocalMeansFileToFile(benchmark::State& state) {
    const char* input = std::getenv("VUSK_BENCH_INPUT");
    const char* output = std::getenv("VUSK_BENCH_OUTPUT");
    if (input == nullptr || output == nullptr) {
        state.SkipWithError("VUSK_BENCH_INPUT and VUSK_BENCH_OUTPUT name the files");
        return;
    }
    cv::setNumThreads(vusk::bench::benchThreads());
    for (auto _ : state) {
        const cv::Mat in = cv::imread(input, cv::IMREAD_COLOR);
        if (in.empty()) {
            state.SkipWithError("the input cannot be read");
            return;
        }
        cv::Mat out;
        cv::fastNlMeansDenoisingColored(in, out, 3.0f, 3.0f, 7, 21);
        cv::imwrite(output, out, {cv::IMWRITE_JPEG_QUALITY, 92});
    }
}
BENCHMARK(BM_OpenCvNonLocalMeansFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
