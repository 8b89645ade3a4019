#include "effects/denoise/DenoiseLaplacianNLB.h"

#include <algorithm>
#include <mutex>

#include "effects/denoise/DenoisePyramid.h"
#include "effects/denoise/NlBayes.h"
#include "filters/PixelLoops.h"

namespace vusk {

void denoiseLevelNLB(_ImageData<PixelRGB<float>>& level, float strength, float scale, float t) {
    const auto denoised = level.copy();
    nlBayesDenoise(level.data(), denoised->data(), static_cast<std::uint32_t>(level.width()),
                   static_cast<std::uint32_t>(level.height()), strength);
    PixelRGB<float>* px = level.data();
    const PixelRGB<float>* d = denoised->data();
    forEachPixelIndex(level.width(), level.height(), [&](std::int64_t i) {
        px[i] = {px[i].r + t * (d[i].r - px[i].r), px[i].g + t * (d[i].g - px[i].g), px[i].b + t * (d[i].b - px[i].b)};
    });
    smoothPyramidLevel(level, scale);
}

void denoiseLaplacianNLB(std::shared_ptr<const _ImageData<PixelRGB<float>>> input,
                         std::shared_ptr<_ImageData<PixelRGB<float>>> output, float gain, float strength, float depth,
                         float scale) {
    static std::mutex operationMutex;
    std::lock_guard lock(operationMutex);
    if (input->area() == 0) return;
    const LevelDenoiser denoiser = [&](_ImageData<PixelRGB<float>>& level) {
        denoiseLevelNLB(level, strength, scale, 1.0f);
    };
    const auto denoised = denoiseAcrossPyramid(input, laplacianDepth(depth), gain * 0.5f + 1.0f, denoiser, denoiser);
    if (!denoised) {
        if (input != output) input->copyTo(output);
        return;
    }
    if (gain > 0.5f) finalPyramidSmoothing(*denoised);
    std::copy(denoised->data(), denoised->data() + input->area(), output->data());
}

}  // namespace vusk
