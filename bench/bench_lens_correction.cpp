// The lens-correction effect on a 24-megapixel float RGB image with manual
// distortion, red/blue aberration and vignetting, beside OpenCV's bilinear
// remap of the same image through a precomputed undistortion map (the map is
// built outside the timed loop, so the peer measures sampling alone while the
// effect computes every position per pixel).
#include <benchmark/benchmark.h>

#include <memory>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/lens/LensCorrectionEffect.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"

namespace {

using vusk::PixelRGB;
using Image = vusk::_ImageData<PixelRGB<float>>;
using vusk::bench::kHeight;
using vusk::bench::kWidth;

void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

// Arg 1: distortion, red/blue aberration and vignetting; arg 0: distortion and
// vignetting only (one sample per pixel serves all channels).
void BM_LensCorrectionEffect(benchmark::State& state) {
    const auto input = vusk::bench::makeRampImage();
    input->setLoadState(vusk::FULL_LOADED);
    auto image = std::make_shared<vusk::Image>(
        std::make_shared<vusk::ImageSource>(input, std::make_shared<vusk::ImageMetadata>()));
    auto output = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    vusk::LensCorrectionEffect effect;
    const bool aberration = state.range(0) != 0;
    for (const auto& [name, value] : {std::pair{"Distortion", 40.0f}, std::pair{"ChromaticAberrationR", 30.0f},
                                      std::pair{"ChromaticAberrationB", -30.0f}, std::pair{"Vignette", 80.0f}})
        vusk::findParameter(effect.parameters(), name)->setValue(aberration || name[0] != 'C' ? value : 0.0f);
    vusk::EffectCallContext ctx(input, output, nullptr, vusk::_Rect<int>(0, 0, kWidth, kHeight), image, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(effect.processImage(ctx));
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_LensCorrectionEffect)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvRemapPrecomputedMap(benchmark::State& state) {
    const auto input = vusk::bench::makeRampImage();
    const cv::Mat src(kHeight, kWidth, CV_32FC3, input->data());
    cv::Mat dst(kHeight, kWidth, CV_32FC3);
    const double f = 0.5 * kHeight;
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << f, 0, kWidth * 0.5, 0, f, kHeight * 0.5, 0, 0, 1);
    const cv::Mat coefficients = (cv::Mat_<double>(1, 5) << -0.05, 0.01, 0, 0, 0);
    cv::setNumThreads(vusk::bench::benchThreads());
    cv::Mat mapX, mapY;
    cv::initUndistortRectifyMap(camera, coefficients, cv::Mat(), camera, src.size(), CV_32FC1, mapX, mapY);
    for (auto _ : state) {
        cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_OpenCvRemapPrecomputedMap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
