// The base of the lens-correction effects: it keeps the mask of the canvas
// part its last run produced pixels for, which the image layer reads.
#pragma once

#include <memory>

#include "core/MaskImage.h"
#include "frame/EffectIds.h"
#include "processing/Effect.h"
#include "processing/PartialCanvasEffect.h"

namespace vusk {

class LensCorrectionEffect : public Effect, public PartialCanvasEffect {
public:
    LensCorrectionEffect() : Effect(effect_id::VUSKLensCorrectionEffect) {}
    LensCorrectionEffect(const LensCorrectionEffect&) = default;
    LensCorrectionEffect& operator=(const LensCorrectionEffect&) = default;
    ~LensCorrectionEffect() override = default;

    // The working mask of the last run, or null when it covered everything.
    std::shared_ptr<MaskImage> getWorkingMask() const override { return workingMask_; }

protected:
    void setWorkingMask(std::shared_ptr<MaskImage> mask) { workingMask_ = std::move(mask); }

private:
    std::shared_ptr<MaskImage> workingMask_;
};

}  // namespace vusk
