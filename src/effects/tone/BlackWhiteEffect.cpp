/*
 * Reshapes the dark and bright tones with curves placed by a median luminance that is kept between
 * runs. processImage and measureDevelopedLevel both get that level through levelOf, so a
 * measurement made early is found again by the later run on the same developed image. The level
 * and the image it belongs to change together under levelMutex_.
 */
#include "effects/tone/BlackWhiteEffect.h"

#include "effects/EffectChecks.h"
#include "filters/ShadowHighlightCurves.h"
#include "filters/ToneHelpers.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kWhites[] = "Whites";
constexpr char kBlacks[] = "Blacks";
// The middle of each slider maps here, not to 0.
constexpr float kNeutralAmount = 1e-5f;

}  // namespace

BlackWhiteEffect::BlackWhiteEffect() : Effect(effect_id::VUSKBlackWhiteEffect) { setParametersDefault(); }

BlackWhiteEffect::~BlackWhiteEffect() = default;

std::vector<Parameter> BlackWhiteEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kWhites, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kBlacks, -100.0f, 100.0f, 0.0f, false, identity)};
}

void BlackWhiteEffect::clearCache() {
    std::lock_guard lock(levelMutex_);
    luminanceLevel_ = -1.0f;
    measuredImage_.reset();
}

float BlackWhiteEffect::luminanceLevel() const {
    std::lock_guard lock(levelMutex_);
    return luminanceLevel_;
}

float BlackWhiteEffect::levelOf(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source) {
    std::lock_guard lock(levelMutex_);
    // The negated test is also true for a NaN level. Images are compared by identity, not content,
    // so one overwritten since keeps its first level. If the measured image is gone, lock() gives
    // null, so a new image at the same address is still measured. The lock is held while
    // measuring, so a second caller waits and reuses the result.
    if (!(luminanceLevel_ >= 0.0f) || measuredImage_.lock() != source) {
        luminanceLevel_ = medianLuminanceLevel(source);
        measuredImage_ = source;
    }
    return luminanceLevel_;
}

void BlackWhiteEffect::measureDevelopedLevel() {
    if (_ctx && _ctx->inImageDeveloped) levelOf(_ctx->inImageDeveloped);
}

bool BlackWhiteEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float whites = mapParameterValue(parameters(), kWhites, -1.0f, 1.0f, kNeutralAmount);
    const float blacks = mapParameterValue(parameters(), kBlacks, -1.0f, 1.0f, kNeutralAmount);

    // The level belongs to the pass's developed image; without one the input
    // is measured instead.
    std::shared_ptr<const _ImageData<PixelRGB<float>>> source = _ctx ? _ctx->inImageDeveloped : nullptr;
    if (!source) source = ctx.inImage;
    const float level = levelOf(source);

    // The level must be known by now, since a run in place overwrites the input here. Blacks is
    // passed before whites; both are floats, so a swap would still compile.
    applyShadowHighlightCurves(ctx.outImage->data(), ctx.inImage->data(), ctx.inImage->width(), ctx.inImage->height(),
                               blacks, whites, level, true);
    return true;
}

VUSK_REGISTER_EFFECT(BlackWhiteEffect, effect_id::VUSKBlackWhiteEffect)

}  // namespace vusk
