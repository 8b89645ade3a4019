/*
 * Wraps RawDevelopEffect in a one-member EffectsArray, which forwards the parameters by name and
 * keeps no intermediate result with a single member.
 */
#include "effects/develop/DevelopCommonEffectRaw.h"

#include "effects/develop/RawDevelopEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

DevelopCommonEffectRaw::DevelopCommonEffectRaw()
    : EffectsArray<1>(effect_id::VUSKRawDevelopCommonEffectID, makeMembers<RawDevelopEffect>()) {}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DevelopCommonEffectRaw, vusk::effect_id::VUSKRawDevelopCommonEffectID)
