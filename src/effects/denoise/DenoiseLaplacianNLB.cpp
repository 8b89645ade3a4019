#include "effects/denoise/DenoiseLaplacianNLB.h"

#include "effects/denoise/DenoisePyramid.h"
#include "effects/denoise/NlBayes.h"
#include "filters/PixelLoops.h"

namespace vusk {

void denoiseLevelNLB(_ImageData<PixelRGB<float>>& level, float strength, float scale, float t,
                     const ImageProcessingStatus* status) {
    nlBayesDenoiseBlend(level.data(), static_cast<std::uint32_t>(level.width()),
                        static_cast<std::uint32_t>(level.height()), strength, t, status);
    smoothPyramidLevel(level, scale);
}

void denoiseLaplacianNLB(std::shared_ptr<const _ImageData<PixelRGB<float>>> input,
                         std::shared_ptr<_ImageData<PixelRGB<float>>> output, float gain, float strength, float depth,
                         float scale, const ImageProcessingStatus* status) {
    if (input->area() == 0) return;
    const LevelDenoiser denoiser = [&](_ImageData<PixelRGB<float>>& level) {
        denoiseLevelNLB(level, strength, scale, 1.0f, status);
        throwIfCanceled(status);
    };
    // The pyramid is built in the output, which then holds the result; in
    // place, in the image itself, with no copy of it. The denoiser keeps no
    // state between calls, so the coarse levels run side by side: each alone
    // leaves cores idle at its start and end.
    const auto denoised = denoiseAcrossPyramid(input, laplacianDepth(depth), gain * 0.5f + 1.0f, denoiser, denoiser,
                                               output, CoarseLevels::sideBySide, nullptr,
                                               input == output ? FinestLevel::inInput : FinestLevel::apart);
    if (!denoised) {
        if (input != output) input->copyTo(output);
        return;
    }
    throwIfCanceled(status);
    if (gain > 0.5f) finalPyramidSmoothing(*denoised);
    if (denoised != output) {
        // In place the pyramid was a copy of the input: its result goes back
        // on all cores.
        copyPixels(denoised->data(), output->data(), input->width(), input->height());
    }
}

}  // namespace vusk
