#include "effects/tone/DynamicContrastEffect.h"

#include <optional>

#include "core/Guard.h"
#include "effects/tone/DynamicContrastCommon.h"
#include "frame/BuiltinParameters.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr BuiltinParameter kDynamicContrastBoost[] = {{"Boost", 0.0f, 100.0f, 0.0f}};

}  // namespace

class DynamicContrastEffect::Implementation {
public:
    explicit Implementation(DynamicContrastEffect& owner) : owner(owner) {}

    DynamicContrastSettings settings() const {
        return DynamicContrastSettings::read(owner.effectSettings(), vusk::settings());
    }

    DynamicContrastTuning tuning(const DynamicContrastSettings& s) const {
        return dynamicContrastTuningOf(owner.parameters(), s);
    }

    bool process(EffectCallContext& ctx);

    DynamicContrastEffect& owner;
};

bool DynamicContrastEffect::Implementation::process(EffectCallContext& ctx) {
    if (!ctx.inImage || !ctx.outImage || ctx.outImage->size() != ctx.inImage->size()) {
        VUSK_GUARD("needs an input and an output image of the same size");
        return false;
    }
    const DynamicContrastSettings s = settings();
    engine().setCacheSizeLimits(s);
    // Without the layer's transform the input is taken as the whole image.
    const std::optional<DynamicContrastPlacement> placement = dynamicContrastPlacement(owner.additionalSettings());
    const _Size<int> base = placement && placement->base.width > 0 && placement->base.height > 0
                                ? placement->base
                                : ctx.inImage->size();
    const DynamicContrastRun run = dynamicContrastRunOf(ctx, owner.parameters(), s, base, placement.has_value());
    const DynamicContrastRunLog log(run);
    if (!engine().run(run)) return false;
    log.finished();
    return true;
}

DynamicContrastEffect::DynamicContrastEffect(const std::string& id)
    : Effect(id), impl_(std::make_unique<Implementation>(*this)) {
    // The descriptions depend on the identifier, which is set by now.
    setParametersDefault();
}

DynamicContrastEffect::~DynamicContrastEffect() = default;

DynamicContrastEngine& DynamicContrastEffect::engine() {
    static DynamicContrastEngine engine;
    return engine;
}

bool DynamicContrastEffect::processImage(EffectCallContext& ctx) { return impl_->process(ctx); }

std::vector<Parameter> DynamicContrastEffect::defaultParameters() const {
    std::vector<Parameter> list;
    if (id() == effect_id::VUSKTovanaExpertEffect) appendDynamicContrastControls(list, kDynamicContrastTuning);
    appendDynamicContrastControls(list, kDynamicContrastBoost);
    return list;
}

_Rect<int> DynamicContrastEffect::getInRectForOutRect(_Rect<int> rect) const {
    const DynamicContrastSettings s = impl_->settings();
    return dynamicContrastInRectFor(rect, additionalSettings(), s, impl_->tuning(s).gridSize);
}

_Rect<int> DynamicContrastEffect::getOutRectForInRect(_Rect<int> rect) const { return getInRectForOutRect(rect); }

}  // namespace vusk

VUSK_REGISTER_EFFECT_WITH_ID(vusk::DynamicContrastEffect, vusk::effect_id::VUSKDynamicContrastEffect)
