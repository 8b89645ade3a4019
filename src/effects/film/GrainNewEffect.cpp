/*
 * Adds film grain by softening the picture slightly and blending a blurred, contrast-shaped noise
 * plane into it. processImage maps the parameters, has prepareGrain supply the noise map for the
 * current geometry, and passes both to the OpenCL filter or to applyGrainOnCores. The map depends
 * on sizes and region alone, so moving a slider reuses it. One mutex covers both the cache update
 * and the use of the cached map.
 */
#include "effects/film/GrainNewEffect.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/Curve.h"
#include "color/FilterHelpers.h"
#include "io/Image.h"
#include "effects/PreviewScale.h"
#include "filters/GrainHelpers.h"
#include "filters/BoxFilter.h"
#include "filters/BoxMeansEach.h"
#include "filters/FilterBuffers.h"
#include "filters/PixelLoops.h"
#include "filters/ToneHelpers.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "gpu/CLManagers.h"
#include "gpu/HIFiltersGrain.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kSize[] = "Size";
constexpr char kRoughness[] = "Roughness";
// The grain radius is this share of Size times the source's width in input pixels.
constexpr float kGrainRadiusPerWidth = 0.00390625f;

float identity(float x) { return x; }

}  // namespace

// The choice between OpenCL and the processor cores is read here, and both the map making and the
// blending follow this one flag.
GrainNewEffect::GrainNewEffect() : Effect(effect_id::VUSKGrainNewEffect) {
    setParametersDefault();
    useOpenCL_ = openCLPathEnabled();
    if (useOpenCL_) LogComment("GrainEffect processing with OpenCL");
}

GrainNewEffect::~GrainNewEffect() = default;

std::vector<Parameter> GrainNewEffect::defaultParameters() const {
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kSize, 0.0f, 100.0f, 20.0f, false, identity),
            Parameter(kRoughness, 0.0f, 100.0f, 30.0f, false, identity)};
}

// Each value follows from its own coordinates and the shared constant sampling object, so the rows
// can be filled in parallel in any order. An empty size leaves the buffer untouched.
void makeGrainMap(float* grain, _Size<int> size, _Size<int> sourceSize, const _Rect<int>& region) {
    const int w = size.width, h = size.height;
    if (w <= 0 || h <= 0) return;
    const GrainSampling sampling(size, sourceSize, region);
    tbb::parallel_for(0, h, [&](int y) {
        float* row = grain + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) row[x] = sampling.at(x, y);
    });
}

// Blurs the grain into its own plane, so the cached map stays unchanged for the next call, then
// stretches it to its full range and blends it over the box-softened picture. The two image
// pointers must be equal or point to buffers that do not overlap, since only equality selects the
// in-place path.
void applyGrainOnCores(const PixelRGB<float>* in, PixelRGB<float>* out, const float* grain, _Size<int> size,
                       float amount, float roughness, float grainRadius) {
    const int w = size.width, h = size.height;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    ImageDataFloat shaped(size, MASK_DATA);
    gaussianBlurFloatIpp(shaped.data(), grain, w, h, grainRadius);
    // Plain names, as the curve lambda captures them.
    const std::pair<float, float> extremes = parallelMinMax(shaped.data(), n);
    const float lo = extremes.first, hi = extremes.second;
    // A flat plane has no range to stretch: it is neutral grain, which the
    // soft-light blend leaves unchanged.
    const bool flat = !(hi > lo);
    // With extremes 0.2 and 0.8, a grain value of 0.35 becomes 0.25 before the roughness contrast.
    // A flat plane gives 0 here, which is why the lambda avoids the division.
    const float range = hi - lo;
    const grfx::curve_ext_t curve([lo, range, roughness, flat](float v) {
        return nonDestructiveContrast(flat ? 0.5f : (v - lo) / range, roughness);
    });
    // The softening grows with the amount and is cut to whole pixels: a grain radius of 6.25 at
    // amount 0.5 gives 3.125, so 3.
    const int radius = static_cast<int>(grainRadius * amount);
    const auto blended = [&](PixelRGB<float>& p, std::int64_t i) {
        const float t = curve.evaluate(shaped.data()[i]);
        // Limits the grain to 0..1; a NaN fails the first test and becomes 0.
        const float g = t >= 0.0f ? (t <= 1.0f ? t : 1.0f) : 0.0f;
        p = {blendGrain(p.r, g, amount), blendGrain(p.g, g, amount), blendGrain(p.b, g, amount)};
    };
    if (in != out) {
        boxFilter(out, in, w, h, radius);
        forEachPixelIndex(w, h, [&](std::int64_t i) { blended(out[i], i); });
        return;
    }
    // The box filter reads what it has not written yet: in place it softens
    // one channel at a time from a copy of that channel (each channel's means
    // are those of the whole image's filter), and the last channel's means
    // are blended as they come.
    ImageDataFloat channel(size, MASK_DATA);
    float* c = channel.data();
    float* pixels = channelsOf(out);
    for (int k = 0; k < 3; ++k) {
        // The copy keeps the filter's input intact while the means overwrite this channel in the
        // picture.
        forEachPixelIndex(w, h, [&](std::int64_t i) { c[i] = pixels[i * 3 + k]; });
        if (k < 2) {
            boxMeansEach(c, w, h, radius, __PRETTY_FUNCTION__,
                         [&](std::int64_t i, float mean) { pixels[i * 3 + k] = mean; });
        } else {
            boxMeansEach(c, w, h, radius, __PRETTY_FUNCTION__, [&](std::int64_t i, float mean) {
                // Red and green already hold their means from the earlier passes, so setting blue
                // completes the pixel for blending. Blending has to wait for this last pass
                // because it changes all three channels at once.
                out[i].b = mean;
                blended(out[i], i);
            });
        }
    }
}

// Callers must hold runMutex_, as this changes the cache entries and the counter. Calls with and
// without a thumbnail use separate entries, so alternating between them does not discard either
// map.
void GrainNewEffect::prepareGrain(_Size<int> size, _Size<int> sourceSize, const _Rect<int>& region,
                                  bool noSecondInput) {
    const std::string key = makeGrainKey(size, sourceSize, region);
    GrainMapCache& entry = noSecondInput ? cacheWithoutSecondInput_ : cacheWithSecondInput_;
    if (entry.grain && entry.key == key) return;
    auto map = std::make_shared<ImageDataFloat>(size, 0.0f, MASK_DATA);
    if (useOpenCL_)
        makeGrainWithHIFilter(map->data(), size, sourceSize, &region);
    else
        makeGrainMap(map->data(), size, sourceSize, region);
    // The entry changes only after the new map is filled, so an exception while filling leaves the
    // old key and map together.
    entry.key = key;
    entry.grain = std::move(map);
    ++mapsMade_;
}

bool GrainNewEffect::processImage(EffectCallContext& ctx) {
    if (!ctx.inImage || !ctx.outImage || ctx.outImage->size() != ctx.inImage->size()) return false;
    const float amount = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f);
    // A NaN amount counts as no grain, so it cannot spread into the pixels.
    if (amount == 0.0f || std::isnan(amount)) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    // The lower bound of 0.1 keeps the grain radius above zero even at the smallest Size.
    const float size = mapParameterValue(parameters(), kSize, 0.1f, 0.4f);
    const float roughness = mapParameterValue(parameters(), kRoughness, 0.0f, 2.0f);
    const _Size<int> imageSize = ctx.inImage->size();
    if (imageSize.width <= 0 || imageSize.height <= 0) return true;
    const float scale = previewScaleOf(ctx);
    // At scale 1, a mapped size of 0.4 on an image 4000 pixels wide gives a radius of 6.25 pixels.
    const float grainRadius = size * kGrainRadiusPerWidth * scale * static_cast<float>(imageSize.width);
    // Without a source or a region the input is the whole picture.
    const _Size<int> sourceSize = ctx.image ? ctx.image->size() : imageSize;
    const _Rect<int> region =
        ctx.rect.width > 0 && ctx.rect.height > 0 ? ctx.rect : _Rect<int>{0, 0, imageSize.width, imageSize.height};

    // Held until the method returns: the entry below is a reference into the cache, and another
    // call could replace its map during blending.
    std::lock_guard lock(runMutex_);
    const bool noSecondInput = !ctx.inThumbnail;
    prepareGrain(imageSize, sourceSize, region, noSecondInput);
    const GrainMapCache& entry = cacheEntry(noSecondInput);
    if (useOpenCL_) {
        // The filter reads its input while other tiles write: never in place.
        std::vector<PixelRGB<float>> copy;
        const PixelRGB<float>* in = ctx.inImage->data();
        if (in == ctx.outImage->data()) {
            copy.assign(in,
                        in + static_cast<std::size_t>(imageSize.width) * static_cast<std::size_t>(imageSize.height));
            in = copy.data();
        }
        // The casts treat each pixel as three packed floats, so the pixel type must keep that
        // layout. Unlike the path on the cores, the softening radius is passed without truncation.
        applyGrainWithHIFilter(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(ctx.outImage->data()),
                               entry.grain->data(), imageSize, amount, size, roughness, scale, grainRadius,
                               grainRadius * amount);
    } else {
        applyGrainOnCores(ctx.inImage->data(), ctx.outImage->data(), entry.grain->data(), imageSize, amount, roughness,
                          grainRadius);
    }
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::GrainNewEffect, vusk::effect_id::VUSKGrainNewEffect)
