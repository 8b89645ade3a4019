/*
 * Scales the image's saturation and then, if the face switch is on, restores the original faces.
 * The saturation step is shared code that also receives this effect's own processor object.
 */
#include "effects/color/KavexSaturationEffect.h"

#include "effects/EffectChecks.h"
#include "effects/color/FaceExclusion.h"
#include "effects/color/SaturationEffect.h"
#include "frame/EffectIds.h"
#include "gpu/PerPixelBaseEffect.h"

namespace vusk {

namespace {

constexpr char kSaturation[] = "Saturation";

}  // namespace

KavexSaturationEffect::KavexSaturationEffect() : Effect(effect_id::VUSKKavexSaturationEffect) {
    setParametersDefault();
    oclProcessor_ = makeSaturationProcessor();
}

KavexSaturationEffect::~KavexSaturationEffect() = default;

std::vector<Parameter> KavexSaturationEffect::defaultParameters() const {
    return {Parameter(kSaturation, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; }), excludeFaceParameter()};
}

std::shared_ptr<Effect> KavexSaturationEffect::clone() const {
    // The copy builds its own processor in its constructor; only the parameter values are carried
    // over.
    auto copy = std::make_shared<KavexSaturationEffect>();
    copy->setParameters(getCurrentParameters());
    return copy;
}

bool KavexSaturationEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    // The slider maps to a factor: -100 gives 0, 0 gives 1 and 100 gives 2.
    const float s = mapParameterValue(parameters(), kSaturation, 0.0f, 2.0f, 1.0f);
    // Must be made before saturateImage, which overwrites the input when the effect runs in place.
    const FaceExclusion faces(ctx, isExcludeFaceOn(parameters()));
    saturateImage(*ctx.inImage, *ctx.outImage, s, oclProcessor_.get());
    faces.apply(ctx);
    return true;
}

}  // namespace vusk
