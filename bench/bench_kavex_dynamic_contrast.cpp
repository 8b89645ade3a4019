// The face-aware dynamic contrast ("Boost" 100) on a 24-megapixel picture
// through its effect: cold (the effect's caches emptied before every run, so
// the cdf grid and the divider are computed afresh), cached (both served from
// the caches, as for the tiles and repeated runs of one picture), and cached
// with one face restored after every pass; the face mask of that face alone;
// and OpenCV's contrast-limited adaptive equalisation of the lightness plane
// of the same picture (15 x 10 tiles) as the peer.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <future>
#include <memory>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "effects/tone/KavexDynamicContrastEffect.h"
#include "faces/FaceMasks.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "io/ImageSource.h"
#include "processing/ImageTransformSettings.h"

using namespace vusk;
using bench::kHeight;
using bench::kWidth;

namespace {

const std::shared_ptr<ImageDataRGBf>& input() {
    static const std::shared_ptr<ImageDataRGBf> image = bench::makePhotoLikeImage();
    return image;
}

// A face about 1500 pixels wide in the middle of the picture.
FaceLandmarks benchFace() {
    FaceLandmarks face{};
    const double cx = kWidth / 2.0, cy = kHeight / 2.0, r = 750.0;
    for (int i = 0; i <= 16; ++i) {
        const double t = 3.14159265358979 * (1.0 - i / 16.0);
        face[static_cast<std::size_t>(i)] = {static_cast<int>(cx + r * std::cos(t)),
                                             static_cast<int>(cy + r * std::sin(t))};
    }
    for (std::size_t i = 17; i < 68; ++i) face[i] = {static_cast<int>(cx), static_cast<int>(cy)};
    return face;
}

class FaceSource : public ImageSource {
public:
    FaceSource() {
        imageData = input();
        imageSize = input()->size();
        profileType = SRGB;
        imageMetadata = std::make_shared<ImageMetadata>();
        initDetection();
    }

protected:
    void initFacesFuture() override {
        const DetectedFaces found({benchFace()}, imageSize);
        detection->faces = std::async(std::launch::deferred, [found] { return found; }).share();
    }
};

void BM_KavexDynamicContrast(benchmark::State& state, bool cached, float faceMode) {
    auto output = std::make_shared<ImageDataRGBf>(input()->size(), SRGB);
    KavexDynamicContrastEffect effect(effect_id::VUSKKavexDynamicContrastEffect);
    std::vector<Parameter> list = effect.getCurrentParameters();
    list[0].setValue(100);       // "Boost"
    list[4].setValue(faceMode);  // "ExcludeFace"
    effect.setParameters(list);
    auto t = std::make_shared<ImageTransformSettings>();
    t->canvasSize = input()->size();
    t->regionRect = {0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)};
    t->outputSize = input()->size();
    effect.setAdditionalSettings(std::make_shared<EffectAdditionalSettings>(t, false));
    const auto image = faceMode != 0.0f ? std::make_shared<Image>(std::make_shared<FaceSource>()) : nullptr;
    EffectCallContext ctx(input(), output, nullptr, input()->rect(), image, nullptr);
    DynamicContrastEngine& engine = KavexDynamicContrastEffect::engine();
    if (cached) effect.processImageWrapper(ctx);
    for (auto _ : state) {
        if (!cached) {
            engine.cdfCache().clear();
            engine.normCache().clear();
        }
        effect.processImageWrapper(ctx);
        benchmark::DoNotOptimize(output->data());
    }
}

void BM_KavexCold(benchmark::State& state) { BM_KavexDynamicContrast(state, false, 0.0f); }
void BM_KavexCached(benchmark::State& state) { BM_KavexDynamicContrast(state, true, 0.0f); }
void BM_KavexCachedFaceRestored(benchmark::State& state) { BM_KavexDynamicContrast(state, true, 30.0f); }

void BM_FacesMask(benchmark::State& state) {
    const std::vector<FaceLandmarks> faces{benchFace()};
    for (auto _ : state) benchmark::DoNotOptimize(createFacesMask(faces, input()->size()));
}

void BM_OpenCvClahe(benchmark::State& state) {
    cv::setNumThreads(bench::benchThreads());
    cv::Mat rgb(kHeight, kWidth, CV_32FC3, input()->data());
    cv::Mat lab, l16, eq, channels[3], out;
    const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(15, 10));
    for (auto _ : state) {
        cv::cvtColor(rgb, lab, cv::COLOR_RGB2Lab);
        cv::split(lab, channels);
        channels[0].convertTo(l16, CV_16U, 65535.0 / 100.0);
        clahe->apply(l16, eq);
        eq.convertTo(channels[0], CV_32F, 100.0 / 65535.0);
        cv::merge(channels, 3, lab);
        cv::cvtColor(lab, out, cv::COLOR_Lab2RGB);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_KavexCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KavexCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_KavexCachedFaceRestored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FacesMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvClahe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
