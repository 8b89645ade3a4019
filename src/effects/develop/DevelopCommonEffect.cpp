/*
 * Chains five adjustments through EffectsArray, which does all the processing. The order of the
 * template arguments is the order in which they run and their parameters are listed, and their
 * number must match the array's size.
 */
#include "effects/develop/DevelopCommonEffect.h"

#include "effects/color/WhiteBalanceEffect.h"
#include "effects/tone/ContrastEffect.h"
#include "effects/tone/DynBrightnessEffect.h"
#include "effects/tone/ExposureEffect.h"
#include "effects/tone/HighlightsEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

DevelopCommonEffect::DevelopCommonEffect()
    : EffectsArray<5>(
          effect_id::VUSKDevelopCommonEffectID,
          makeMembers<WhiteBalanceEffect, ExposureEffect, HighlightsEffect, DynBrightnessEffect, ContrastEffect>()) {}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DevelopCommonEffect, vusk::effect_id::VUSKDevelopCommonEffectID)
