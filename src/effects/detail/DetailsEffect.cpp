#include "effects/detail/DetailsEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "filters/EdgeMask.h"
#include "filters/FilterBuffers.h"
#include "filters/LocalModeGrid.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kSmall[] = "Overall_Small_Detail";
constexpr char kMedium[] = "Overall_Medium_Detail";
constexpr char kLarge[] = "Overall_Large_Detail";
constexpr char kProtection[] = "HighlightsProtection";
constexpr char kMasking[] = "Masking";
// Band sizes follow the whole picture: one unit per 1524 pixels of its width.
constexpr float kUnitPerPixel = 0.000656168f;
constexpr float kRangeSigma = 0.1f;
constexpr float kEdgeMaskAmount = 0.245f;
// A band weight of 0.25 is neutral: the pass multiplies every weight by 4.
constexpr float kNeutral = 0.25f;
// Keeps the luma ratios finite on black pixels; the float nearest 1/65535.
constexpr float kLumaFloor = 1.5259022e-5f;
// Rows of a band of the pass that works the levels out as it goes: enough
// bands for every core, few rows of the edge mask's margin read twice.
constexpr int kPassBandRows = 32;

struct GridFree {
    void operator()(LocalModeGrid* grid) const { destroyLocalModeGrid(grid); }
};
using GridPtr = std::unique_ptr<LocalModeGrid, GridFree>;

// The local-mode grid of a width x height plane for sigmaS, loaded and
// prepared; null when it cannot be had, and the smoothing then keeps the
// plane as it is.
GridPtr preparedGrid(const float* plane, int width, int height, float sigmaS) {
    GridPtr grid(createLocalModeGrid(width, height, sigmaS, kRangeSigma));
    if (grid) {
        loadLocalModeGrid(grid.get(), plane);
        prepareLocalModeGrid(grid.get());
    }
    return grid;
}

// Row y of the level that grid smooths from the level below (src, that
// row), into dst (may be src).
void smoothRow(const LocalModeGrid* grid, int y, const float* below, float* dst, int width) {
    if (grid)
        applyLocalModeGridRow(grid, y, below, dst, -1.0f);
    else if (dst != below)
        std::memcpy(dst, below, static_cast<std::size_t>(width) * sizeof(float));
}

void smoothPlane(const LocalModeGrid* grid, const float* below, float* dst, int width, int height) {
    forEachRow(height, [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        smoothRow(grid, y, below + row, dst + row, width);
    });
}

void lumaRow(const PixelRGB<float>* pixels, float* dst, int width) {
    for (int x = 0; x < width; ++x) dst[x] = luma(pixels[x]);
}

}  // namespace

// The grids of the first and third smoothings, by which a row of L1 follows
// from the same row of L0, and one of L3 from L2; and L2 in full, when held
// for a pass that keeps nothing (the second grid only serves to make it).
struct DetailsSmoothing {
    GridPtr first, third;
    PoolPlane second;
};

namespace {

// The luma of developed into levels[0] and its first two smoothings into
// levels[1] and levels[2], which may all be one plane (each level then
// replaces the one below it); status is asked before each smoothing.
DetailsSmoothing smoothDetails(const _ImageData<PixelRGB<float>>& developed, float W, float* const levels[3],
                               const ImageProcessingStatus* status) {
    const int w = developed.width(), h = developed.height();
    // The edge-aware levels: a coarse grid whatever the image size, so the
    // bands keep their share of the picture.
    const float sigmaS[3] = {0.21f * W, 0.425f * W, 1.25f * W};
    const PixelRGB<float>* D = developed.data();
    forEachRow(h, [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        lumaRow(D + row, levels[0] + row, w);
    });
    DetailsSmoothing smoothing;
    throwIfCanceled(status);
    smoothing.first = preparedGrid(levels[0], w, h, sigmaS[0]);
    smoothPlane(smoothing.first.get(), levels[0], levels[1], w, h);
    throwIfCanceled(status);
    smoothPlane(preparedGrid(levels[1], w, h, sigmaS[1]).get(), levels[1], levels[2], w, h);
    throwIfCanceled(status);
    smoothing.third = preparedGrid(levels[2], w, h, sigmaS[2]);
    return smoothing;
}

// L2 in full and the grids a pass that keeps nothing works from.
std::shared_ptr<const DetailsSmoothing> smoothingForBands(const _ImageData<PixelRGB<float>>& developed, float W,
                                                          const ImageProcessingStatus* status) {
    PoolPlane plane(reinterpret_cast<float*>(MemoryManager::instance()->allocate(developed.area() * sizeof(float))));
    float* const levels[3] = {plane.get(), plane.get(), plane.get()};
    auto smoothing = std::make_shared<DetailsSmoothing>(smoothDetails(developed, W, levels, status));
    smoothing->second = std::move(plane);
    return smoothing;
}

// The sliders' weights of the bands, as the pass uses them.
struct DetailsWeights {
    float s, m, l;     // the small, medium and large bands
    float sP, mP, lP;  // the same pulled back by the highlights protection
    float k;           // the mapped masking
};

// One row of the pass: out from the row of the input (source, read clamped,
// what lay above 1 added back, what lay below 0 dropped), the developed
// luma's levels and its edge mask. out may be source.
void detailsRow(const DetailsWeights& c, const float* L0, const float* L1, const float* L2, const float* L3,
                const float* E, const PixelRGB<float>* source, PixelRGB<float>* out, int width) {
    auto above = [](float v) { return v > 1.0f ? v - 1.0f : 0.0f; };
    for (int i = 0; i < width; ++i) {
        // 0 where the coarsest level is at most 1/3, 1 from 2/3 up.
        const float t = clampUnit((L3[i] - 0.5f) * 3.0f + 0.5f);
        const float cS = 4.0f * c.s + (4.0f * c.sP - 4.0f * c.s) * t;
        const float cM = 4.0f * c.m + (4.0f * c.mP - 4.0f * c.m) * t;
        const float cL = 4.0f * c.l + (4.0f * c.lP - 4.0f * c.l) * t;
        const float Y = L3[i] + cL * (L2[i] - L3[i]) + cM * (L1[i] - L2[i]) + cS * (L0[i] - L1[i]);
        const float ratio = (std::max(Y, 0.0f) + kLumaFloor) / (std::max(L0[i], 0.0f) + kLumaFloor);
        const float g = 1.0f + (ratio - 1.0f) * detailsMaskWeight(E[i], c.k);
        const PixelRGB<float> v = source[i];
        const PixelRGB<float> I(clampUnit(v.r), clampUnit(v.g), clampUnit(v.b));
        const PixelRGB<float> e(above(v.r), above(v.g), above(v.b));
        // L0 is the developed image's luma.
        const float q = (clampUnit(L0[i]) + kLumaFloor) / (clampUnit(luma(I)) + kLumaFloor);
        out[i] = {clampUnit(I.r + (I.r * g - I.r) * q) + e.r, clampUnit(I.g + (I.g * g - I.g) * q) + e.g,
                  clampUnit(I.b + (I.b * g - I.b) * q) + e.b};
    }
}

// The pass from full-size levels and edge mask.
void passOnPlanes(const DetailsPlanes& planes, const DetailsWeights& c, const PixelRGB<float>* source,
                  PixelRGB<float>* out, int w, int h, const ImageProcessingStatus* status) {
    forEachRowUnlessStopped(h, status, [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        detailsRow(c, planes.levels[0]->data() + row, planes.levels[1]->data() + row, planes.levels[2]->data() + row,
                   planes.levels[3]->data() + row, planes.edgeMask->data() + row, source + row, out + row, w);
    });
}

// The pass in bands of rows, each working out its rows of the levels and of
// the edge mask from L2 and the grids; status is asked before every band.
void passInBands(const DetailsSmoothing& smoothing, const DetailsWeights& c, const PixelRGB<float>* D,
                 const PixelRGB<float>* source, PixelRGB<float>* out, int w, int h,
                 const ImageProcessingStatus* status) {
    const std::size_t width = static_cast<std::size_t>(w), height = static_cast<std::size_t>(h);
    const std::size_t margin = kEdgeMaskMarginRows;
    const int bands = (h + kPassBandRows - 1) / kPassBandRows;
    // The edge mask of a band reads the luma of rows beyond it. Where the
    // developed image is the output, those rows are a neighbour's, which it
    // may have written already: the luma about every boundary between bands
    // is set aside first (2 * margin rows each, from margin rows above it).
    std::optional<PoolBlock> aside;
    const auto asideRow = [&](int boundary, std::size_t y) {
        const std::size_t top = static_cast<std::size_t>(boundary) * kPassBandRows - margin;
        return aside->as<float>() + ((static_cast<std::size_t>(boundary) - 1) * 2 * margin + y - top) * width;
    };
    if (D == out && bands > 1) {
        aside.emplace(static_cast<std::size_t>(bands - 1) * 2 * margin * width * sizeof(float));
        tbb::parallel_for(1, bands, [&](int boundary) {
            const std::size_t at = static_cast<std::size_t>(boundary) * kPassBandRows;
            for (std::size_t y = at - margin; y < std::min(height, at + margin); ++y)
                lumaRow(D + y * width, asideRow(boundary, y), w);
        });
    }
    // The luma of a band's rows with the margin, its edge mask, a row each of
    // L1 and L3, and the mask's scratch: the same room for every band, held by
    // each thread for the whole pass (an export's freed blocks go back to the
    // C library, whose heaps would keep what many bands' blocks left).
    const std::size_t lumaRows = kPassBandRows + 2 * margin;
    const std::size_t scratchFloats =
        (lumaRows + kPassBandRows + 2) * width + edgeMaskRowsScratch(width, 0, kPassBandRows);
    tbb::enumerable_thread_specific<std::vector<float>> scratchOfThread;
    tbb::parallel_for(
        tbb::blocked_range<int>(0, bands, 1),
        [&](const tbb::blocked_range<int>& range) {
            std::vector<float>& scratch = scratchOfThread.local();
            scratch.resize(scratchFloats);
            // The band's thread runs no other band while a filter's loop waits.
            tbb::this_task_arena::isolate([&] {
                for (int band = range.begin(); band < range.end(); ++band) {
                    throwIfCanceled(status);
                    const std::size_t first = static_cast<std::size_t>(band) * kPassBandRows;
                    const std::size_t end = std::min(height, first + kPassBandRows);
                    const std::size_t held = first > margin ? first - margin : 0;
                    const std::size_t heldEnd = std::min(height, end + margin);
                    float* L0 = scratch.data();
                    float* E = L0 + lumaRows * width;
                    float* L1 = E + kPassBandRows * width;
                    float* L3 = L1 + width;
                    float* maskScratch = L3 + width;
                    for (std::size_t y = held; y < heldEnd; ++y) {
                        float* row = L0 + (y - held) * width;
                        if (aside && (y < first || y >= end))
                            std::memcpy(row, asideRow(band + (y < first ? 0 : 1), y), width * sizeof(float));
                        else
                            lumaRow(D + y * width, row, w);
                    }
                    buildEdgeMaskRows(L0, E, maskScratch, width, height, first, end, kEdgeMaskAmount);
                    for (std::size_t y = first; y < end; ++y) {
                        const float* l0 = L0 + (y - held) * width;
                        const float* l2 = smoothing.second.get() + y * width;
                        smoothRow(smoothing.first.get(), static_cast<int>(y), l0, L1, w);
                        smoothRow(smoothing.third.get(), static_cast<int>(y), l2, L3, w);
                        detailsRow(c, l0, L1, l2, L3, E + (y - first) * width, source + y * width, out + y * width, w);
                    }
                }
            });
        },
        tbb::simple_partitioner());
}

}  // namespace

float detailsMaskWeight(float e, float k) { return k >= 0.0f ? e * (1.0f - k) : e + (e - 1.0f) * k; }

DetailsPlanes computeDetailsPlanes(const _ImageData<PixelRGB<float>>& developed, float W,
                                   const ImageProcessingStatus* status) {
    const int w = developed.width(), h = developed.height();
    DetailsPlanes planes;
    for (auto& level : planes.levels) level = std::make_shared<_ImageData<float>>(developed.size(), MASK_DATA);
    float* const levels[3] = {planes.levels[0]->data(), planes.levels[1]->data(), planes.levels[2]->data()};
    const DetailsSmoothing smoothing = smoothDetails(developed, W, levels, status);
    smoothPlane(smoothing.third.get(), levels[2], planes.levels[3]->data(), w, h);
    throwIfCanceled(status);
    planes.edgeMask = std::make_shared<_ImageData<float>>(developed.size(), MASK_DATA);
    buildEdgeMask(planes.levels[0]->data(), planes.edgeMask->data(), static_cast<std::size_t>(w),
                  static_cast<std::size_t>(h), kEdgeMaskAmount);
    return planes;
}

DetailsEffect::DetailsEffect() : CachedDetailEffect(effect_id::VUSKDetailsEffect) { setParametersDefault(); }

std::vector<Parameter> DetailsEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kSmall, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kMedium, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kLarge, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kProtection, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kMasking, 0.0f, 100.0f, 50.0f, false, identity)};
}

std::uint64_t DetailsEffect::firstPoolBlockBytes(_Size<int> size) const {
    if (size.width <= 0 || size.height <= 0) return 0;
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) * sizeof(float);
}

bool DetailsEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    DetailsWeights c{};
    c.s = mapParameterValue(parameters(), kSmall, 0.0f, 1.0f, kNeutral);
    c.m = mapParameterValue(parameters(), kMedium, 0.0f, 1.0f, kNeutral);
    c.l = mapParameterValue(parameters(), kLarge, 0.0f, 1.0f, kNeutral);
    const float p = mapParameterValue(parameters(), kProtection, 0.0f, 1.0f, 0.5f);
    c.k = mapParameterValue(parameters(), kMasking, -1.0f, 0.6f, -0.9f);
    c.sP = c.s + (kNeutral - c.s) * p;
    c.mP = c.m + (kNeutral - c.m) * p;
    c.lP = c.l + (kNeutral - c.l) * p;

    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const float W = static_cast<float>(w) * regionScale(ctx) * kUnitPerPixel;
    const ConstImageRGBf developed = developedOrInput(ctx, _ctx.get());
    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    // A preview keeps the full-size levels; a run that keeps nothing holds
    // only what its bands work them out from.
    const bool keeps = keepsResults(_ctx.get());
    const DetailsPlanes planes = resultFor(regionKeyOf(ctx), [developed, W, status, keeps] {
        if (keeps) return computeDetailsPlanes(*developed, W, status.get());
        DetailsPlanes held;
        held.smoothing = smoothingForBands(*developed, W, status.get());
        return held;
    });
    ctx.throwIfStopRequested();

    // Every pixel of the output is written after its own pixels of the input
    // and the developed image are read, so all three may be one buffer.
    const PixelRGB<float>* source = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    if (planes.smoothing)
        passInBands(*planes.smoothing, c, developed->data(), source, out, w, h, status.get());
    else
        passOnPlanes(planes, c, source, out, w, h, status.get());
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DetailsEffect, vusk::effect_id::VUSKDetailsEffect)
