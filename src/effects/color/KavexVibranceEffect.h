// Vibrance that can leave faces untouched: the vibrance rule baked into a
// 33³ colour table (rebuilt only when the amount changes) is applied to the
// whole image, then, with "Exclude face" on, the input is put back inside the
// faces of the source image. Not made by the effect factory.
#pragma once

#include <memory>

#include "effects/BakedColorTable.h"
#include "processing/Effect.h"

namespace vusk {

class VibranceOCL;

class KavexVibranceEffect : public Effect {
public:
    KavexVibranceEffect();
    ~KavexVibranceEffect() override;

    bool processImage(EffectCallContext& ctx) override;
    // A copy of this effect with its parameters (the factory knows none).
    std::shared_ptr<Effect> clone() const override;
    // "Vibrance" -100..100 (0), "Exclude face" 0..1 (1; on above 0.5).
    std::vector<Parameter> defaultParameters() const override;

    bool usesOpenCL() const { return oclProcessor_ != nullptr; }

private:
    // True when the devices did the work.
    bool runOnDevices(EffectCallContext& ctx, float a);

    static constexpr int kLutSize = 33;
    // Its fills, and the devices' builds, count as Work::TableFill of the
    // effect.
    BakedColorTable table_{1, kLutSize, this};
    std::unique_ptr<VibranceOCL> oclProcessor_;
};

}  // namespace vusk
