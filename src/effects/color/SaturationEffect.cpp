/*
 * Maps the slider to one factor and scales each pixel's distance from its grey by it. The
 * constructor decides once whether an OpenCL processor exists; each run then hands that pointer,
 * possibly null, to a routine that tries the device first and falls back to a parallel loop.
 */
#include "effects/color/SaturationEffect.h"

#include <exception>

#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "gpu/CLManagers.h"
#include "gpu/PerPixelBaseEffect.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kSaturation[] = "Saturation";

}  // namespace

std::unique_ptr<SaturationPPOCL> makeSaturationProcessor() {
    if (!openCLPathEnabled()) return nullptr;
    auto processor = std::make_unique<SaturationPPOCL>();
    LogComment("Saturation effect processing with OpenCL");
    return processor;
}

void saturateImage(const _ImageData<PixelRGB<float>>& in, _ImageData<PixelRGB<float>>& out, float s,
                   SaturationPPOCL* processor) {
    const int w = in.width(), h = in.height();
    if (processor && w > 0 && h > 0) {
        try {
            // process() takes no arguments and works on what prepare() set up, so the lock must
            // span both calls, or another run could replace the buffers in between. Leaving the
            // try block releases it before the fallback starts.
            const auto lock = processor->lockRun();
            // The device code sees plain floats, so a pixel must stay three packed floats.
            processor->prepare(reinterpret_cast<const float*>(in.data()), reinterpret_cast<float*>(out.data()),
                               static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), s);
            processor->process();
            return;
        } catch (const std::exception& error) {
            // Chunks already written hold the same values the cores give.
            LogError("Saturation on OpenCL failed (%s); the processor cores take over", error.what());
        }
    }
    const PixelRGB<float>* src = in.data();
    PixelRGB<float>* dst = out.data();
    forEachPixelIndex(w, h, [&](std::int64_t i) { dst[i] = saturatePixel(src[i], s); });
}

SaturationEffect::SaturationEffect() : Effect(effect_id::VUSKSaturationEffect) {
    setParametersDefault();
    oclProcessor_ = makeSaturationProcessor();
}

// Defined here because the header only forward-declares the processor, and unique_ptr needs the
// complete type to delete it.
SaturationEffect::~SaturationEffect() = default;

std::vector<Parameter> SaturationEffect::defaultParameters() const {
    return {Parameter(kSaturation, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool SaturationEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    // -100 gives 0 (grey only), 0 gives 1 (unchanged) and 100 gives 2. At 2, a channel of 0.6 over
    // a grey of 0.5 becomes 0.7.
    const float s = mapParameterValue(parameters(), kSaturation, 0.0f, 2.0f, 1.0f);
    saturateImage(*ctx.inImage, *ctx.outImage, s, oclProcessor_.get());
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SaturationEffect, vusk::effect_id::VUSKSaturationEffect)
