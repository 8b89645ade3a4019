// The basic develop adjustments of a developed image in one effect: white balance, exposure, highlights and shadows,
// smart tone and contrast.
#pragma once

#include "effects/develop/EffectsArray.h"

namespace vusk {

class DevelopCommonEffect : public EffectsArray<5> {
public:
    DevelopCommonEffect();
};

}  // namespace vusk
