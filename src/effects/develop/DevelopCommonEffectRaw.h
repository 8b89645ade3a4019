// The raw develop effect as a composite of one member, for layers whose source is a raw file.
#pragma once

#include "effects/develop/EffectsArray.h"

namespace vusk {

class DevelopCommonEffectRaw : public EffectsArray<1> {
public:
    DevelopCommonEffectRaw();
    // A raw layer is developed even with every parameter at its default.
    bool isNeedProcessing() const override { return true; }
};

}  // namespace vusk
