/*
 * Changes the vibrance of an image on OpenCL devices when they can be used, otherwise through a
 * colour table on the processor cores. processImage turns the slider into one amount, tries
 * runOnDevices and, when that answers false, fills the output from the table. Both ways end with
 * faces.apply, which has to follow the colour change because it puts the input back over it.
 */
#include "effects/color/KavexVibranceEffect.h"

#include <exception>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "effects/color/FaceExclusion.h"
#include "effects/color/VibrancePixel.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "gpu/CLManagers.h"
#include "gpu/VibranceOCL.h"

namespace vusk {

namespace {

constexpr char kVibrance[] = "Vibrance";

}  // namespace

KavexVibranceEffect::KavexVibranceEffect() : Effect(effect_id::VUSKKavexVibranceEffect) {
    setParametersDefault();
    if (openCLPathEnabled()) {
        oclProcessor_ = std::make_unique<VibranceOCL>(kLutSize, this);
        LogComment("Vibrance effect processing with OpenCL");
    }
}

KavexVibranceEffect::~KavexVibranceEffect() = default;

std::vector<Parameter> KavexVibranceEffect::defaultParameters() const {
    return {Parameter(kVibrance, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; }), excludeFaceParameter()};
}

std::shared_ptr<Effect> KavexVibranceEffect::clone() const {
    auto copy = std::make_shared<KavexVibranceEffect>();
    copy->setParameters(getCurrentParameters());
    return copy;
}

bool KavexVibranceEffect::runOnDevices(EffectCallContext& ctx, float a) {
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    // An empty image or a missing processor is not reported as an error: false sends the run to
    // the table path.
    if (!oclProcessor_ || w <= 0 || h <= 0) return false;
    try {
        // Held until process returns, so that another run cannot prepare the shared processor in
        // between.
        const auto lock = oclProcessor_->lockRun();
        oclProcessor_->prepare(reinterpret_cast<const float*>(ctx.inImage->data()),
                               reinterpret_cast<float*>(ctx.outImage->data()), static_cast<std::uint32_t>(w),
                               static_cast<std::uint32_t>(h), a);
        oclProcessor_->process();
        return true;
    } catch (const std::exception& error) {
        LogError("Vibrance on OpenCL failed (%s); the processor cores take over", error.what());
        return false;
    }
}

bool KavexVibranceEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    // -100 -> -1, 0 -> 0, 100 -> 0.6: raising is gentler than muting.
    const float a = mapParameterValue(parameters(), kVibrance, -1.0f, 0.6f, 0.0f);
    const float white = srgbToLinear(1.0f);
    const FaceExclusion faces(ctx, isExcludeFaceOn(parameters()));
    if (runOnDevices(ctx, a)) {
        faces.apply(ctx);
        return true;
    }
    // The amount is the table's key. white is the same in each run, so a covers what the rule
    // depends on; another varying input would have to join the key, or an old table would be
    // reused.
    table_.mapPixels(
        {a}, [a, white](const PixelRGB<float>& c) { return vibrancePixel(c, a, white); }, ctx.inImage->data(),
        ctx.outImage->data(), static_cast<std::int64_t>(ctx.inImage->area()));
    faces.apply(ctx);
    return true;
}

}  // namespace vusk
