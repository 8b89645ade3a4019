#include "effects/develop/RawDevelopEffect.h"

#include <algorithm>
#include <boost/variant.hpp>
#include <cmath>
#include <exception>

#include "core/FileUtils.h"
#include "effects/develop/DenoiseCache.h"
#include "effects/develop/DevelopCommonEffect.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"
#include "profiles/DCPData.h"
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

constexpr char kDenoiseLuminosity[] = "Denoise_Luminosity";
constexpr char kDenoiseColor[] = "Denoise_Color";
constexpr char kDenoiseBoost[] = "Denoise_Boost";
constexpr char kDenoiseDenoise[] = "Denoise_Denoise";

// The image's metadata, when it has any.
std::shared_ptr<const ImageMetadata> metadataOf(const std::shared_ptr<Image>& image) {
    return image ? image->metadata() : nullptr;
}

// Loads the custom profile at path into profile; why it cannot, else empty.
std::string customProfileFailure(const std::string& path, DCPData::profile_t& profile) {
    const std::string refused = "cannot read camera profile \"" + path + "\": ";
    if (!fileExists(path)) return refused + "no such file";
    if (!DCPData::loadProfile(profile, path)) return refused + "it is no camera profile that can be read";
    return {};
}

}  // namespace

RawDevelopEffect::RawDevelopEffect()
    : Effect(effect_id::VUSKRawDevelopEffect),
      rawDevelop_(std::make_unique<RawImageDevelop>()),
      denoiseCache_(std::make_unique<DenoiseCache>()) {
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
        Parameter(kDenoiseLuminosity, 0, 100, 0, true, identity),
        Parameter(kDenoiseColor, 0, 100, 0, true, identity),
        Parameter(kDenoiseBoost, 0, 100, 50, true, identity),
        Parameter(kDenoiseDenoise, 0, 100, 16, true, identity),
    };
}

float delegateParameterValue(const Parameter& p, const Parameter& q) {
    const float qMin = q.minValue(), qMax = q.maxValue();
    const float pSpan = p.maxValue() - p.minValue();
    const float linear = p.minValue() + (q.value() - qMin) * pSpan / (qMax - qMin);
    if (q.name() != kTemperature) return linear;
    // An as-shot default on a bound would take the logarithm of 0; keep it
    // one unit inside.
    const double d = std::clamp(static_cast<double>(q.defaultValue()), qMin + 1.0, qMax - 1.0);
    const double bend = qMax + qMin - 2.0 * d;
    // At the midpoint the curve through the three points is the straight line
    // (and the formula below would be 0/0).
    if (std::abs(bend) < 1e-3) return linear;
    const double v = q.value();
    return static_cast<float>(100.0 * std::log(1.0 + bend * (v - d) / ((d - qMin) * (qMax - d))) /
                              std::log((qMax - d) / (d - qMin)));
}

RawDenoiseValues rawDenoiseValues(const EffectParameters& p) {
    return {std::sqrt(getParameterValue(p, kDenoiseLuminosity) * 0.01f),
            std::sqrt(getParameterValue(p, kDenoiseColor) * 0.01f),
            std::pow(mapParameterValue(p, kDenoiseDenoise, 0.0f, 1.0f, 0.5f), 1.5f),
            mapParameterValue(p, kDenoiseBoost, 0.0f, 3.0f, 2.0f)};
}

namespace {

// The denoiser's scale: the working width over the region's (an empty region
// stands for the whole image).
float rawDenoiseScale(const _Rect<int>& region, int width) {
    const int regionWidth = region.width > 0 ? region.width : width;
    return static_cast<float>(width) / static_cast<float>(regionWidth);
}

}  // namespace

void denoiseRawWorkingImage(DenoiseCache& cache, const RawDenoiseValues& v, const _Rect<int>& region, bool cacheEnabled,
                            const std::shared_ptr<_ImageData<PixelRGB<float>>>& working) {
    if (!(v.luminosity > 0.0f)) return;
    const float scale = rawDenoiseScale(region, working->width());
    cache.setEnabled(cacheEnabled);
    // Only a kept result needs the pixels' digest in its key.
    const DenoiseKey key =
        cacheEnabled ? denoiseKey(region, *working, v.luminosity, v.color, v.denoise, v.boost) : DenoiseKey{};
    const std::shared_ptr<_ImageData<PixelRGB<float>>> denoised =
        *cache.get(key, denoiseRawLinear, working, v.luminosity, v.color, v.denoise, v.boost, scale).get();
    if (denoised != working) {
        std::shared_ptr<_ImageData<PixelRGB<float>>> target = working;
        denoised->copyTo(target);
    }
}

std::string RawDevelopEffect::parameterProblem() {
    // The path of a custom camera profile; empty for the camera's own.
    const std::string path = optionalDataText(parameters(), kTexture);
    if (path.empty()) return {};
    DCPData::profile_t profile;
    return customProfileFailure(path, profile);
}

std::string RawDevelopEffect::chooseCameraProfile(const SarvikExifData& record) {
    const Parameter* texture = findParameter(parameters(), kTexture);
    if (!texture) return {};
    const Parameter::OptionalData data = texture->optionalData();
    if (boost::get<std::vector<float>>(&data)) {
        if (record.cameraProfilePath().empty()) return {};
        record.setCameraProfile(record.defaultDcp, {});
        clearCache();
        return {};
    }
    const std::string& path = boost::get<std::string>(data);
    // No path names no file: the profile in use stays.
    if (path.empty() || path == record.cameraProfilePath()) return {};
    auto profile = std::make_shared<DCPData::profile_t>();
    if (std::string why = customProfileFailure(path, *profile); !why.empty()) return why;
    record.setCameraProfile(std::make_shared<DCPData>(std::move(profile)), path);
    clearCache();
    return {};
}

bool RawDevelopEffect::writesInPlace() const { return true; }

bool RawDevelopEffect::processDelegated(EffectCallContext& ctx) {
    if (ctx.inImage == ctx.outImage) {
        // The rendered-picture develop reads its input apart from its output.
        EffectCallContext apart = ctx;
        apart.inImage = ctx.inImage->copy();
        return processDelegated(apart);
    }
    if (!delegate_) delegate_ = std::make_shared<DevelopCommonEffect>();
    delegate_->setContext(_ctx);
    EffectParameters mapped(delegate_->getCurrentParameters());
    for (Parameter& p : mapped.list)
        if (const Parameter* q = findParameter(parameters(), p.name())) p.setValue(delegateParameterValue(p, *q));
    delegate_->setParameters(mapped.list);
    return delegate_->processImage(ctx);
}

bool RawDevelopEffect::processImage(EffectCallContext& ctx) {
    if (!ctx.inImage || !ctx.outImage) {
        LogWarning("RawDevelopEffect: no input or output image");
        return false;
    }
    const auto metadata = metadataOf(ctx.image);
    // Without a source image or its metadata there is nothing to develop
    // with; other pictures than raw camera data and HDR results pass.
    if (!metadata || (!metadata->cameraRecord.isRaw && metadata->cameraRecord.fileExtension != "dng") ||
        metadata->cameraRecord.isHDR) {
        if (ctx.inImage != ctx.outImage) ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const SarvikExifData& record = metadata->cameraRecord;
    try {
        // A profile the user named is part of the development asked for.
        if (const std::string why = chooseCameraProfile(record); !why.empty()) return fail(why);
    } catch (const std::exception& e) {
        // Optional data of another kind: the profile step is abandoned.
        LogWarning("RawDevelopEffect: the camera profile step is abandoned: %s", e.what());
    }
    // A DNG the DNG reader rendered is developed already: the settings apply
    // to it as to any rendered picture.
    if (ctx.inImage->getLoadState() == THUMBNAIL || record.isRenderedDng ||
        (record.fileExtension == "dng" && !record.cameraProfile()))
        return processDelegated(ctx);
    delegate_.reset();

    const EffectParameters& p = parameters();
    DevelopToneSettings& settings = rawDevelop_->settings;
    settings.temperature = getParameterValue(p, kTemperature);
    settings.tint = getParameterValue(p, kTint);
    settings.exposure = getParameterValue(p, kExposure) * kExposureStopsPerUnit;
    settings.highlights = mapParameterValue(p, kHighlights, -1.0f, 1.0f, 0.0f);
    settings.shadows = mapParameterValue(p, kShadows, -1.0f, 1.0f, 0.0f);
    settings.contrast = getParameterValue(p, kContrast) * kContrastPerUnit;
    const bool cacheEnabled = _ctx && _ctx->useCache && !_ctx->exportMode;
    // The development reads its input as it is, also when it is the output
    // itself (each pixel is read before it is written, and by its own pass
    // only); with the denoise it reads the denoised picture.
    const RawDenoiseValues denoise = rawDenoiseValues(p);
    std::shared_ptr<const _ImageData<PixelRGB<float>>> working = ctx.inImage;
    if (denoise.luminosity > 0.0f && !cacheEnabled && ctx.outImage->size() == ctx.inImage->size()) {
        // Nothing is kept (what the cache held goes too): one new image
        // beside the output, instead of a copy of the input and a pyramid
        // level beside that. Apart, the output (which the development
        // overwrites afterwards) takes the encoded input the denoiser reads
        // and the new image the result; in place the other way round.
        denoiseCache_->clear();
        auto fresh =
            std::make_shared<_ImageData<PixelRGB<float>>>(ctx.inImage->size(), ctx.inImage->colorProfileType());
        fresh->setLoadState(ctx.inImage->getLoadState());
        const bool apart = ctx.outImage != ctx.inImage;
        std::shared_ptr<_ImageData<PixelRGB<float>>> denoised = apart ? fresh : ctx.outImage;
        denoiseRawLinearInto(*ctx.inImage, apart ? ctx.outImage : fresh, denoised, denoise.luminosity, denoise.color,
                             denoise.denoise, denoise.boost, rawDenoiseScale(ctx.rect, ctx.inImage->width()));
        working = denoised;
    } else if (denoise.luminosity > 0.0f) {
        const std::shared_ptr<_ImageData<PixelRGB<float>>> copy = ctx.inImage->copy();
        denoiseRawWorkingImage(*denoiseCache_, denoise, ctx.rect, cacheEnabled, copy);
        working = copy;
    }

    // An empty region stands for the whole image.
    const float regionWidth =
        ctx.rect.width > 0 ? static_cast<float>(ctx.rect.width) : static_cast<float>(ctx.image->width());
    const float scale = static_cast<float>(ctx.image->width()) / regionWidth;
    const std::shared_ptr<const _ImageData<PixelRGB<float>>> reference =
        ctx.inThumbnail ? ctx.inThumbnail : std::shared_ptr<const _ImageData<PixelRGB<float>>>(working);
    rawDevelop_->develop(working, ctx.outImage, reference, record, scale, ctx.rect, cacheEnabled);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::RawDevelopEffect, vusk::effect_id::VUSKRawDevelopEffect)
