#include "effects/develop/RawDevelopEffect.h"

#include <cmath>

#include "core/Image.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"
#include "raw/RawImageDevelop.h"

namespace vusk {

namespace {

constexpr char kTexture[] = "Texture";
constexpr char kTemperature[] = "Temperature";
constexpr char kTint[] = "Tint";
constexpr char kExposure[] = "Exposure";
constexpr char kHighlights[] = "Highlights";
constexpr char kShadows[] = "Shadows";
constexpr char kBrightness[] = "Brightness";
constexpr char kContrast[] = "Contrast";
// Without an image to take the as-shot white balance from.
constexpr float kDefaultTemperature = 5000.0f;
constexpr float kExposureStopsPerUnit = 0.05f;
constexpr float kContrastPerUnit = 0.01f;

float identity(float x) { return x; }

// The image's metadata, when it has any.
std::shared_ptr<const ImageMetadata> metadataOf(const std::shared_ptr<Image>& image) {
    return image ? image->metadata() : nullptr;
}

}  // namespace

RawDevelopEffect::RawDevelopEffect()
    : Effect(effect_id::VUSKRawDevelopEffect), rawDevelop_(std::make_unique<RawImageDevelop>()) {
    setParametersDefault();
}

RawDevelopEffect::~RawDevelopEffect() = default;

void RawDevelopEffect::clearCache() { rawDevelop_ = std::make_unique<RawImageDevelop>(); }

std::vector<Parameter> RawDevelopEffect::defaultParameters() const {
    float temperature = kDefaultTemperature, tint = 0.0f;
    const auto context = getPrarmetersContext();
    if (const auto metadata = metadataOf(context ? context->sourceImage : nullptr)) {
        temperature = std::round(metadata->cameraRecord.WBTemperature);
        tint = std::round(metadata->cameraRecord.WBTint);
    }
    return {
        Parameter(kTexture, 0, 100, 50, false, identity),
        Parameter(kTemperature, 2000, 25000, temperature, false, identity),
        Parameter(kTint, -100, 100, tint, false, identity),
        Parameter(kExposure, -100, 100, 0, false, identity),
        Parameter(kHighlights, -100, 100, 0, false, identity),
        Parameter(kShadows, -100, 100, 0, false, identity),
        Parameter(kBrightness, 0, 100, 100, true, identity),
        Parameter(kContrast, -100, 100, 0, false, identity),
        Parameter("Denoise_Luminosity", 0, 100, 0, true, identity),
        Parameter("Denoise_Color", 0, 100, 0, true, identity),
        Parameter("Denoise_Boost", 0, 100, 50, true, identity),
        Parameter("Denoise_Denoise", 0, 100, 16, true, identity),
    };
}

bool RawDevelopEffect::processImage(EffectCallContext& ctx) {
    // The input is read-only and may be the output itself.
    const std::shared_ptr<_ImageData<PixelRGB<float>>> working = ctx.inImage->copy();
    const auto metadata = metadataOf(ctx.image);
    if (ctx.image && !metadata) {
        working->copyTo(ctx.outImage);
        return true;
    }
    // Only raw camera data is developed: other pictures and HDR results pass.
    if (!metadata || !metadata->cameraRecord.isRaw || metadata->cameraRecord.isHDR) {
        working->copyTo(ctx.outImage);
        return true;
    }
    const EffectParameters& p = parameters();
    DevelopToneSettings& settings = rawDevelop_->settings;
    settings.temperature = getParameterValue(p, kTemperature);
    settings.tint = getParameterValue(p, kTint);
    settings.exposure = getParameterValue(p, kExposure) * kExposureStopsPerUnit;
    settings.highlights = mapParameterValue(p, kHighlights, -1.0f, 1.0f, 0.0f);
    settings.shadows = mapParameterValue(p, kShadows, -1.0f, 1.0f, 0.0f);
    settings.contrast = getParameterValue(p, kContrast) * kContrastPerUnit;
    const bool cacheEnabled = _ctx && _ctx->useCache && !_ctx->exportMode;

    // An empty region stands for the whole image.
    const float regionWidth = ctx.rect.width > 0 ? static_cast<float>(ctx.rect.width)
                                                 : static_cast<float>(ctx.image->width());
    const float scale = static_cast<float>(ctx.image->width()) / regionWidth;
    const std::shared_ptr<const _ImageData<PixelRGB<float>>> reference =
        ctx.inThumbnail ? ctx.inThumbnail : std::shared_ptr<const _ImageData<PixelRGB<float>>>(working);
    rawDevelop_->develop(working, ctx.outImage, reference, metadata->cameraRecord, scale, ctx.rect, cacheEnabled);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::RawDevelopEffect, vusk::effect_id::VUSKRawDevelopEffect)
