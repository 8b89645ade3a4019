// The debug overlay's text (every part switched on: sixteen lines) drawn into
// a 1920 x 1080 float RGB result, beside OpenCV's putText of the same lines
// with its anti-aliased vector font at a similar size. The renderer draws on
// the caller's thread, as the processor calls it.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include <opencv2/imgproc.hpp>

#include "core/ImageData.h"
#include "glrenderer/DebugTextRenderer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::string kText =
    "FPS: 29.970030\nw: 0.03 u: 0.21 s: 0.01 (CPU 650.00)\nProcessingTime: 0.03s\nres: 1920x1080\n"
    "=ImageProcessorSettings=\nProcessingROI (x:0 y:0 w:6000 h:4000)\nFinalRect (x:0 y:0 w:1920 h:1080)\n"
    "processingSize (w:1920 h:1080)\napplyCrop true\npreviewQuality true\nuseCache true\nexportMode false\n"
    "lensCorrectionPreview false\nstopProcessing 0x55d0c0ffee10\nhasSky false\nRaw Load Status: FULL_LOADED\n"
    "MM: 812 MB used | 64 MB idle | 876 MB total\n";

void BM_DebugTextRenderer(benchmark::State& state) {
    auto image = std::make_shared<vusk::ImageDataRGBf>(vusk::_Size<int>(kWidth, kHeight), vusk::PixelRGB<float>(0.2f),
                                                       vusk::LINEAR_SRGB);
    vusk::DebugTextRenderer renderer;
    for (auto _ : state) {
        renderer.drawText(image, kText);
        benchmark::DoNotOptimize(image->data());
    }
}
BENCHMARK(BM_DebugTextRenderer)->Unit(benchmark::kMicrosecond);

void BM_OpenCVPutText(benchmark::State& state) {
    cv::Mat image(kHeight, kWidth, CV_32FC3, cv::Scalar::all(0.2));
    for (auto _ : state) {
        std::istringstream lines(kText);
        std::string line;
        // Scale 0.9 of the simplex font is about the renderer's 32-pixel em.
        for (int baseline = 32; std::getline(lines, line); baseline += 32)
            cv::putText(image, line, {0, baseline}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar::all(1.0), 1,
                        cv::LINE_AA);
        benchmark::DoNotOptimize(image.data);
    }
}
BENCHMARK(BM_OpenCVPutText)->Unit(benchmark::kMicrosecond);

}  // namespace
