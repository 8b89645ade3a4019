#include "effects/denoise/DenoiseLaplacian.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "core/MemoryManager.h"
#include "effects/denoise/DenoiseColor.h"
#include "effects/denoise/LaplacianPyramid.h"
#include "filters/GuidedFilter.h"
#include "filters/HIFilterDenoise.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr int kMinLevelSide = 32;
constexpr float kLevelRadiusPerWidth = 0.00099609375f;
constexpr float kGuidedSigma = 0.0144f;
constexpr float kFinalRadius = 5.0f;
constexpr float kFractionEpsilon = 0.001f;

std::atomic<std::uint64_t> gFinalSmoothingRuns{0};

// The guided filter truncates its radius; below one pixel it returns its
// input unchanged, so that pass is left out.
void guidedInPlace(_ImageData<PixelRGB<float>>& image, float radius) {
    if (!(radius >= 1.0f)) return;
    guidedFilter(image.data(), image.data(), image.width(), image.height(), radius, kGuidedSigma);
}

inline float clampedLuma(const PixelRGB<float>& p) {
    const float y = luma(p);
    return std::isnan(y) ? 0.0f : std::clamp(y, 0.0f, 1.0f);
}

}  // namespace

void denoiseLevelRGB(_ImageData<PixelRGB<float>>& image, float denoise, float scale, float t) {
    const int w = image.width(), h = image.height();
    const std::uint64_t n = image.area();
    PoolBlock planes(4 * n * sizeof(float));
    float* y = planes.as<float>();
    float* rgb[3] = {y + n, y + 2 * n, y + 3 * n};
    PixelRGB<float>* px = image.data();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        y[i] = clampedLuma(px[i]);
        rgb[0][i] = px[i].r;
        rgb[1][i] = px[i].g;
        rgb[2][i] = px[i].b;
    });
    denoiseWithHIFilter(rgb, y, rgb, 3, w, h, denoise, nullptr, true);
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        px[i].r = (rgb[0][i] - px[i].r) * t + px[i].r;
        px[i].g = (rgb[1][i] - px[i].g) * t + px[i].g;
        px[i].b = (rgb[2][i] - px[i].b) * t + px[i].b;
    });
    const float radius = scale * kLevelRadiusPerWidth * static_cast<float>(w);
    guidedInPlace(image, radius);
    guidedInPlace(image, radius * 0.5f);
}

void denoiseLevelLuminance(_ImageData<PixelRGB<float>>& image, float denoise, float scale, float t) {
    const int w = image.width(), h = image.height();
    PoolBlock block(image.area() * sizeof(float));
    float* plane = block.as<float>();
    PixelRGB<float>* px = image.data();
    forEachPixelIndex(w, h, [&](std::int64_t i) { plane[i] = clampedLuma(px[i]); });
    float* planes[1] = {plane};
    denoiseWithHIFilter(planes, plane, planes, 1, w, h, denoise, nullptr, true);
    const float radius = scale * kLevelRadiusPerWidth * static_cast<float>(w);
    if (radius >= 1.0f) guidedFilter(plane, plane, w, h, radius, kGuidedSigma);
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const LumaChroma c = toLumaChroma(px[i]);
        const PixelRGB<float> v = fromLumaChroma(plane[i], c.cb, c.cr);
        px[i].r = (v.r - px[i].r) * t + px[i].r;
        px[i].g = (v.g - px[i].g) * t + px[i].g;
        px[i].b = (v.b - px[i].b) * t + px[i].b;
    });
}

LaplacianDepth laplacianDepth(float boost) {
    // Depths past any real pyramid end in the too-small copy like the rest;
    // the bound only keeps the level count a valid int.
    const float depth = std::isfinite(boost) ? std::clamp(boost, 0.0f, 64.0f) : 0.0f;
    LaplacianDepth d;
    d.fraction = depth - std::floor(depth);
    d.blended = d.fraction > kFractionEpsilon;
    d.levels = static_cast<int>(d.blended ? depth + 1.0f : depth);
    return d;
}

std::uint64_t laplacianFinalSmoothingRuns() { return gFinalSmoothingRuns.load(); }

void denoiseLaplacian(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source,
                      std::shared_ptr<_ImageData<PixelRGB<float>>>& target, float luminosity, float color,
                      float denoise, float boost, float scale) {
    static std::mutex denoiseMutex;
    std::lock_guard lock(denoiseMutex);
    if (source->area() == 0) return;

    const float weight = scale > 0.0f ? std::min(scale, 1.0f) : 0.0f;
    const LaplacianDepth depth = laplacianDepth(boost);
    const int levels = depth.levels;
    const float fraction = depth.fraction;
    const float gain = luminosity * 0.5f + 1.0f;

    LaplacianPyramid pyramid = buildLaplacianPyramid(source, levels, kMinLevelSide);
    const int n = static_cast<int>(pyramid.size());
    if (n != levels) {
        if (source != target) source->copyTo(target);
        return;
    }
    const bool colourMode = color > 0.0f;

    // The coarsest low-pass image is always denoised on all channels; a
    // fractional depth moves the one-level-shallower result that part of the
    // way toward the rebuild from one level deeper.
    if (levels >= 2 && depth.blended) {
        LaplacianPyramid deeper{pyramid[n - 2]->copy(), pyramid[n - 1]->copy()};
        denoiseLevelRGB(*deeper[1], denoise, scale, 1.0f);
        denoiseLevelRGB(*deeper[0], denoise, scale, 1.0f);
        collapseLaplacianPyramid(deeper, 0);
        collapseLaplacianPyramid(pyramid, n - 2);
        _ImageData<PixelRGB<float>>& shallow = *pyramid.back();
        denoiseLevelRGB(shallow, denoise, scale, 1.0f);
        const PixelRGB<float>* v = deeper[0]->data();
        PixelRGB<float>* e = shallow.data();
        forEachPixelIndex(shallow.width(), shallow.height(), [&](std::int64_t i) {
            e[i].r = (v[i].r - e[i].r) * fraction + e[i].r;
            e[i].g = (v[i].g - e[i].g) * fraction + e[i].g;
            e[i].b = (v[i].b - e[i].b) * fraction + e[i].b;
        });
    } else {
        denoiseLevelRGB(*pyramid.back(), denoise, scale, 1.0f);
    }

    for (std::size_t i = 0; i + 1 < pyramid.size(); ++i) {
        _ImageData<PixelRGB<float>>& level = *pyramid[i];
        if (colourMode)
            denoiseLevelRGB(level, denoise, scale, 1.0f);
        else
            denoiseLevelLuminance(level, denoise, scale, 1.0f);
        if (i == 0 && levels > 1) {
            PixelRGB<float>* px = level.data();
            forEachPixelIndex(level.width(), level.height(), [&](std::int64_t k) {
                px[k] = {(px[k].r - 0.5f) * gain + 0.5f, (px[k].g - 0.5f) * gain + 0.5f,
                         (px[k].b - 0.5f) * gain + 0.5f};
            });
        }
    }
    collapseLaplacianPyramid(pyramid, 0);
    _ImageData<PixelRGB<float>>& result = *pyramid.front();
    if (luminosity > 0.5f) {
        guidedInPlace(result, kFinalRadius);
        gFinalSmoothingRuns.fetch_add(1);
    }

    const PixelRGB<float>* in = source->data();
    const PixelRGB<float>* q = result.data();
    PixelRGB<float>* out = target->data();
    forEachPixelIndex(source->width(), source->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = in[i];
        const LumaChroma a = toLumaChroma(p), b = toLumaChroma(q[i]);
        const PixelRGB<float> o = fromLumaChroma((b.y - a.y) * luminosity + a.y, (b.cb - a.cb) * color + a.cb,
                                                 (b.cr - a.cr) * color + a.cr);
        out[i] = {(o.r - p.r) * weight + p.r, (o.g - p.g) * weight + p.g, (o.b - p.b) * weight + p.b};
    });
}

}  // namespace vusk
