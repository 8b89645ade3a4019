#include "effects/tone/DynamicContrastEffect.h"

#include <boost/format.hpp>
#include <boost/timer/timer.hpp>

#include <iostream>
#include <optional>

#include "core/Guard.h"
#include "effects/tone/DynamicContrastCommon.h"
#include "frame/BuiltinParameters.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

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
    DynamicContrastRun run;
    run.amount = getParameterValue(owner.parameters(), "Boost") * 0.01f * s.amountLimit;
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    // Without the layer's transform the input is taken as the whole image.
    const std::optional<DynamicContrastPlacement> placement = dynamicContrastPlacement(owner.additionalSettings());
    run.baseSize = placement && placement->base.width > 0 && placement->base.height > 0 ? placement->base
                                                                                        : ctx.inImage->size();

    run.tuning = tuning(s);
    if (s.verbose >= 1) printDynamicContrastTuning(run.tuning);
    std::optional<boost::timer::cpu_timer> timer;
    if (s.verbose >= 1) {
        std::cout << boost::format("Dynamic Contrast effect running on %d x %d picture\n") % w % h;
        timer.emplace();
    }

    run.input = ctx.inImage;
    run.output = ctx.outImage;
    run.secondInput = ctx.inThumbnail;
    // The empty region stands for the whole image.
    run.region = ctx.rect.isEmptyRect() || !placement ? _Rect<int>{0, 0, run.baseSize.width, run.baseSize.height}
                                                      : ctx.rect;
    run.settings = s;
    if (!engine().run(run)) return false;

    if (timer)
        std::cout << boost::format("Finished Dynamic contrast effect on %d x %d image") % w % h << timer->format(6)
                  << '\n';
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
    const auto identity = [](float x) { return x; };
    std::vector<Parameter> list;
    if (id() == effect_id::VUSKTovanaExpertEffect)
        for (const BuiltinParameter& p : kDynamicContrastTuning)
            list.emplace_back(p.name, p.minimum, p.maximum, p.defaultValue, false, identity);
    list.emplace_back("Boost", 0.0f, 100.0f, 0.0f, false, identity);
    return list;
}

_Rect<int> DynamicContrastEffect::getInRectForOutRect(_Rect<int> rect) const {
    const DynamicContrastSettings s = impl_->settings();
    return dynamicContrastInRectFor(rect, additionalSettings(), s, impl_->tuning(s).gridSize);
}

_Rect<int> DynamicContrastEffect::getOutRectForInRect(_Rect<int> rect) const { return getInRectForOutRect(rect); }

}  // namespace vusk

VUSK_REGISTER_EFFECT_WITH_ID(vusk::DynamicContrastEffect, vusk::effect_id::VUSKDynamicContrastEffect)
