// The basic adjustments of an HDR result in one effect; white balance comes last here.
#pragma once

#include "effects/develop/EffectsArray.h"

namespace vusk {

class HDRBasicCommonEffect : public EffectsArray<6> {
public:
    HDRBasicCommonEffect();
};

}  // namespace vusk
