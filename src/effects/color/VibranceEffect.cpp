/*
 * Applies vibrancePixel either on OpenCL devices or through the inherited colour table. The
 * constructor makes the choice: while oclProcessor_ is set, processImage sends whole pictures to
 * it and pixelSpanRule offers nothing; otherwise both use the table for the current strength.
 */
#include "effects/color/VibranceEffect.h"

#include <new>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "effects/color/VibrancePixel.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "gpu/CLManagers.h"
#include "gpu/VibranceOCL.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kVibrance[] = "Vibrance";
constexpr std::uint32_t kLutSize = 33;

BaseLUTMapper::Rule vibranceRule(float a) {
    // Worked out once here and captured, so filling the table does not convert white again for
    // each entry.
    const float white = srgbToLinear(1.0f);
    return [a, white](const PixelRGB<float>& c) { return vibrancePixel(c, a, white); };
}

}  // namespace

VibranceEffect::VibranceEffect() : BakedTableEffect(effect_id::VUSKVibranceEffect, 1) {
    setParametersDefault();
    if (!openCLPathEnabled()) return;
    // Other errors of the OpenCL layer leave the constructor.
    try {
        oclProcessor_ = std::make_unique<VibranceOCL>(kLutSize, this);
    } catch (const std::bad_alloc&) {
        // oclProcessor_ stays null here, so the effect still works, through the table.
        LogError("Failed create vibrance OCL processor");
        return;
    }
    LogComment("Vibrance effect processing with OpenCL");
}

// Defined here because the header only declares VibranceOCL, and unique_ptr needs the complete
// type to delete it.
VibranceEffect::~VibranceEffect() = default;

std::vector<Parameter> VibranceEffect::defaultParameters() const {
    return {Parameter(kVibrance, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

float vibranceAmount(const EffectParameters& parameters) {
    return mapParameterValue(parameters, kVibrance, -1.0f, 0.6f, 0.0f);
}

bool VibranceEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = vibranceAmount(parameters());
    if (oclProcessor_) {
        // No fallback to the cores: a device error leaves as an exception.
        const int w = ctx.inImage->width(), h = ctx.inImage->height();
        // An empty picture counts as done, and the unsigned casts below never see a negative size.
        if (w <= 0 || h <= 0) return true;
        // Held until the return, so that another run cannot come between prepare and process.
        const auto lock = oclProcessor_->lockRun();
        oclProcessor_->prepare(reinterpret_cast<const float*>(ctx.inImage->data()),
                               reinterpret_cast<float*>(ctx.outImage->data()), static_cast<std::uint32_t>(w),
                               static_cast<std::uint32_t>(h), a);
        oclProcessor_->process();
        return true;
    }
    table_.mapPixels({a}, vibranceRule(a), ctx.inImage->data(), ctx.outImage->data(),
                     static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

Effect::PixelSpanRule VibranceEffect::pixelSpanRule() {
    // The devices take whole pictures.
    if (oclProcessor_) return {};
    const float a = vibranceAmount(parameters());
    // The returned rule shares ownership of the table, which therefore lives as long as the rule
    // does.
    std::shared_ptr<const FlatColorTable> lut = table_.flatTable({a}, vibranceRule(a));
    return [lut](const PixelRGB<float>* in, PixelRGB<float>* out, std::int64_t count) {
        mapSpanKeepingExcess(*lut, in, out, count);
    };
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::VibranceEffect, vusk::effect_id::VUSKVibranceEffect)
