// What the effects that equalise through DynamicContrastEngine share: where
// the rendered image lies in the picture (the whole canvas the grid is laid
// on, the size it is rendered at, how many rendered pixels one canvas pixel
// spans), the input margin of the grid, the tuning from the effect's
// parameters, the verbose tuning lines, and the effect class both build on.
#pragma once

#include <boost/format.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/CpuTimer.h"
#include "filters/DynamicContrastEngine.h"
#include "frame/BuiltinParameters.h"
#include "processing/Effect.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

struct DynamicContrastPlacement {
    _Size<int> base;
    _Size<int> rendered;
    float renderedPerBasePixel = 1.0f;
};

// Nothing without the layer's transform settings. The canvas is the crop's
// size once the crop differs from the default one, else the transform's canvas.
inline std::optional<DynamicContrastPlacement> dynamicContrastPlacement(
    const std::shared_ptr<const EffectAdditionalSettings>& additional) {
    if (!additional || !additional->transformSettings) return std::nullopt;
    const ImageTransformSettings& t = *additional->transformSettings;
    DynamicContrastPlacement p;
    if (t.crop == CropDescription())
        p.base = t.canvasSize;
    else
        p.base = {t.crop.getCropRect().width, t.crop.getCropRect().height};
    p.rendered = t.outputSize;
    p.renderedPerBasePixel = static_cast<float>(t.outputSize.width) / t.regionRect.width;
    return p;
}

// The input rectangle the grid needs for rect: half a cell and the histogram
// window's radius on every side, clipped to the rendered image. Without the
// layer's transform the input is the whole image and needs no margin.
inline _Rect<int> dynamicContrastInRectFor(const _Rect<int>& rect,
                                           const std::shared_ptr<const EffectAdditionalSettings>& additional,
                                           const DynamicContrastSettings& settings, int gridSize) {
    const std::optional<DynamicContrastPlacement> placement = dynamicContrastPlacement(additional);
    if (!placement) return rect;
    const GridCells cells = dynamicContrastGridCells(placement->base.width, placement->base.height, gridSize);
    return dynamicContrastInRect(rect, placement->base, cells, settings.histWeightSigma, settings.histWindowRadius,
                                 placement->renderedPerBasePixel, placement->rendered);
}

// The tuning with the effect's expert parameters where it has them.
inline DynamicContrastTuning dynamicContrastTuningOf(const EffectParameters& parameters,
                                                     const DynamicContrastSettings& settings) {
    return resolveDynamicContrastTuning(settings, [&parameters](const char* name) -> std::optional<float> {
        if (const Parameter* p = findParameter(parameters, name)) return p->value();
        return std::nullopt;
    });
}

// The controls, each with the identity mapping, appended to list.
inline void appendDynamicContrastControls(std::vector<Parameter>& list, std::span<const BuiltinParameter> controls) {
    const auto identity = [](float x) { return x; };
    for (const BuiltinParameter& p : controls)
        list.emplace_back(p.name, p.minimum, p.maximum, p.defaultValue, false, identity);
}

// The strength of a run: "Boost" in [0, 1] of the settings' limit.
inline float dynamicContrastAmount(const EffectParameters& parameters, const DynamicContrastSettings& s) {
    return getParameterValue(parameters, "Boost") * 0.01f * s.amountLimit;
}

// One call's run on the context's images over the canvas base: amount from
// "Boost", the tuning, the settings and the region (the empty one, and any
// without the layer's transform, stand for the whole canvas).
inline DynamicContrastRun dynamicContrastRunOf(const EffectCallContext& ctx, const EffectParameters& parameters,
                                               const DynamicContrastSettings& s, _Size<int> base, bool placed) {
    DynamicContrastRun run;
    run.input = ctx.inImage;
    run.output = ctx.outImage;
    run.secondInput = ctx.inThumbnail;
    run.baseSize = base;
    run.region = ctx.rect.isEmptyRect() || !placed ? _Rect<int>{0, 0, base.width, base.height} : ctx.rect;
    run.amount = dynamicContrastAmount(parameters, s);
    run.tuning = dynamicContrastTuningOf(parameters, s);
    run.settings = s;
    run.status = ctx.cancelStatus();
    return run;
}

// The verbose lines of a run: the tuning values and the start line when made,
// the finish line with the run's CPU time when finished() is called.
class DynamicContrastRunLog {
public:
    explicit DynamicContrastRunLog(const DynamicContrastRun& run)
        : width_(run.input->width()), height_(run.input->height()) {
        if (run.settings.verbose < 1) return;
        const DynamicContrastTuning& t = run.tuning;
        std::cout << "histogram_filter_sigma_amplitude = " << t.sigmaAmplitude << '\n'
                  << "histogram_filter_curve_power_shadows = " << t.shadowsPower << '\n'
                  << "histogram_filter_curve_power_highlights = " << t.highlightsPower << '\n'
                  << "hist_correction_power = " << t.histCorrectionPower << '\n'
                  << "saturation_correction_amount = " << t.saturationAmount << '\n'
                  << "histogram_filtering_mode = " << t.mode() << '\n';
        std::cout << boost::format("Dynamic Contrast effect running on %d x %d picture\n") % width_ % height_;
        timer_.emplace();
    }

    void finished() const {
        if (timer_)
            std::cout << boost::format("Finished Dynamic contrast effect on %d x %d image") % width_ % height_
                      << timer_->format(6) << '\n';
    }

private:
    int width_, height_;
    std::optional<CpuTimer> timer_;
};

// The base of both dynamic-contrast effects: the controls (an expert
// identifier's seven tuning controls first, then the effect's own), the
// settings each call reads, the check a run starts with and the region a run
// reads. Each derived class keeps its own engine and caches.
class DynamicContrastEffectBase : public Effect {
public:
    std::vector<Parameter> defaultParameters() const override;
    // The region grown by half a grid cell and the histogram window's radius
    // on every side, clipped to the rendered image.
    _Rect<int> getInRectForOutRect(_Rect<int> rect) const override;
    _Rect<int> getOutRectForInRect(_Rect<int> rect) const override { return getInRectForOutRect(rect); }

protected:
    // controls must outlive the effect (a constant table).
    DynamicContrastEffectBase(const std::string& id, const char* expertId, std::span<const BuiltinParameter> controls);

    // The settings of a run on ctx, with engine's cache limits set from them;
    // nothing, after a guard line, unless ctx has an input and an output of
    // one size.
    std::optional<DynamicContrastSettings> settingsForRun(const EffectCallContext& ctx,
                                                          DynamicContrastEngine& engine) const;

private:
    // The effect's settings file over the library's settings, read afresh.
    DynamicContrastSettings dynamicContrastSettings() const;

    const char* expertId_;
    std::span<const BuiltinParameter> controls_;
};

}  // namespace vusk
