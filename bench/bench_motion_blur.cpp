// The motion blur on a 24-megapixel image at 0 and 45 degrees with its default
// length (L = 111 for the 4000-pixel short side), next to OpenCV doing the
// same work: a one-row box filter at 0 degrees, and at 45 degrees a rotation
// into the blur's frame, the row box filter and the rotation back.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/blur/MotionBlurEffect.h"

using namespace vusk;

namespace {

// Times the motion blur effect and an OpenCV equivalent on the same ramp image, with the benchmark
// argument as the angle in degrees. Both write into an output image allocated before the loop. The
// radius serves the OpenCV side only, where it gives a row window of 2 * 111 + 1 = 223 pixels.
constexpr int kRadius = 111;

void BM_MotionBlur(benchmark::State& state) {
    const auto in = bench::makeRampImage();
    auto out = std::make_shared<ImageDataRGBf>(in->size(), TOLVA_RGB);
    MotionBlurEffect effect;
    findParameter(effect.parameters(), "Amount")->setValue(100.0f);
    findParameter(effect.parameters(), "Angle")->setValue(static_cast<float>(state.range(0)));
    for (auto _ : state) {
        EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
        effect.processImage(ctx);
        benchmark::DoNotOptimize(out->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in->area());
}

void BM_CvMotionBlur(benchmark::State& state) {
    const auto in = bench::makeRampImage();
    auto out = std::make_shared<ImageDataRGBf>(in->size(), TOLVA_RGB);
    cv::setNumThreads(bench::benchThreads());
    const cv::Mat src(in->height(), in->width(), CV_32FC3, in->data());
    // Both Mats are headers over the images' own memory, so the images must outlive them. OpenCV
    // keeps a destination whose size and type already match, so the results land in out.
    cv::Mat dst(in->height(), in->width(), CV_32FC3, out->data());
    const double angle = static_cast<double>(state.range(0));
    const cv::Size window(2 * kRadius + 1, 1);
    for (auto _ : state) {
        if (angle == 0) {
            cv::blur(src, dst, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        } else {
            const cv::Point2f centre(in->width() / 2.0f, in->height() / 2.0f);
            const cv::RotatedRect box(centre, cv::Size2f(in->width(), in->height()), static_cast<float>(angle));
            // The rotated picture needs a larger frame: 6000 x 4000 at 45 degrees takes about 7071
            // pixels each way.
            const cv::Rect bounds = box.boundingRect();
            cv::Mat forward = cv::getRotationMatrix2D(centre, -angle, 1.0);
            // The rotation keeps the image centre in place, so this adds the offset to the middle
            // of the larger frame. Without it, corners would fall outside.
            forward.at<double>(0, 2) += bounds.width / 2.0 - centre.x;
            forward.at<double>(1, 2) += bounds.height / 2.0 - centre.y;
            cv::Mat frame, blurred;
            cv::warpAffine(src, frame, forward, bounds.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            cv::blur(frame, blurred, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
            // WARP_INVERSE_MAP makes OpenCV use the matrix as the map from output pixel to source
            // pixel. The forward matrix already leads from the image into the rotated frame, so it
            // brings the picture back without being inverted.
            cv::warpAffine(blurred, dst, forward, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);
        }
        benchmark::DoNotOptimize(out->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in->area());
}

}  // namespace

BENCHMARK(BM_MotionBlur)->Name("MotionBlur/24MP")->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvMotionBlur)->Name("CvMotionBlur/24MP")->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond)->UseRealTime();
