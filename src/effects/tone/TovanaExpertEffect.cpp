// The expert identifier of the dynamic contrast effect: the same class, with
// the tuning controls in front of "Boost".
#include "effects/tone/DynamicContrastEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

VUSK_REGISTER_EFFECT_WITH_ID(vusk::DynamicContrastEffect, vusk::effect_id::VUSKTovanaExpertEffect)
