#include "effects/detail/HighPassFilterEffect.h"

#include <algorithm>
#include <cstdint>

#include "color/FilterHelpers.h"
#include "effects/EffectChecks.h"
#include "effects/detail/BlurFamily.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kRadius[] = "Radius";
// The slider counts pixels of an image 1024 pixels wide.
constexpr float kPerReferenceWidth = 0.0009765625f;
// Below one pixel the blur would keep nearly all detail: the radius is raised to it.
constexpr float kMinBlurRadius = 1.0f;
constexpr float kMidGrey = 0.5f;

}  // namespace

HighPassFilterEffect::HighPassFilterEffect() : Effect(effect_id::VUSKHighPassFilterEffect) { setParametersDefault(); }

std::vector<Parameter> HighPassFilterEffect::defaultParameters() const {
    return {Parameter(kRadius, 0.0f, 30.0f, 0.0f, false, [](float x) { return x; })};
}

float highPassRadius(const EffectCallContext& ctx, float slider) {
    const float width = ctx.inImage ? static_cast<float>(ctx.inImage->width()) : 0.0f;
    const float r = sourceToRegionScale(ctx) * slider * width * kPerReferenceWidth;
    return r == 0.0f ? 0.0f : std::max(r, kMinBlurRadius);
}

bool HighPassFilterEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float r = highPassRadius(ctx, getParameterValue(parameters(), kRadius));
    if (r == 0.0f) {
        if (ctx.inImage->data() != ctx.outImage->data()) ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const int width = ctx.inImage->width();
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    // The blur comes in bands, each after the last read of the input's rows
    // above its end, so the output may be the input's storage.
    gaussianBlurRgbBands(in, width, ctx.inImage->height(), r, ctx.cancelStatus().get(),
                         [&](int first, int count, const PixelRGB<float>* blurred) {
                             const std::int64_t begin = static_cast<std::int64_t>(first) * width;
                             const std::int64_t n = static_cast<std::int64_t>(count) * width;
                             for (std::int64_t j = 0; j < n; ++j) {
                                 const PixelRGB<float> s = in[begin + j];
                                 const PixelRGB<float>& b = blurred[j];
                                 out[begin + j] = {s.r - b.r + kMidGrey, s.g - b.g + kMidGrey, s.b - b.b + kMidGrey};
                             }
                         });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HighPassFilterEffect, vusk::effect_id::VUSKHighPassFilterEffect)
