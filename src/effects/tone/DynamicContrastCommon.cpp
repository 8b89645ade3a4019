/*
 * Supplies what a dynamic contrast effect needs around its engine: the parameter list, the
 * settings and the input region. A run gets its settings through settingsForRun, which checks the
 * images first, while a region query reads them by itself.
 */
#include "effects/tone/DynamicContrastCommon.h"

#include "core/Guard.h"
#include "frame/Settings.h"

namespace vusk {

DynamicContrastEffectBase::DynamicContrastEffectBase(const std::string& id, const char* expertId,
                                                     std::span<const BuiltinParameter> controls)
    : Effect(id), expertId_(expertId), controls_(controls) {
    // The descriptions depend on the identifier, which is set by now.
    setParametersDefault();
}

std::vector<Parameter> DynamicContrastEffectBase::defaultParameters() const {
    std::vector<Parameter> list;
    // Under any other identifier these parameters are absent, so dynamicContrastTuningOf finds
    // none of them and hands nullopt to the resolver.
    if (id() == expertId_) appendDynamicContrastControls(list, kDynamicContrastTuning);
    appendDynamicContrastControls(list, controls_);
    return list;
}

DynamicContrastSettings DynamicContrastEffectBase::dynamicContrastSettings() const {
    return DynamicContrastSettings::read(effectSettings(), vusk::settings());
}

std::optional<DynamicContrastSettings> DynamicContrastEffectBase::settingsForRun(const EffectCallContext& ctx,
                                                                                 DynamicContrastEngine& engine) const {
    if (!ctx.inImage || !ctx.outImage || ctx.outImage->size() != ctx.inImage->size()) {
        VUSK_GUARD("needs an input and an output image of the same size");
        return std::nullopt;
    }
    const DynamicContrastSettings s = dynamicContrastSettings();
    engine.setCacheSizeLimits(s);
    return s;
}

_Rect<int> DynamicContrastEffectBase::getInRectForOutRect(_Rect<int> rect) const {
    const DynamicContrastSettings s = dynamicContrastSettings();
    // The grid size comes from the resolved tuning, as it does for a run, so the margin fits the
    // cells that the run will use.
    return dynamicContrastInRectFor(rect, additionalSettings(), s, dynamicContrastTuningOf(parameters(), s).gridSize);
}

}  // namespace vusk
