// Raw develop followed by smart tone and whites and blacks, for HDR layers whose source is a raw file.
#pragma once

#include "effects/develop/EffectsArray.h"

namespace vusk {

class HDRBasicCommonEffectRaw : public EffectsArray<3> {
public:
    HDRBasicCommonEffectRaw();
    // A raw layer is developed even with every parameter at its default.
    bool isNeedProcessing() const override { return true; }
    bool processImage(EffectCallContext& ctx) override;
};

}  // namespace vusk
