/*
 * Maps the sliders to a blend share and the settings of a guided filter, runs that filter once
 * from input to output, then blends the input back over the result. A mapped amount of 0 leaves
 * through a plain copy before the filter is set up, and an amount of 1 skips the blend. Window and
 * sigma are worked out afresh on each filtering call.
 */
#include "effects/detail/ImageSoftenerEffect.h"

#include <algorithm>
#include <cmath>

#include "effects/EffectChecks.h"
#include "effects/detail/BlurFamily.h"
#include "filters/GuidedFilter.h"
#include "frame/EffectIds.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kEpsilon[] = "Epsilon";
constexpr char kRadius[] = "Radius";
// The radius slider counts pixels of a 1080-pixel short side.
constexpr float kPerShortSide = 0.00092592591f;

}  // namespace

ImageSoftenerEffect::ImageSoftenerEffect() : Effect(effect_id::VUSKImageSoftenerEffect) { setParametersDefault(); }

std::vector<Parameter> ImageSoftenerEffect::defaultParameters() const {
    auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kEpsilon, 0.0f, 100.0f, 5.0f, false, identity),
            Parameter(kRadius, 0.0f, 100.0f, 50.0f, false, identity)};
}

SoftenerFilter softenerFilter(const EffectParameters& parameters, int width, int height) {
    const float sigma = mapParameterValue(parameters, kEpsilon, 0.01f, 0.6f, 0.16f);
    const float R = std::trunc(mapParameterValue(parameters, kRadius, 5.0f, 50.0f, 27.5f));
    const float shortSide = static_cast<float>(std::min(width, height));
    // Both truncations matter: a mapped 27.5 becomes 27, and a short side of 1500 then gives 37.5,
    // used as 37.
    return {std::trunc(shortSide * kPerShortSide * R), sigma};
}

bool ImageSoftenerEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f, 0.5f);
    if (a == 0.0f) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const int width = ctx.inImage->width(), height = ctx.inImage->height();
    const SoftenerFilter filter = softenerFilter(parameters(), width, height);
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    guidedFilter(in, out, static_cast<std::size_t>(width), static_cast<std::size_t>(height), filter.radius,
                 filter.sigma);
    // The blend reads the input after the filter has written the output, so below 1 the two need
    // separate storage.
    if (a < 1.0f) mixWithInput(in, out, width, height, a);
    return true;
}

}  // namespace vusk
