#include "effects/tone/DynamicContrastEffect.h"

#include <boost/format.hpp>
#include <boost/timer/timer.hpp>

#include <iostream>
#include <optional>

#include "core/Guard.h"
#include "frame/BuiltinParameters.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

namespace {

// Where the rendered image lies: the whole base image it is part of, the
// size it is rendered at and the width of the base region that size shows.
struct Placement {
    _Size<int> base;
    _Size<int> rendered;
    float renderedPerBasePixel = 1.0f;
};

std::optional<Placement> placementOf(const std::shared_ptr<const EffectAdditionalSettings>& additional) {
    if (!additional || !additional->transformSettings) return std::nullopt;
    const ImageTransformSettings& t = *additional->transformSettings;
    Placement p;
    if (t.crop == CropDescription())
        p.base = t.canvasSize;
    else
        p.base = {t.crop.getCropRect().width, t.crop.getCropRect().height};
    p.rendered = t.outputSize;
    p.renderedPerBasePixel = static_cast<float>(t.outputSize.width) / t.regionRect.width;
    return p;
}

}  // namespace

class DynamicContrastEffect::Implementation {
public:
    explicit Implementation(DynamicContrastEffect& owner) : owner(owner) {}

    DynamicContrastSettings settings() const {
        return DynamicContrastSettings::read(owner.effectSettings(), vusk::settings());
    }

    DynamicContrastTuning tuning(const DynamicContrastSettings& s) const {
        return resolveDynamicContrastTuning(s, [this](const char* name) -> std::optional<float> {
            if (const Parameter* p = findParameter(owner.parameters(), name)) return p->value();
            return std::nullopt;
        });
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
    const std::optional<Placement> placement = placementOf(owner.additionalSettings());
    run.baseSize = placement && placement->base.width > 0 && placement->base.height > 0 ? placement->base
                                                                                        : ctx.inImage->size();

    run.tuning = tuning(s);
    if (s.verbose >= 1) {
        std::cout << "histogram_filter_sigma_amplitude = " << run.tuning.sigmaAmplitude << '\n'
                  << "histogram_filter_curve_power_shadows = " << run.tuning.shadowsPower << '\n'
                  << "histogram_filter_curve_power_highlights = " << run.tuning.highlightsPower << '\n'
                  << "hist_correction_power = " << run.tuning.histCorrectionPower << '\n'
                  << "saturation_correction_amount = " << run.tuning.saturationAmount << '\n'
                  << "histogram_filtering_mode = " << run.tuning.mode() << '\n';
    }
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
    const std::optional<Placement> placement = placementOf(additionalSettings());
    // Without the layer's transform there is nothing to place the grid on;
    // the input is then the whole image and needs no margin.
    if (!placement) return rect;
    const DynamicContrastSettings s = impl_->settings();
    const GridCells cells =
        dynamicContrastGridCells(placement->base.width, placement->base.height, impl_->tuning(s).gridSize);
    return dynamicContrastInRect(rect, placement->base, cells, s.histWeightSigma, s.histWindowRadius,
                                 placement->renderedPerBasePixel, placement->rendered);
}

_Rect<int> DynamicContrastEffect::getOutRectForInRect(_Rect<int> rect) const { return getInRectForOutRect(rect); }

}  // namespace vusk

VUSK_REGISTER_EFFECT_WITH_ID(vusk::DynamicContrastEffect, vusk::effect_id::VUSKDynamicContrastEffect)
