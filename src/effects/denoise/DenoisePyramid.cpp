#include "effects/denoise/DenoisePyramid.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/MemoryManager.h"
#include "effects/denoise/LaplacianPyramid.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr int kMinLevelSide = 32;
constexpr float kFractionEpsilon = 0.001f;
constexpr float kLevelRadiusPerWidth = 0.00099609375f;
constexpr float kGuidedSigma = 0.0144f;
constexpr float kFinalRadius = 5.0f;

std::atomic<std::uint64_t> gFinalSmoothingRuns{0};

// The guided filter truncates its radius; below one pixel it returns its
// input unchanged, so that pass is left out.
void guidedInPlace(_ImageData<PixelRGB<float>>& image, float radius) {
    if (!(radius >= 1.0f)) return;
    // The pass takes two buffers of the image's size; the denoise before
    // and the coarser levels leave others idle in the pool, which would
    // otherwise stay mapped beside them, and the one kept (the denoiser's
    // larger planes, say) keeps only the pages a buffer of the image writes.
    MemoryManager::instance()->releaseIdleBlocksExceptOneHolding(image.area() * sizeof(PixelRGB<float>));
    guidedFilter(image.data(), image.data(), image.width(), image.height(), radius, kGuidedSigma);
}

}  // namespace

void smoothPyramidLevel(_ImageData<PixelRGB<float>>& level, float scale) {
    const float radius = scale * kLevelRadiusPerWidth * static_cast<float>(level.width());
    guidedInPlace(level, radius);
    guidedInPlace(level, radius * 0.5f);
}

void finalPyramidSmoothing(_ImageData<PixelRGB<float>>& image) {
    guidedInPlace(image, kFinalRadius);
    gFinalSmoothingRuns.fetch_add(1);
}

std::uint64_t finalPyramidSmoothingRuns() { return gFinalSmoothingRuns.load(); }

LaplacianDepth laplacianDepth(float depth) {
    // Depths past any real pyramid end in the too-small copy like the rest;
    // the bound only keeps the level count a valid int.
    const float b = std::isfinite(depth) ? std::clamp(depth, 0.0f, 64.0f) : 0.0f;
    LaplacianDepth d;
    d.fraction = b - std::floor(b);
    d.blended = d.fraction > kFractionEpsilon;
    d.levels = static_cast<int>(d.blended ? b + 1.0f : b);
    return d;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> denoiseAcrossPyramid(
    const std::shared_ptr<const _ImageData<PixelRGB<float>>>& input, const LaplacianDepth& depth, float finestGain,
    const LevelDenoiser& coarsest, const LevelDenoiser& detail,
    const std::shared_ptr<_ImageData<PixelRGB<float>>>& finest) {
    LaplacianPyramid pyramid = buildLaplacianPyramid(input, depth.levels, kMinLevelSide, finest);
    const int n = static_cast<int>(pyramid.size());
    if (n != depth.levels) return nullptr;

    if (depth.levels >= 2 && depth.blended) {
        LaplacianPyramid deeper{pyramid[n - 2]->copy(), pyramid[n - 1]->copy()};
        coarsest(*deeper[1]);
        coarsest(*deeper[0]);
        collapseLaplacianPyramid(deeper, 0);
        collapseLaplacianPyramid(pyramid, n - 2);
        _ImageData<PixelRGB<float>>& shallow = *pyramid.back();
        coarsest(shallow);
        const float f = depth.fraction;
        const PixelRGB<float>* v = deeper[0]->data();
        PixelRGB<float>* e = shallow.data();
        forEachPixelIndex(shallow.width(), shallow.height(), [&](std::int64_t i) {
            e[i] = {(v[i].r - e[i].r) * f + e[i].r, (v[i].g - e[i].g) * f + e[i].g, (v[i].b - e[i].b) * f + e[i].b};
        });
    } else {
        coarsest(*pyramid.back());
    }

    for (std::size_t i = 0; i + 1 < pyramid.size(); ++i) {
        _ImageData<PixelRGB<float>>& level = *pyramid[i];
        // The coarse levels leave their smaller buffers idle in the pool,
        // which the finest level's full-size ones would otherwise join.
        if (i == 0) MemoryManager::instance()->releaseIdleBlocksExceptOneFor(level.area() * sizeof(PixelRGB<float>));
        detail(level);
        if (i == 0 && depth.levels > 1) {
            PixelRGB<float>* px = level.data();
            forEachPixelIndex(level.width(), level.height(), [&](std::int64_t k) {
                px[k] = {(px[k].r - 0.5f) * finestGain + 0.5f, (px[k].g - 0.5f) * finestGain + 0.5f,
                         (px[k].b - 0.5f) * finestGain + 0.5f};
            });
        }
    }
    collapseLaplacianPyramid(pyramid, 0);
    return pyramid.front();
}

}  // namespace vusk
