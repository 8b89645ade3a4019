// "VUSKLensCorrectionEffect": corrects lens distortion, perspective, lateral
// chromatic aberration, vignetting and, optionally, colour fringes. It is an
// inverse warp of the call's source image (or of a base image handed to it):
// the input only gives the size of the result. Beside the result it leaves a
// working mask of how much of each output pixel the source covers, which the
// image layer reads.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/MaskImage.h"
#include "frame/EffectIds.h"
#include "processing/Effect.h"
#include "processing/PartialCanvasEffect.h"

namespace vusk {

class LensCorrectionEffect : public Effect, public PartialCanvasEffect {
public:
    LensCorrectionEffect();
    LensCorrectionEffect(const LensCorrectionEffect&) = default;
    LensCorrectionEffect& operator=(const LensCorrectionEffect&) = default;
    ~LensCorrectionEffect() override;

    // False when a stop request cut the run short: its output is partial.
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;

    // The working mask of the last run, or null when it covered everything.
    std::shared_ptr<MaskImage> getWorkingMask() const override { return workingMask_; }

    // The image sampled instead of the source's full pixels (a rendering of
    // the layers below at preview size); null clears it. Marks for recompute.
    void setBaseImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) override;
    std::shared_ptr<const _ImageData<PixelRGB<float>>> getBaseImage() const override { return baseImage_; }

protected:
    void setWorkingMask(std::shared_ptr<MaskImage> mask) { workingMask_ = std::move(mask); }

private:
    std::shared_ptr<MaskImage> workingMask_;
    std::shared_ptr<const _ImageData<PixelRGB<float>>> baseImage_;
};

}  // namespace vusk
