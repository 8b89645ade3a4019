// Small effects for the framework tests; registered in TestEffects.cpp.
#pragma once

#include "processing/Effect.h"

namespace vusk::test {

// "Amount" 0..100 and "Radius" -50..50; with a parameters context the Amount
// default becomes 25, so a rebuild for a context is visible.
class AmountEffect : public Effect {
public:
    explicit AmountEffect(const std::string& id = "VUSKTestAmountEffect") : Effect(id) { setParametersDefault(); }

    std::vector<Parameter> defaultParameters() const override {
        const float amountDefault = getPrarmetersContext() ? 25.0f : 0.0f;
        return {Parameter("Amount", 0, 100, amountDefault),
                Parameter("Radius", -50, 50, 0, Parameter::OptionalData(), Parameter::OptionalData())};
    }

    bool processImage(EffectCallContext& ctx) override {
        ++runs;
        if (throwOnRun) throw std::runtime_error("effect failed on purpose");
        if (!succeed) return false;
        *ctx.outImage = *ctx.inImage;
        return true;
    }

    // The settings the last run saw, and its verbose level.
    const PropertyTree& lastSettings() const { return effectSettings(); }
    int verboseLevel() const { return _verboseLevel; }

    int runs = 0;
    bool succeed = true;
    bool throwOnRun = false;
};

// No "Amount": the test strength goes to the first parameter.
class LevelsEffect : public Effect {
public:
    LevelsEffect() : Effect("VUSKTestLevelsEffect") { setParametersDefault(); }
    std::vector<Parameter> defaultParameters() const override {
        return {Parameter("Black", -10, 10, 0), Parameter("White", 0, 1, 1)};
    }
    bool processImage(EffectCallContext&) override { return true; }
};

class NoParametersEffect : public Effect {
public:
    NoParametersEffect() : Effect("VUSKTestNoParametersEffect") { setParametersDefault(); }
    std::vector<Parameter> defaultParameters() const override { return {}; }
    bool processImage(EffectCallContext&) override { return true; }
};

}  // namespace vusk::test
