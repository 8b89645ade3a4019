#include "effects/tone/HighlightsEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "color/ColorConversions.h"
#include "core/WorkCounts.h"
#include "effects/EffectChecks.h"
#include "effects/PreviewScale.h"
#include "filters/PixelLoops.h"
#include "filters/RatioMaps.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kHighlights[] = "Highlights";
constexpr char kShadows[] = "Shadows";
// The highlights pass sees a level above the brightest one, so the brightest
// pixels are not all pinned to the end of its curve.
constexpr float kHighlightsLevelFactor = 1.5f;
// Keeps the saturation ratio finite for black and grey pixels (1 / 65535).
constexpr float kSaturationEpsilon = 1.5259022e-5f;

using Engine = HighlightsEffect::HighlightsShadowsDevelop;

// The highlight ratios with their chroma scaled by how much less saturated
// the current pixel is than the developed one, so a desaturated input does
// not get the developed image's colour back through the ratios.
PixelRGB<float> matchSaturation(const PixelRGB<float>& q, const PixelRGB<float>& x, const PixelRGB<float>& c) {
    float sx = 0.0f, sc = 0.0f;
    rgbToHsvSaturation(&sx, x.r, x.g, x.b);
    rgbToHsvSaturation(&sc, c.r, c.g, c.b);
    if (sx >= sc) return q;
    const float rho = (clampUnit(sx) + kSaturationEpsilon) / (clampUnit(sc) + kSaturationEpsilon);
    const float y = developLuma(q);
    const float cb = (q.b - y) * 0.565f * rho;
    const float cr = (q.r - y) * 0.713f * rho;
    return {y + 1.403f * cr, y - 0.344f * cb - 0.714f * cr, y + 1.77f * cb};
}

// The shadow gain: a brightening map never below 1 and weaker where the input
// is already brighter than the developed image; a darkening one fading out
// over the bright half of the input.
float shadowGain(float g, const PixelRGB<float>& x, const PixelRGB<float>& c, bool brighten) {
    if (brighten) return lumaRatioGain(c, x, g);
    return g + (1.0f - g) * clampUnit(2.0f * (developLuma(x) - 0.5f));
}

// Which of the two maps a computation makes: both when they are kept for
// later calls, else only the one this call reads.
struct MapSigns {
    bool plus = true, minus = true;
};

MapSigns signsFor(bool kept, float amount) {
    if (kept) return {};
    return {amount > 0.0f, !(amount > 0.0f)};
}

// The pass (its amount, the image it changes) at +1 and at -1 on copies of
// developed, as ratio maps over it.
template <typename Maps, typename Pass, typename Ratio>
Maps passRatioMaps(const Engine::ConstImage& developed, Pass pass, Ratio ratio, MapSigns signs) {
    Maps maps;
    auto work = developed->copy();
    if (signs.plus) {
        pass(1.0f, work);
        maps.plus = ratio(developed, work);
    }
    if (signs.minus) {
        if (signs.plus) developed->copyTo(work);
        pass(-1.0f, work);
        maps.minus = ratio(developed, work);
    }
    return maps;
}

}  // namespace

Engine::HighlightsShadowsDevelop()
    : shadowsCache_(std::make_unique<ShadowsCache>()), highlightsCache_(std::make_unique<HighlightsCache>()) {}

Engine::~HighlightsShadowsDevelop() {
    // The caches first: a computation they still hold counts before the
    // engine's counts are dropped.
    highlightsCache_.reset();
    shadowsCache_.reset();
    work_counts::forget(this);
}

void Engine::clearCache() {
    shadowsCache_->clear();
    highlightsCache_->clear();
}

void Engine::develop(const ConstImage& input, const std::shared_ptr<ImageRGB>& output, const ConstImage& developed,
                     const ConstImage& levelSource, const _Rect<int>& region, float previewScale, bool useCache) {
    highlightsCache_->setEnabled(useCache);
    shadowsCache_->setEnabled(useCache);
    const RegionKey key = regionKeyOf(region, input->size());

    // The computations hold the developed image and their own copy of the
    // settings, and read nothing else of this run: each runs its passes with
    // the one amount replaced, so the amounts this thread reads never change
    // under it.
    const DevelopToneBase tone = *this;
    const float hAmount = settings.highlights, sAmount = settings.shadows;
    bool mapsKept = true;
    const auto highlightsFuture = highlightsCache_->getMade(key, [&](bool kept) {
        mapsKept = kept;
        // Only the highlights pass needs the level: a kept map spares the scan.
        level = maxLevel(reinterpret_cast<const float*>(levelSource->data()),
                         static_cast<std::size_t>(levelSource->area()));
        return [developed, tone, previewScale, passLevel = kHighlightsLevelFactor * level,
                signs = signsFor(kept, hAmount), owner = static_cast<const void*>(this)] {
            work_counts::bump(Work::Computation, owner);
            DevelopToneBase own = tone;
            return passRatioMaps<cached_t>(
                developed,
                [&](float amount, const std::shared_ptr<ImageRGB>& work) {
                    own.settings.highlights = amount;
                    own.applyHighlights(work, passLevel, previewScale, false);
                },
                channelRatioMap, signs);
        };
    });
    // Maps made for this call alone are made one after the other: two
    // computations at once would hold two more full-size working copies.
    if (!mapsKept) highlightsFuture.wait();
    const auto shadowsFuture = shadowsCache_->getMade(key, [&](bool kept) {
        return
            [developed, tone, previewScale, signs = signsFor(kept, sAmount), owner = static_cast<const void*>(this)] {
                work_counts::bump(Work::Computation, owner);
                DevelopToneBase own = tone;
                return passRatioMaps<cached_gray_t>(
                    developed,
                    [&](float amount, const std::shared_ptr<ImageRGB>& work) {
                        own.settings.shadows = amount;
                        own.applyShadows(work, previewScale);
                    },
                    luminanceRatioMap, signs);
            };
    });
    // Both computations end before anything is written or an exception
    // leaves, whatever buffers the caller hands in.
    shadowsFuture.wait();
    highlightsFuture.wait();
    const cached_gray_t& shadowMaps = shadowsFuture.get();
    const cached_t& highlightMaps = highlightsFuture.get();

    const float* gain = (sAmount > 0.0f ? shadowMaps.plus : shadowMaps.minus)->data();
    const PixelRGB<float>* ratio = (hAmount > 0.0f ? highlightMaps.plus : highlightMaps.minus)->data();
    const PixelRGB<float>* in = input->data();
    const PixelRGB<float>* dev = developed->data();
    PixelRGB<float>* out = output->data();
    const float h = std::fabs(hAmount), s = std::fabs(sAmount);
    const bool brighten = sAmount > 0.0f;
    forEachPixelIndex(input->width(), input->height(), [&](std::int64_t i) {
        const PixelRGB<float> x = in[i];
        const PixelRGB<float> q = matchSaturation(ratio[i], x, dev[i]);
        const float g = shadowGain(gain[i], x, dev[i], brighten);
        const PixelRGB<float> y{x.r + (q.r * x.r - x.r) * h, x.g + (q.g * x.g - x.g) * h, x.b + (q.b * x.b - x.b) * h};
        out[i] = {y.r + (g * y.r - y.r) * s, y.g + (g * y.g - y.g) * s, y.b + (g * y.b - y.b) * s};
    });
    appliedSettings = settings;
}

HighlightsEffect::HighlightsEffect() : Effect(effect_id::VUSKHighlightsEffect) { setParametersDefault(); }

HighlightsEffect::~HighlightsEffect() = default;

std::vector<Parameter> HighlightsEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kHighlights, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kShadows, -100.0f, 100.0f, 0.0f, false, identity)};
}

void HighlightsEffect::clearCache() { engine_.clearCache(); }

bool HighlightsEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const auto amount = [&](const char* name) {
        const float v = mapParameterValue(parameters(), name, -1.0f, 1.0f, 0.0f);
        return std::isnan(v) ? 0.0f : v;
    };
    const float h = amount(kHighlights), s = amount(kShadows);
    if (h == 0.0f && s == 0.0f) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    // The level comes from the caller's second image when it gives one; the
    // context is the caller's and stays as it was handed in.
    const Engine::ConstImage levelSource = ctx.inThumbnail ? ctx.inThumbnail : ctx.inImage;
    // Without the pass's developed image (or with one the per-pixel indexing
    // cannot use) the input stands in for it.
    Engine::ConstImage developed = _ctx ? _ctx->inImageDeveloped : nullptr;
    if (!developed || developed->size() != ctx.inImage->size()) developed = ctx.inImage;
    const bool useCache = _ctx && _ctx->useCache && !_ctx->exportMode;
    engine_.settings.highlights = h;
    engine_.settings.shadows = s;
    engine_.develop(ctx.inImage, ctx.outImage, developed, levelSource, ctx.rect, previewScaleOf(ctx), useCache);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HighlightsEffect, vusk::effect_id::VUSKHighlightsEffect)
