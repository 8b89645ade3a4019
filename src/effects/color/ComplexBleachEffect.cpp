/*
 * Boosts local contrast, bleaches colours through a baked table and mixes the result with the
 * input. processImage derives the settings, drops the kept planes if the second input changed, and
 * waits for the luminance plane of the region. It then scales each pixel by the plane's ratio to
 * its own luma, looks the clamped colour up in the table and blends by the amount. The plane
 * depends on the image and the table on the settings, so moving a slider does not by itself
 * require a new plane.
 */
#include "effects/color/ComplexBleachEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"
#include "core/WorkCounts.h"
#include "effects/EffectChecks.h"
#include "effects/PreviewScale.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kContrast[] = "Contrast";
constexpr char kLocalContrast[] = "Local Contrast";
constexpr char kBrightness[] = "Brightness";
constexpr char kSaturation[] = "Saturation";

// The smoothing radius as a share of the whole picture's width, and the
// guided filter's edge threshold.
constexpr float kSmoothingShare = 0.0225f;
constexpr float kSmoothingSigma = 0.1f;
// A plane value of 0.6 over a smoothed base of 0.5 becomes 0.7.
constexpr float kDetailGain = 2.0f;
// Keeps the plane-over-luma factor finite in the blacks.
constexpr float kFactorOffset = 0.1f;

}  // namespace

BleachSettings bleachSettings(const EffectParameters& parameters) {
    BleachSettings s;
    s.brightness = mapParameterValue(parameters, kBrightness, -2.0f, 2.0f);
    s.saturation = mapParameterValue(parameters, kSaturation, 0.0f, 2.0f);
    // Above neutral, saturation rises at a fifth of the rate, so the mapped 2 becomes 1.2; below 1
    // it is left alone.
    if (s.saturation > 1.0f) s.saturation = (s.saturation - 1.0f) * 0.2f + 1.0f;
    s.contrast = mapParameterValue(parameters, kContrast, 0.0f, 1.0f) * 0.8f + 0.2f;
    s.local = mapParameterValue(parameters, kLocalContrast, 0.0f, 1.0f);
    // The upper half of the range is five times as steep: 0.6 becomes 1 and 1 becomes 3. Both
    // parts meet at 0.5.
    if (s.local > 0.5f) s.local = (s.local - 0.5f) * 5.0f + 0.5f;
    s.amount = mapParameterValue(parameters, kAmount, 0.0f, 1.0f);
    // The curve 1 - exp(-b * v) reaches 1 - exp(-b) at v = 1, and its reciprocal brings that end
    // back to 1. At b = 0 this would divide by zero; bleachColor skips the curve then.
    s.normaliser = s.brightness != 0.0f ? 1.0f / (1.0f - std::exp(-s.brightness)) : 1.0f;
    return s;
}

PixelRGB<float> bleachColor(const BleachSettings& settings, PixelRGB<float> p) {
    const float b = settings.brightness, k = settings.normaliser;
    if (b != 0.0f) {
        // Black and white stay fixed. At v = 0.5, b = 2 gives about 0.73 and b = -2 about 0.27.
        const auto curve = [&](float v) { return (1.0f - std::exp(-b * v)) * k; };
        p = {curve(p.r), curve(p.g), curve(p.b)};
    }
    const float s = settings.saturation;
    if (!isFloatEqual(s, 1.0f)) {
        const float y = luma(p);
        p = {(p.r - y) * s + y, (p.g - y) * s + y, (p.b - y) * s + y};
    }
    // The saturation step can push channels outside 0 to 1, and the overlay below is meant for
    // values inside that range.
    p = clampValue(p);
    // Darkening overlay below luma 0.45, lightening above 0.55, blended between.
    const float y = luma(p);
    // The blend is 0 at luma 0.45, 0.5 at 0.5 and 1 from 0.55, which avoids a visible jump between
    // the two formulas.
    const float t = clampUnit((y - 0.45f) * 10.0f);
    const float c = settings.contrast;
    // For a grey of 0.8 the lightening formula gives 0.92; with contrast 0.6 the result is 0.872.
    // A grey of 0.25 uses the darkening one and drops to 0.125 before mixing.
    const auto overlay = [&](float v) {
        const float d = 2.0f * v * y;
        const float e = 1.0f - (1.0f - v) * 2.0f * (1.0f - y);
        const float o = (e - d) * t + d;
        return (o - v) * c + v;
    };
    return {overlay(p.r), overlay(p.g), overlay(p.b)};
}

std::uint64_t imageContentHash(const _ImageData<PixelRGB<float>>& image) {
    std::uint64_t seed = 0x811c9dc5u;
    const float* values = reinterpret_cast<const float*>(image.data());
    // The image is read as one run of floats, which relies on a pixel being three packed floats.
    const std::size_t count = image.area() * 3;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i] == 0.0f ? 0.0f : values[i];
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        std::uint64_t h = 0xcbf29ce484222325u;
        // Bytes are taken by shifting, lowest first, so the result does not depend on the
        // machine's byte order.
        for (int byte = 0; byte < 4; ++byte) h = (h ^ ((bits >> (8 * byte)) & 0xffu)) * 0x100000001b3u;
        // Mixing in shifted copies of the running seed makes the order of the values count, so the
        // same pixels rearranged normally hash differently.
        seed ^= h + (seed << 6) + (seed >> 2) + 0x9e3779b9u;
    }
    return seed;
}

ComplexBleachEffect::ComplexBleachEffect()
    : BakedTableEffect(effect_id::VUSKComplexBleachEffect, 4), planeCache_(std::make_unique<PlaneCache>()) {
    setParametersDefault();
}

ComplexBleachEffect::~ComplexBleachEffect() = default;

std::vector<Parameter> ComplexBleachEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kContrast, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kLocalContrast, 0.0f, 100.0f, 60.0f, false, identity),
            Parameter(kBrightness, -100.0f, 100.0f, 30.0f, false, identity),
            Parameter(kSaturation, -100.0f, 100.0f, -25.0f, false, identity)};
}

void ComplexBleachEffect::clearCache() { planeCache_->clear(); }

ComplexBleachEffect::cached_t ComplexBleachEffect::makeCachedPlane(const _ImageData<PixelRGB<float>>& input,
                                                                   float ratio) {
    // The plane is a new image, so the later contrast step can work in place without touching the
    // input.
    auto plane = std::make_shared<_ImageData<float>>(input.size(), MASK_DATA);
    const PixelRGB<float>* in = input.data();
    float* p = plane->data();
    forEachPixelIndex(input.width(), input.height(), [&](std::int64_t i) { p[i] = luma(in[i]); });
    enhanceLocalContrast(p, input.width(), input.height(), ratio);
    return cached_t{plane};
}

void ComplexBleachEffect::enhanceLocalContrast(float* plane, int width, int height, float ratio) {
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The smoothed copy needs its own buffer, because the last step reads both the original plane
    // and its base.
    PoolBlock baseBlock(n * sizeof(float), true);
    float* base = baseBlock.as<float>();
    // The radius follows the whole picture: a region 1000 pixels wide with ratio 4 gets 1000 *
    // 0.0225 * 4 = 90, the same as the full 4000-pixel width.
    fastGuidedFilter(plane, base, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                     static_cast<float>(width) * kSmoothingShare * ratio, kSmoothingSigma);
    forEachPixelIndex(width, height, [&](std::int64_t i) { plane[i] = (plane[i] - base[i]) * kDetailGain + base[i]; });
}

bool ComplexBleachEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const BleachSettings settings = bleachSettings(parameters());
    // Leaves before any plane or table is requested. The fingerprint is not updated here either,
    // so a changed second input is noticed at a later call with a non-zero amount.
    if (settings.amount == 0.0f) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }

    // A new second input means new content upstream: the kept planes go, in
    // the same locked step as the fingerprint that decided it.
    if (ctx.inThumbnail) {
        // Hashing runs before the lock is taken, so other calls wait only for the comparison and
        // the flush.
        const std::uint64_t fingerprint = imageContentHash(*ctx.inThumbnail);
        std::lock_guard lock(fingerprintMutex_);
        if (fingerprint != secondInputHash_) {
            secondInputHash_ = fingerprint;
            planeCache_->clear();
        }
    }

    const RegionKey key = regionKeyOf(ctx.rect, ctx.inImage->size());
    const float ratio = previewScaleOf(ctx);
    const auto planeFuture =
        planeCache_->get(key, [input = ctx.inImage, ratio, owner = static_cast<const void*>(this)] {
            work_counts::bump(Work::PlaneComputation, owner);
            return makeCachedPlane(*input, ratio);
        });
    // Held until the loop ends, whatever the cache does meanwhile.
    const std::shared_ptr<_ImageData<float>> plane = planeFuture.get().plane;
    const float* P = plane->data();

    // The amount is left out on purpose: it is applied after the lookup, so changing it alone does
    // not change the key.
    const std::vector<float> key4 = {settings.brightness, settings.saturation, settings.contrast, settings.local};
    const BaseLUTMapper::Rule rule = [settings](const PixelRGB<float>& c) { return bleachColor(settings, c); };
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const float a = settings.amount, l = settings.local;
    table_.withTable(key4, rule, [&](const FlatColorTable& lut) {
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            const PixelRGB<float> x = in[i];
            // With a plane value of 0.7 and luma 0.5 the ratio is 0.8 / 0.6, about 1.33; a local
            // strength of 0.5 halves the change to about 1.17. One factor for all three channels
            // keeps their proportions until the clamp.
            const float factor = ((P[i] + kFactorOffset) / (luma(x) + kFactorOffset) - 1.0f) * l + 1.0f;
            const PixelRGB<float> m = lut.map(clampValue(PixelRGB<float>(x.r * factor, x.g * factor, x.b * factor)));
            // Mixes with the original pixel x, not with the locally contrasted one, so the amount
            // fades out both steps together.
            out[i] = {x.r + (m.r - x.r) * a, x.g + (m.g - x.g) * a, x.b + (m.b - x.b) * a};
        });
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ComplexBleachEffect, vusk::effect_id::VUSKComplexBleachEffect)
