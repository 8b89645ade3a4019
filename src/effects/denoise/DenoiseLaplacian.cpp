#include "effects/denoise/DenoiseLaplacian.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/MemoryManager.h"
#include "effects/denoise/DenoiseColor.h"
#include "effects/denoise/LaplacianPyramid.h"
#include "filters/GuidedFilter.h"
#include "filters/HIFilterDenoise.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr float kLevelRadiusPerWidth = 0.00099609375f;
constexpr float kGuidedSigma = 0.0144f;

// Not a number reaches the denoiser's guide as 0.
inline float clampedLuma(const PixelRGB<float>& p) { return clampUnit(luma(p)); }

// The colour denoise of a w x h level whose row y rowOf(y, scratch) gives
// (scratch: room for a row, when the level is not held): its planes are
// denoised, then output() gives the image the level's blend toward them goes
// into, asked for once the planes are done; a new image when NewOutput.
template <bool NewOutput, typename RowOf, typename Output>
void denoiseLevelPlanes(int w, int h, RowOf rowOf, float denoise, float t, Output output,
                        const std::shared_ptr<ImageProcessingStatus>& status) {
    const std::uint64_t n = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    // The planes are most of the pass's memory: the blocks the level before
    // left idle must not stay beside them. Before a new image the guide goes
    // back to the system, so it has a block of its own then.
    PoolBlock planes((NewOutput ? 3 : 4) * n * sizeof(float), PoolBlock::AloneInPool{});
    std::optional<PoolBlock> guide;
    if (NewOutput) guide.emplace(n * sizeof(float));
    float* const block = planes.as<float>();
    float* y = NewOutput ? guide->as<float>() : block;
    float* rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = block + (NewOutput ? c : c + 1) * n;
    forEachRow(h, [&](int row) {
        std::vector<PixelRGB<float>> scratch;
        const PixelRGB<float>* px = rowOf(row, scratch);
        const std::int64_t first = static_cast<std::int64_t>(row) * w;
        for (int x = 0; x < w; ++x) {
            const std::int64_t i = first + x;
            y[i] = clampedLuma(px[x]);
            rgb[0][i] = px[x].r;
            rgb[1][i] = px[x].g;
            rgb[2][i] = px[x].b;
        }
    });
    denoiseWithHIFilter(rgb, y, rgb, 3, w, h, denoise, status, true);
    if (NewOutput) {
        guide.reset();
        MemoryManager::instance()->releaseIdleBlocks();
    }
    _ImageData<PixelRGB<float>>& out = output();
    forEachRow(h, [&](int row) {
        std::vector<PixelRGB<float>> scratch;
        const PixelRGB<float>* px = rowOf(row, scratch);
        PixelRGB<float>* o = out.row(row);
        const std::int64_t first = static_cast<std::int64_t>(row) * w;
        for (int x = 0; x < w; ++x) {
            const std::int64_t i = first + x;
            const PixelRGB<float> p = px[x];
            o[x].r = (rgb[0][i] - p.r) * t + p.r;
            o[x].g = (rgb[1][i] - p.g) * t + p.g;
            o[x].b = (rgb[2][i] - p.b) * t + p.b;
        }
    });
}

// The colour denoise of the finest detail level of a two-level pyramid of
// source, worked in the level's own channels: the samples the blend reads
// of the level as built are made again from the source and the coarse level
// as built, so beside the level only the guide is held.
void denoiseFinestDetailRGB(_ImageData<PixelRGB<float>>& level, const _ImageData<PixelRGB<float>>& coarse,
                            const _ImageData<PixelRGB<float>>& source, float denoise, float scale, float t,
                            const std::shared_ptr<ImageProcessingStatus>& status) {
    const int w = level.width(), h = level.height();
    {
        PoolBlock guideBlock(level.area() * sizeof(float));
        float* y = guideBlock.as<float>();
        forEachRow(h, [&](int row) {
            const PixelRGB<float>* px = level.row(row);
            float* to = y + static_cast<std::int64_t>(row) * w;
            for (int x = 0; x < w; ++x) to[x] = clampedLuma(px[x]);
        });
        float* channels[3] = {&level.data()->r, &level.data()->r + 1, &level.data()->r + 2};
        denoiseStridedWithHIFilter(channels, 3, y, channels, 3, w, h, denoise, status, true, false);
    }
    forEachRow(h, [&](int row) {
        std::vector<PixelRGB<float>> built(static_cast<std::size_t>(w));
        builtDetailRow(source, coarse, row, built.data());
        PixelRGB<float>* o = level.row(row);
        for (int x = 0; x < w; ++x) {
            const PixelRGB<float> p = built[static_cast<std::size_t>(x)];
            o[x].r = (o[x].r - p.r) * t + p.r;
            o[x].g = (o[x].g - p.g) * t + p.g;
            o[x].b = (o[x].b - p.b) * t + p.b;
        }
    });
    throwIfCanceled(status.get());
    smoothPyramidLevel(level, scale);
}

}  // namespace

void denoiseLevelRGB(_ImageData<PixelRGB<float>>& image, float denoise, float scale, float t,
                     const std::shared_ptr<ImageProcessingStatus>& status) {
    denoiseLevelPlanes<false>(
        image.width(), image.height(),
        [&image](int y, std::vector<PixelRGB<float>>&) -> const PixelRGB<float>* { return image.row(y); }, denoise, t,
        [&image]() -> _ImageData<PixelRGB<float>>& { return image; }, status);
    throwIfCanceled(status.get());
    smoothPyramidLevel(image, scale);
}

std::shared_ptr<_ImageData<PixelRGB<float>>> denoiseLevelRGBFromRows(
    const LevelRows& rows, int width, int height, float denoise, float scale, float t,
    const std::shared_ptr<ImageProcessingStatus>& status) {
    std::shared_ptr<_ImageData<PixelRGB<float>>> image;
    denoiseLevelPlanes<true>(
        width, height,
        [&rows, width](int y, std::vector<PixelRGB<float>>& scratch) -> const PixelRGB<float>* {
            scratch.resize(static_cast<std::size_t>(width));
            rows(y, scratch.data());
            return scratch.data();
        },
        denoise, t,
        [&]() -> _ImageData<PixelRGB<float>>& {
            image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(width, height), TOLVA_RGB);
            return *image;
        },
        status);
    throwIfCanceled(status.get());
    smoothPyramidLevel(*image, scale);
    return image;
}

void denoiseLevelLuminance(_ImageData<PixelRGB<float>>& image, float denoise, float scale, float t,
                           const std::shared_ptr<ImageProcessingStatus>& status) {
    const int w = image.width(), h = image.height();
    PoolBlock block(image.area() * sizeof(float));
    float* plane = block.as<float>();
    PixelRGB<float>* px = image.data();
    forEachPixelIndex(w, h, [&](std::int64_t i) { plane[i] = clampedLuma(px[i]); });
    float* planes[1] = {plane};
    denoiseWithHIFilter(planes, plane, planes, 1, w, h, denoise, status, true);
    throwIfCanceled(status.get());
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

void denoiseLaplacian(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source,
                      std::shared_ptr<_ImageData<PixelRGB<float>>>& target, float luminosity, float color,
                      float denoise, float boost, float scale, const std::shared_ptr<ImageProcessingStatus>& status) {
    if (source->area() == 0) return;

    const float weight = scale > 0.0f ? std::min(scale, 1.0f) : 0.0f;
    const LevelDenoiser colour = [&](_ImageData<PixelRGB<float>>& level) {
        denoiseLevelRGB(level, denoise, scale, 1.0f, status);
    };
    const LevelDenoiser lumaOnly = [&](_ImageData<PixelRGB<float>>& level) {
        denoiseLevelLuminance(level, denoise, scale, 1.0f, status);
    };
    // The coarsest image is always denoised on all channels, the detail
    // levels on luma alone while there is no colour strength.
    // Built in the target where it may be: the mix below reads each result
    // pixel before it writes the target pixel at the same place.
    const RowsLevelDenoiser colourFromRows = [&](const LevelRows& rows, int width, int height) {
        return denoiseLevelRGBFromRows(rows, width, height, denoise, scale, 1.0f, status);
    };
    // The finest detail of two levels is denoised in its own channels.
    const FinestDetailDenoiser colourFinest = [&](_ImageData<PixelRGB<float>>& level,
                                                  const _ImageData<PixelRGB<float>>& coarse) {
        denoiseFinestDetailRGB(level, coarse, *source, denoise, scale, 1.0f, status);
    };
    const auto denoised = denoiseAcrossPyramid(
        source, laplacianDepth(boost), luminosity * 0.5f + 1.0f, colour, color > 0.0f ? colour : lumaOnly, target,
        CoarseLevels::inTurn, colourFromRows, FinestLevel::apart, color > 0.0f ? colourFinest : FinestDetailDenoiser{});
    if (!denoised) {
        if (source != target) source->copyTo(target);
        return;
    }
    _ImageData<PixelRGB<float>>& result = *denoised;
    throwIfCanceled(status.get());
    if (luminosity > 0.5f) finalPyramidSmoothing(result);

    const PixelRGB<float>* in = source->data();
    const PixelRGB<float>* q = result.data();
    PixelRGB<float>* out = target->data();
    forEachPixelIndex(source->width(), source->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = in[i];
        const LumaChroma a = toLumaChroma(p), b = toLumaChroma(q[i]);
        const PixelRGB<float> o =
            fromLumaChroma((b.y - a.y) * luminosity + a.y, (b.cb - a.cb) * color + a.cb, (b.cr - a.cr) * color + a.cr);
        out[i] = {(o.r - p.r) * weight + p.r, (o.g - p.g) * weight + p.g, (o.b - p.b) * weight + p.b};
    });
}

}  // namespace vusk
