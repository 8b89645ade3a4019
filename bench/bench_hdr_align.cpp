// Bracket alignment alone beside OpenCV's median-threshold-bitmap alignment
// on the same three 24-megapixel exposures of a scene that needs no shift:
// vusk's feature alignment on the linear float frames, cv::AlignMTB on
// their 8-bit copies (the form it takes). VUSK_BENCH_THREADS caps both.
// Peak memory is a process's: run one case once per process
// (--benchmark_filter=BM_AlignFrames or =BM_AlignMTB) under /usr/bin/time;
// times come from --benchmark_repetitions (interleaved), since the memory
// pool keeps a finished run's images for the next. "process CPU s" is the
// processor time of every thread of the process over the timed runs (the
// frames' making left out), a run's mean: the column the benchmark library
// gives counts its main thread only.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#include <tbb/parallel_for.h>

#include "BenchThreads.h"
#include "hdr/Alignment.h"
#include "hdr/HDRFrame.h"

namespace {

using namespace vusk;

// User and system seconds of the whole process so far.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void setProcessSeconds(benchmark::State& state, double before) {
    state.counters["process CPU s"] = (processSeconds() - before) / static_cast<double>(state.iterations());
}

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr float kStops[3] = {-2.0f, 0.0f, 2.0f};

// Linear exposures of one textured scene, two stops apart.
const std::vector<HDRFrame>& frames() {
    static const std::vector<HDRFrame> made = [] {
        std::vector<HDRFrame> out;
        for (const float stops : kStops) {
            auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{kWidth, kHeight}, TOLVA_RGB);
            const float k = std::exp2(stops);
            tbb::parallel_for(0, kHeight, [&](int y) {
                for (int x = 0; x < kWidth; ++x) {
                    const float u = static_cast<float>(x), v = static_cast<float>(y);
                    const float l = 0.2f + 0.15f * std::sin(u * 0.004f) * std::cos(v * 0.005f) +
                                    0.1f * std::sin(u * 0.09f + v * 0.05f) * std::sin(v * 0.07f) +
                                    0.05f * std::sin(u * 0.31f) * std::cos(v * 0.23f + u * 0.01f);
                    const float e = std::min(std::max(l, 0.0f) * k, 1.0f);
                    image->at(x, y) = {e, 0.9f * e, 0.8f * e};
                }
            });
            HDRFrame frame;
            frame.image = image;
            frame.exposure = stops;
            out.push_back(frame);
        }
        return out;
    }();
    return made;
}

void BM_AlignFrames(benchmark::State& state) {
    (void)bench::kThreadCap;
    const std::vector<HDRFrame>& bracket = frames();
    const double before = processSeconds();
    for (auto _ : state) {
        // Copies share the pixels; the alignment replaces them in the copies.
        std::vector<HDRFrame> work = bracket;
        AlignmentResult result;
        alignFrames(work, 1, true, &result);
        benchmark::DoNotOptimize(work[0].image.get());
        if (result.failed) state.SkipWithError("the alignment failed");
    }
    setProcessSeconds(state, before);
}
BENCHMARK(BM_AlignFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_AlignMTB(benchmark::State& state) {
    (void)bench::kThreadCap;
    cv::setNumThreads(bench::benchThreads());
    std::vector<cv::Mat> eightBit;
    for (const HDRFrame& frame : frames()) {
        const cv::Mat linear(kHeight, kWidth, CV_32FC3, frame.image->data());
        cv::Mat gamma;
        cv::pow(linear, 1.0 / 2.2, gamma);
        cv::Mat bytes;
        gamma.convertTo(bytes, CV_8UC3, 255.0);
        eightBit.push_back(bytes);
    }
    const double before = processSeconds();
    for (auto _ : state) {
        std::vector<cv::Mat> aligned;
        cv::createAlignMTB()->process(eightBit, aligned);
        benchmark::DoNotOptimize(aligned[0].data);
    }
    setProcessSeconds(state, before);
}
BENCHMARK(BM_AlignMTB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
