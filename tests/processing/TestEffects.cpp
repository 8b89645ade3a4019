#include "processing/TestEffects.h"

#include "processing/EffectFactory.h"

using vusk::test::AmountEffect;
using vusk::test::LevelsEffect;
using vusk::test::NoParametersEffect;

VUSK_REGISTER_EFFECT(AmountEffect, "VUSKTestAmountEffect")
// One class under two identifiers; each instance keeps the one it was made for.
VUSK_REGISTER_EFFECT_WITH_ID(AmountEffect, "VUSKTestAmountEffectTwin")
VUSK_REGISTER_EFFECT(LevelsEffect, "VUSKTestLevelsEffect")
// A second registration of a taken identifier is ignored.
VUSK_REGISTER_EFFECT(NoParametersEffect, "VUSKTestLevelsEffect")
