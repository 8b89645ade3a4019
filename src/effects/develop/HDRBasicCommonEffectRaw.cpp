#include "effects/develop/HDRBasicCommonEffectRaw.h"

#include "effects/develop/RawDevelopEffect.h"
#include "effects/tone/BlackWhiteEffect.h"
#include "effects/tone/DynBrightnessEffectHDR.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

HDRBasicCommonEffectRaw::HDRBasicCommonEffectRaw()
    : EffectsArray<3>(effect_id::VUSKHDRBasicCommonEffectRawID,
                      makeMembers<RawDevelopEffect, DynBrightnessEffectHDR, BlackWhiteEffect>()) {}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HDRBasicCommonEffectRaw, vusk::effect_id::VUSKHDRBasicCommonEffectRawID)
