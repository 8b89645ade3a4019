#include "effects/tone/ContrastAutoEffect.h"

#include <tbb/parallel_for.h>

#include <cstdint>

#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "hdr/ClipRange.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kContrastAuto[] = "ContrastAuto";
constexpr double kClipFraction = 0.9999;
// The range is measured in steps of 2/65535, and the low end lies one step
// below the level it stands for, so a flat image measures one step wide (a
// black one none). Anything narrower than two steps has nothing to stretch.
constexpr float kFlatRange = 1.5f * (2.0f / 65535.0f);
// The levels leave out at least one pixel at each end. On a picture of fewer
// pixels than a 16 x 16 one those are more than a hundredth of it (half of a
// 2 x 2 one), and the levels say nothing of its range: it stays as it is.
constexpr std::uint64_t kFewestMeasuredPixels = 16 * 16;

}  // namespace

ContrastAutoEffect::ContrastAutoEffect() : Effect(effect_id::VUSKContrastAutoEffect) { setParametersDefault(); }

ContrastAutoEffect::~ContrastAutoEffect() = default;

std::vector<Parameter> ContrastAutoEffect::defaultParameters() const {
    return {Parameter(kContrastAuto, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool ContrastAutoEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = mapParameterValue(parameters(), kContrastAuto, -1.0f, 1.0f);

    const auto& measured = ctx.inThumbnail ? ctx.inThumbnail : ctx.inImage;
    // Plain names, not structured bindings: the lambda below reads them, and
    // clang 14 cannot capture a binding.
    const std::pair<float, float> clip = findClipRange(measured->data(), static_cast<std::size_t>(measured->width()),
                                                       static_cast<std::size_t>(measured->height()), kClipFraction);
    const float low = clip.first, high = clip.second;
    const bool tooSmall =
        static_cast<std::uint64_t>(measured->width()) * static_cast<std::uint64_t>(measured->height()) <
        kFewestMeasuredPixels;
    const bool flat = tooSmall || !(high - low >= kFlatRange);
    const float range = high - low;

    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const std::int64_t n = static_cast<std::int64_t>(ctx.inImage->width()) * ctx.inImage->height();
    tbb::parallel_for(std::int64_t(0), n, [&](std::int64_t i) {
        const PixelRGB<float> c = in[i];
        const float Y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
        const float Cb = 0.5f * c.b - (0.169f * c.r + 0.331f * c.g);
        const float Cr = 0.5f * c.r - 0.419f * c.g - 0.081f * c.b;
        const float Yn = flat ? Y : (Y - low) / range;
        const float Y2 = Y + (Yn - Y) * a;
        out[i] = {Y2 + 1.402f * Cr, Y2 - 0.344f * Cb - 0.714f * Cr, Y2 + 1.772f * Cb};
    });
    return true;
}

VUSK_REGISTER_EFFECT(ContrastAutoEffect, effect_id::VUSKContrastAutoEffect)

}  // namespace vusk
