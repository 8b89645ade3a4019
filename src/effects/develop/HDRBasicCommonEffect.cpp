/*
 * Chains six adjustments through EffectsArray, from exposure to white balance. Each reads the
 * result of the one before, so reordering the template arguments changes the picture, the order of
 * the parameters and the step an interactive run can restart from.
 */
#include "effects/develop/HDRBasicCommonEffect.h"

#include "effects/color/WhiteBalanceEffect.h"
#include "effects/tone/BlackWhiteEffect.h"
#include "effects/tone/ContrastEffectHDR.h"
#include "effects/tone/DynBrightnessEffectHDR.h"
#include "effects/tone/ExposureEffectHDR.h"
#include "effects/tone/HighlightsEffectHDR.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

HDRBasicCommonEffect::HDRBasicCommonEffect()
    : EffectsArray<6>(effect_id::VUSKHDRBasicCommonEffectID,
                      makeMembers<ExposureEffectHDR, ContrastEffectHDR, DynBrightnessEffectHDR, HighlightsEffectHDR,
                                  BlackWhiteEffect, WhiteBalanceEffect>()) {}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HDRBasicCommonEffect, vusk::effect_id::VUSKHDRBasicCommonEffectID)
