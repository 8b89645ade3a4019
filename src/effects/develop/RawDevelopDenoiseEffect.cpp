/*
 * Denoises the working copy of a raw source's picture and writes it to the output; other sources
 * pass through unchanged. The work goes through a cache owned by the instance, while one lock
 * shared by all instances covers the whole run.
 */
#include "effects/develop/RawDevelopDenoiseEffect.h"

#include <mutex>

#include "effects/develop/DenoiseCache.h"
#include "effects/develop/RawDevelopEffect.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"

namespace vusk {

namespace {

// All instances run one at a time, the wait for the denoise job included.
std::mutex classMutex;

float identity(float x) { return x; }

}  // namespace

RawDevelopDenoiseEffect::RawDevelopDenoiseEffect()
    : Effect(effect_id::VUSKRawDevelopDenoiseEffect), denoiseCache_(std::make_unique<DenoiseCache>()) {
    setParametersDefault();
}

// Defined here, where DenoiseCache is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
RawDevelopDenoiseEffect::~RawDevelopDenoiseEffect() = default;

void RawDevelopDenoiseEffect::clearCache() { denoiseCache_->clear(); }

std::shared_ptr<Effect> RawDevelopDenoiseEffect::clone() const {
    auto copy = std::make_shared<RawDevelopDenoiseEffect>();
    // The context goes in before the parameters, so that anything setting it does to them is
    // overridden by the copied values. The clone starts with an empty cache of its own.
    if (const auto context = getPrarmetersContext()) copy->setParametersContext(context);
    copy->setParameters(getCurrentParameters());
    return copy;
}

std::vector<Parameter> RawDevelopDenoiseEffect::defaultParameters() const {
    return {Parameter("Denoise_Luminosity", 0, 100, 0, false, identity),
            Parameter("Denoise_Color", 0, 100, 0, false, identity),
            Parameter("Denoise_Boost", 0, 100, 50, false, identity),
            Parameter("Denoise_Denoise", 0, 100, 16, false, identity)};
}

bool RawDevelopDenoiseEffect::processImage(EffectCallContext& ctx) {
    std::lock_guard lock(classMutex);
    if (!ctx.inImage || !ctx.outImage) {
        LogWarning("RawDevelopDenoiseEffect: no input or output image");
        return false;
    }
    const std::shared_ptr<_ImageData<PixelRGB<float>>> working = ctx.inImage->copy();
    const auto metadata = ctx.image ? ctx.image->metadata() : nullptr;
    // Without a source image or its metadata there is no raw data to denoise;
    // a DNG without a camera profile passes too.
    if (metadata && metadata->cameraRecord.isRaw && !metadata->cameraRecord.isHDR) {
        // Results are kept only when a context asks for it and the run is no export; without a
        // context the cache is off.
        const bool cacheEnabled = _ctx && _ctx->useCache && !_ctx->exportMode;
        denoiseRawWorkingImage(*denoiseCache_, rawDenoiseValues(parameters()), ctx.rect, cacheEnabled, working);
    }
    working->copyTo(ctx.outImage);
    return true;
}

}  // namespace vusk
