#include "effects/denoise/DenoisePyramid.h"

#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/MemoryManager.h"
#include "core/WorkCounts.h"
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

// The guided filter truncates its radius; below one pixel it returns its
// input unchanged, so that pass is left out.
void guidedInPlace(_ImageData<PixelRGB<float>>& image, float radius) {
    if (!(radius >= 1.0f)) return;
    // The denoise before and the coarser levels leave blocks idle in the
    // pool, which would otherwise stay mapped beside the pass: all go but one
    // that holds a buffer of the image (the denoiser's planes, say, which the
    // next level's planes take again), and that one keeps only the pages
    // such a buffer writes. The pass itself takes rows of coefficients only.
    MemoryManager::instance()->releaseIdleBlocksExceptOneHolding(image.area() * sizeof(PixelRGB<float>));
    guidedFilter(image.data(), image.data(), image.width(), image.height(), radius, kGuidedSigma);
}

// out = (v - e) * f + e, sample by sample: a blend of two levels of one
// size, the result in either of them (or apart).
void blendLevels(const PixelRGB<float>* v, const PixelRGB<float>* e, PixelRGB<float>* out, int width, int height,
                 float f) {
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        out[i] = {(v[i].r - e[i].r) * f + e[i].r, (v[i].g - e[i].g) * f + e[i].g, (v[i].b - e[i].b) * f + e[i].b};
    });
}

// A blend at two levels whose rebuild of the input's size is denoised from
// rows: the finest detail is denoised where it was built and rebuilt at once
// with the denoised copy of the coarser level, which then goes; the rebuild
// of the pyramid as built is read from the input and the coarser level, and
// the blend of the two goes into the finest level's image.
std::shared_ptr<_ImageData<PixelRGB<float>>> denoiseTwoLevelBlend(
    const std::shared_ptr<const _ImageData<PixelRGB<float>>>& input, LaplacianPyramid& pyramid, float fraction,
    const LevelDenoiser& coarsest, const RowsLevelDenoiser& coarsestFromRows) {
    {
        LaplacianPyramid deeper = {pyramid[0], pyramid[1]->copy()};
        coarsest(*deeper[1]);
        coarsest(*deeper[0]);
        collapseLaplacianPyramid(deeper, 0);
    }
    const _ImageData<PixelRGB<float>>& low = *pyramid[1];
    const std::shared_ptr<_ImageData<PixelRGB<float>>> shallow = coarsestFromRows(
        [&](int y, PixelRGB<float>* out) { rebuiltPyramidRow(*input, low, y, out); }, input->width(), input->height());
    pyramid.pop_back();
    _ImageData<PixelRGB<float>>& level = *pyramid.front();
    blendLevels(level.data(), shallow->data(), level.data(), level.width(), level.height(), fraction);
    return pyramid.front();
}

}  // namespace

void smoothPyramidLevel(_ImageData<PixelRGB<float>>& level, float scale) {
    const float radius = scale * kLevelRadiusPerWidth * static_cast<float>(level.width());
    guidedInPlace(level, radius);
    guidedInPlace(level, radius * 0.5f);
}

void finalPyramidSmoothing(_ImageData<PixelRGB<float>>& image) {
    guidedInPlace(image, kFinalRadius);
    work_counts::bump(Work::FinalPyramidSmoothing);
}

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
    const std::shared_ptr<_ImageData<PixelRGB<float>>>& finest, CoarseLevels coarseLevels,
    const RowsLevelDenoiser& coarsestFromRows, FinestLevel finestLevel, const FinestDetailDenoiser& finestDetail) {
    if (laplacianPyramidEntries(input->width(), input->height(), depth.levels, kMinLevelSide) != depth.levels)
        return nullptr;
    const bool inInput = finestLevel == FinestLevel::inInput && finest == input;
    LaplacianPyramid pyramid = inInput ? buildLaplacianPyramidInPlace(finest, depth.levels, kMinLevelSide)
                                       : buildLaplacianPyramid(input, depth.levels, kMinLevelSide, finest);
    const int n = static_cast<int>(pyramid.size());
    if (n == 2 && depth.blended && coarsestFromRows && !inInput)
        return denoiseTwoLevelBlend(input, pyramid, depth.fraction, coarsest, coarsestFromRows);
    const bool finestFirst = n == 2 && !depth.blended && finestDetail && !inInput;
    if (finestFirst) {
        // The pyramid's build leaves blocks idle that the denoise would
        // otherwise run beside.
        MemoryManager::instance()->releaseIdleBlocks();
        finestDetail(*pyramid.front(), *pyramid.back());
    }

    // Each denoise reads and writes its own level only, so they may run in
    // any order; those below the finest detail level go first (side by side
    // when asked), the finest detail level, the largest, follows alone.
    LaplacianPyramid deeper;
    std::vector<std::pair<const LevelDenoiser*, _ImageData<PixelRGB<float>>*>> coarse;
    if (depth.levels >= 2 && depth.blended) {
        deeper = {pyramid[n - 2]->copy(), pyramid[n - 1]->copy()};
        collapseLaplacianPyramid(pyramid, n - 2);
        coarse = {{&coarsest, deeper[1].get()}, {&coarsest, deeper[0].get()}, {&coarsest, pyramid.back().get()}};
    } else {
        coarse = {{&coarsest, pyramid.back().get()}};
    }
    for (std::size_t i = 1; i + 1 < pyramid.size(); ++i) coarse.emplace_back(&detail, pyramid[i].get());
    // A level of the input's size (a blend at two levels) runs alone, so
    // that no two full-size denoises hold their memory at once.
    const auto alone = [&](const _ImageData<PixelRGB<float>>& level) {
        return coarseLevels == CoarseLevels::inTurn || level.area() >= input->area();
    };
    tbb::task_group group;
    for (const auto& job : coarse)
        if (!alone(*job.second)) group.run([job] { (*job.first)(*job.second); });
    group.wait();
    for (const auto& job : coarse)
        if (alone(*job.second)) (*job.first)(*job.second);

    if (!deeper.empty()) {
        collapseLaplacianPyramid(deeper, 0);
        _ImageData<PixelRGB<float>>& shallow = *pyramid.back();
        blendLevels(deeper[0]->data(), shallow.data(), shallow.data(), shallow.width(), shallow.height(),
                    depth.fraction);
        deeper.clear();
    }

    if (pyramid.size() > 1 && !finestFirst) {
        _ImageData<PixelRGB<float>>& level = *pyramid.front();
        // The coarse levels leave their smaller buffers idle in the pool,
        // which the finest level's full-size ones would otherwise join.
        MemoryManager::instance()->releaseIdleBlocksExceptOneFor(level.area() * sizeof(PixelRGB<float>));
        detail(level);
    }
    // The finest detail is scaled as the collapse reads it.
    collapseLaplacianPyramid(pyramid, 0, finestGain);
    return pyramid.front();
}

}  // namespace vusk
