#include "effects/tone/DodgeBurnEffect.h"

#include <cstdio>

#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kRelativeX[] = "RelativeX";
constexpr char kRelativeY[] = "RelativeY";
constexpr char kRelativeRadius[] = "RelativeRadius";
constexpr char kStrength[] = "Strength";

float identity(float x) { return x; }

}  // namespace

DodgeBurnEffect::DodgeBurnEffect() : Effect(effect_id::VUSKDodgeBurnEffect) { setParametersDefault(); }

std::vector<Parameter> DodgeBurnEffect::defaultParameters() const {
    return {Parameter(kAmount, 0.0f, 100.0f, 100.0f, false, identity),
            Parameter(kRelativeX, 0.0f, 1.0f, 0.0f, false, identity),
            Parameter(kRelativeY, 0.0f, 1.0f, 0.0f, false, identity),
            Parameter(kRelativeRadius, 0.0f, 1.0f, 0.0f, false, identity),
            Parameter(kStrength, -100.0f, 100.0f, 0.0f, false, identity)};
}

bool DodgeBurnEffect::processImage(EffectCallContext& ctx) {
    const EffectParameters& p = parameters();
    const float amount = mapParameterValue(p, kAmount, 0.0f, 1.0f);
    const float x = mapParameterValue(p, kRelativeX, 0.0f, 1.0f);
    const float y = mapParameterValue(p, kRelativeY, 0.0f, 1.0f);
    const float radius = mapParameterValue(p, kRelativeRadius, 0.0f, 1.0f);
    const float strength = mapParameterValue(p, kStrength, -100.0f, 100.0f);
    // A terminal line: a quiet host finds it in the log file instead.
    char line[160];
    std::snprintf(line, sizeof line, "DodgeBurn amount:%.3f x:%.3f y:%.3f R:%.3f S:%.3f ", static_cast<double>(amount),
                  static_cast<double>(x), static_cast<double>(y), static_cast<double>(radius),
                  static_cast<double>(strength));
    LogConsoleLine(LogMessageType::Comment, line);
    // Nothing is applied to the pixels, so the output is the input: left as
    // it was, a pooled output buffer would show whatever it held before.
    if (!hasOutputOfInputSize(ctx)) return false;
    if (ctx.outImage->data() != ctx.inImage->data()) ctx.inImage->copyTo(ctx.outImage);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DodgeBurnEffect, vusk::effect_id::VUSKDodgeBurnEffect)
