// Gives the image one of ten built-in cross-processing film looks: a 3-D
// table file of the resources' "CrossProcessing/" folder applied to the
// working colours as they are, mixed in by an amount whose upper bound
// depends on the look. The table of the last look used is kept.
#pragma once

#include <memory>
#include <mutex>

#include "formats/LUTMapper.h"
#include "processing/Effect.h"

namespace vusk {

class CrossProcessingEffect : public Effect {
public:
    CrossProcessingEffect();
    ~CrossProcessingEffect() override = default;

    // False with "Unknown Cross Processing Type!!!" for an "EffectType" past
    // the looks; a missing look file copies the input, an unreadable one is
    // logged and gives false with the output unwritten. May run in place;
    // values outside 0..1 keep their excess.
    bool processImage(EffectCallContext& ctx) override;
    std::string parameterProblem() override;
    bool isPerPixel() const override { return true; }
    // "EffectType" 0..200 (0), "Amount" 0..100 (0).
    std::vector<Parameter> defaultParameters() const override;

private:
    // Guards lutMapper_ and lutType_, which a run replaces together.
    std::mutex stateMutex_;
    std::shared_ptr<const BaseLUTMapper> lutMapper_;
    int lutType_ = -1;
};

}  // namespace vusk
