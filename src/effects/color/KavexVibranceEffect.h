// Vibrance that can leave faces untouched: the vibrance rule baked into a
// 33³ colour table (rebuilt only when the amount changes) is applied to the
// whole image, then, with "Exclude face" on, the input is put back inside the
// faces of the source image. Not made by the effect factory.
#pragma once

#include "effects/BakedColorTable.h"
#include "processing/Effect.h"

namespace vusk {

class KavexVibranceEffect : public Effect {
public:
    KavexVibranceEffect();
    ~KavexVibranceEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // A copy of this effect with its parameters (the factory knows none).
    std::shared_ptr<Effect> clone() const override;
    // "Vibrance" -100..100 (0), "Exclude face" 0..1 (1; on above 0.5).
    std::vector<Parameter> defaultParameters() const override;

    // How often the colour table has been built.
    int tableBuilds() const { return table_.fillCount(); }

private:
    BakedColorTable table_{1};
};

}  // namespace vusk
