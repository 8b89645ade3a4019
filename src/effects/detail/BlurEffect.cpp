/*
 * Replaces each pixel by a box mean whose side is the radius slider converted to pixels of the
 * call's input. processImage checks the output and then follows the path chosen in the
 * constructor; both paths take their box from simpleBlurRadius, so they agree on its size.
 */
#include "effects/detail/BlurEffect.h"

#include <cmath>

#include "color/FilterHelpers.h"
#include "core/Guard.h"
#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "gpu/CLManagers.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kRadius[] = "radius";
constexpr char kBlurType[] = "blurType";
// Far beyond any slider at any real source size; only a source much smaller
// than its own preview reaches it, and the box's buffers stay bounded.
constexpr int kMaxRadius = 65535;

}  // namespace

BlurEffect::BlurEffect() : Effect(effect_id::VUSKSimpleBlurEffect) {
    setParametersDefault();
    useOpenCL = openCLPathEnabled();
    if (useOpenCL) LogComment("BlurEffect processing with OpenCL");
}

std::vector<Parameter> BlurEffect::defaultParameters() const {
    return {Parameter(kRadius, 1.0f, 55.0f, 35.0f, false, [](float x) { return x; }),
            Parameter(kBlurType, 1.0f, 3.0f, 1.0f, false, [](float x) { return x; })};
}

int simpleBlurRadius(const EffectCallContext& ctx, float radius) {
    float scale = 1.0f;
    if (ctx.inImage && ctx.image && ctx.image->size().width > 0)
        scale = static_cast<float>(ctx.inImage->width()) / static_cast<float>(ctx.image->size().width);
    // An input 512 wide from a source 4096 wide turns radius 35 into 0.125 x 35 = 4.375, hence 4.
    const float r = std::trunc(scale * radius);
    // The negated test also sends NaN to 1. The upper bound is compared as a float, before the
    // cast, because converting a float beyond int's range is undefined.
    if (!(r >= 1.0f)) return 1;
    return r < static_cast<float>(kMaxRadius) ? static_cast<int>(r) : kMaxRadius;
}

bool BlurEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    if (useOpenCL) return processImageOCL(ctx);
    const int r = simpleBlurRadius(ctx, parameters()[0].value());
    const _Size<int> size = ctx.outImage->size();
    // A refused filter call makes the effect report failure.
    if (!boxFilterBorderIpp(ctx.inImage->data(), ctx.outImage->data(), size, 3, {r, r})) {
        VUSK_GUARD("Incorrect blur settings!");
        return false;
    }
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::BlurEffect, vusk::effect_id::VUSKSimpleBlurEffect)
