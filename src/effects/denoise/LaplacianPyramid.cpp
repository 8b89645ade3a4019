/*
 * Builds a Laplacian pyramid of RGB float images and collapses it again. Building halves the image
 * step by step and replaces each finer level with its difference from the expanded coarser one, so
 * the last entry alone stays a low-pass image. Collapsing runs from that entry back up, dropping
 * each coarser level once it is used. The row functions at the end make single rows of the same
 * results from the input and the coarser level, so that no full image need be held.
 */
#include "effects/denoise/LaplacianPyramid.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "core/MemoryManager.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Weights 1, 3, 3, 1 over 8 sum to one, so flat areas keep their value; samples 0, 0, 1, 1 give
// 0.5.
inline PixelRGB<float> fourTap(const PixelRGB<float>& before, const PixelRGB<float>& a, const PixelRGB<float>& b,
                               const PixelRGB<float>& after) {
    return {(after.r + (a.r + b.r) * 3.0f + before.r) * 0.125f, (after.g + (a.g + b.g) * 3.0f + before.g) * 0.125f,
            (after.b + (a.b + b.b) * 3.0f + before.b) * 0.125f};
}

// Every sample of level (w x h) written from the same sample of source (an
// image of the level's size, the level itself too) and the expansion of the
// coarser level, rows in parallel; the coarser level is only read.
template <typename F>
void combineWithExpansion(const PixelRGB<float>* source, _ImageData<PixelRGB<float>>& level,
                          const _ImageData<PixelRGB<float>>& coarser, F f) {
    const int w = level.width(), cw = coarser.width(), ch = coarser.height();
    const PixelRGB<float>* c = coarser.data();
    forEachRow(level.height(), [&](int y) {
        const PixelRGB<float>* in = source + static_cast<std::ptrdiff_t>(y) * w;
        PixelRGB<float>* row = level.row(y);
        // Each sample of source is read just before the same position is written and is not needed
        // again, which is what lets source be the level itself.
        for (int x = 0; x < w; ++x) row[x] = f(in[x], expandPyramidLevel(c, cw, ch, x, y));
    });
}

// A detail sample from the fine sample v and the expanded coarse one e, and
// the fine sample back from detail d.
inline PixelRGB<float> detailOf(const PixelRGB<float>& v, const PixelRGB<float>& e) {
    // Halving the difference and centring it on 0.5 stores "no detail" as 0.5: v = 0.8 over e =
    // 0.6 gives 0.6. Nothing is clamped, so large differences survive the way back.
    return PixelRGB<float>((v.r - e.r) * 0.5f + 0.5f, (v.g - e.g) * 0.5f + 0.5f, (v.b - e.b) * 0.5f + 0.5f);
}
// Inverse of detailOf up to float rounding, given the same e: 0.6 over 0.6 returns 0.8.
inline PixelRGB<float> rebuiltFrom(const PixelRGB<float>& d, const PixelRGB<float>& e) {
    return PixelRGB<float>((d.r - 0.5f) * 2.0f + e.r, (d.g - 0.5f) * 2.0f + e.g, (d.b - 0.5f) * 2.0f + e.b);
}

}  // namespace

// Filters in two passes, columns first into a scratch image of full width and reduced height, then
// rows into dst. Coarse sample i is centred between fine samples 2i and 2i + 1. Taps beyond an
// edge repeat the edge sample, so at i = 0 the tap at -1 reads sample 0.
void reducePyramidLevel(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, int width2,
                        int height2) {
    if (width <= 0 || height <= 0 || width2 <= 0 || height2 <= 0) return;
    PoolBlock scratch(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height2) *
                      sizeof(PixelRGB<float>));
    PixelRGB<float>* tmp = scratch.as<PixelRGB<float>>();
    const auto srcRow = [&](int y) { return src + static_cast<std::ptrdiff_t>(std::clamp(y, 0, height - 1)) * width; };
    forEachRow(height2, [&](int y) {
        const PixelRGB<float>* before = srcRow(2 * y - 1);
        const PixelRGB<float>* a = srcRow(2 * y);
        const PixelRGB<float>* b = srcRow(2 * y + 1);
        const PixelRGB<float>* after = srcRow(2 * y + 2);
        PixelRGB<float>* out = tmp + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) out[x] = fourTap(before[x], a[x], b[x], after[x]);
    });
    forEachRow(height2, [&](int y) {
        const PixelRGB<float>* in = tmp + static_cast<std::ptrdiff_t>(y) * width;
        PixelRGB<float>* out = dst + static_cast<std::ptrdiff_t>(y) * width2;
        const auto at = [&](int x) -> const PixelRGB<float>& { return in[std::clamp(x, 0, width - 1)]; };
        for (int x = 0; x < width2; ++x) out[x] = fourTap(at(2 * x - 1), at(2 * x), at(2 * x + 1), at(2 * x + 2));
    });
}

namespace {

// The coarser levels below the finest entry of pyramid, whose samples before
// the build are first (the entry itself, or the input it is built from).
void buildCoarserLevels(LaplacianPyramid& pyramid, const PixelRGB<float>* first, int levels, int minSize) {
    // levels counts entries, the finest included, so 0 or 1 leaves the pyramid with its single
    // entry.
    for (int k = 0; k < levels - 1; ++k) {
        _ImageData<PixelRGB<float>>& level = *pyramid.back();
        const PixelRGB<float>* samples = k == 0 ? first : level.data();
        const int w2 = level.width() >> 1, h2 = level.height() >> 1;
        // Stopping before the level is touched leaves it as the low-pass end of a shorter pyramid.
        if (w2 < minSize || h2 < minSize) break;
        auto coarse = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(w2, h2), TOLVA_RGB);
        // The reduction has to finish before the next call, which may overwrite these very samples
        // with detail.
        reducePyramidLevel(samples, coarse->data(), level.width(), level.height(), w2, h2);
        combineWithExpansion(samples, level, *coarse,
                             [](const PixelRGB<float>& v, const PixelRGB<float>& e) { return detailOf(v, e); });
        pyramid.push_back(std::move(coarse));
    }
}

}  // namespace

// Repeats the halving and the stop test of buildCoarserLevels without touching pixels, so the two
// must change together. 130 x 100 with minSize 32 gives 2 entries: 65 x 50 fits, 32 x 25 does not.
// The result is at least 1, so a request for 0 levels never matches it.
int laplacianPyramidEntries(int width, int height, int levels, int minSize) {
    int entries = 1;
    for (int k = 0; k < levels - 1; ++k) {
        width >>= 1;
        height >>= 1;
        if (width < minSize || height < minSize) break;
        ++entries;
    }
    return entries;
}

LaplacianPyramid buildLaplacianPyramid(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& input, int levels,
                                       int minSize, const std::shared_ptr<_ImageData<PixelRGB<float>>>& finest) {
    // Built in finest, the first level reads its samples from the input: its
    // detail is written there without copying the input first.
    const bool inFinest =
        finest && finest != input && finest->width() == input->width() && finest->height() == input->height();
    // A finest of another size, or the input itself, is passed over for a copy, so callers must
    // take the result from the pyramid's front entry.
    LaplacianPyramid pyramid = {inFinest ? finest : input->copy()};
    buildCoarserLevels(pyramid, inFinest ? input->data() : pyramid.front()->data(), levels, minSize);
    // With a single entry no detail was written, so finest does not yet hold the image.
    if (inFinest && pyramid.size() == 1) copyPixels(input->data(), finest->data(), input->width(), input->height());
    return pyramid;
}

// Overwrites the image with its own detail once a coarser level fits; the original samples then
// come back only through a collapse.
LaplacianPyramid buildLaplacianPyramidInPlace(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image, int levels,
                                              int minSize) {
    LaplacianPyramid pyramid = {image};
    buildCoarserLevels(pyramid, image->data(), levels, minSize);
    return pyramid;
}

void collapseLaplacianPyramid(LaplacianPyramid& pyramid, int toLevel, std::optional<float> finestGain) {
    const int n = static_cast<int>(pyramid.size());
    // Three entries with toLevel 1 merge the last into the middle one and leave two; toLevel 2
    // changes nothing.
    if (n <= 1 || n - 2 < toLevel) return;
    const auto rebuild = [](const PixelRGB<float>& d, const PixelRGB<float>& e) { return rebuiltFrom(d, e); };
    for (int k = n - 2; k >= std::max(toLevel, 0); --k) {
        _ImageData<PixelRGB<float>>& level = *pyramid[k];
        if (k == 0 && finestGain) {
            const float g = *finestGain;
            combineWithExpansion(
                level.data(), level, *pyramid[1], [g, rebuild](const PixelRGB<float>& d, const PixelRGB<float>& e) {
                    // Scaling around 0.5 leaves flat areas alone: with g = 1.5, a detail of 0.6
                    // becomes 0.65, which adds 0.3 to e instead of 0.2.
                    return rebuild({(d.r - 0.5f) * g + 0.5f, (d.g - 0.5f) * g + 0.5f, (d.b - 0.5f) * g + 0.5f}, e);
                });
        } else {
            combineWithExpansion(level.data(), level, *pyramid[k + 1], rebuild);
        }
        // Level k now holds rebuilt samples and becomes the last entry, the coarser image for the
        // next step.
        pyramid.pop_back();
    }
}

// Goes through detail and back instead of copying the input row, so rounding matches a level that
// was stored and collapsed. coarse must still be as built.
void rebuiltPyramidRow(const _ImageData<PixelRGB<float>>& input, const _ImageData<PixelRGB<float>>& coarse, int y,
                       PixelRGB<float>* out) {
    const int w = input.width(), cw = coarse.width(), ch = coarse.height();
    const PixelRGB<float>* in = input.row(y);
    for (int x = 0; x < w; ++x) {
        const PixelRGB<float> e = expandPyramidLevel(coarse.data(), cw, ch, x, y);
        out[x] = rebuiltFrom(detailOf(in[x], e), e);
    }
}

// Needs the input's original samples, so it cannot follow a build made in the input itself.
void builtDetailRow(const _ImageData<PixelRGB<float>>& input, const _ImageData<PixelRGB<float>>& coarse, int y,
                    PixelRGB<float>* out) {
    const int w = input.width(), cw = coarse.width(), ch = coarse.height();
    const PixelRGB<float>* in = input.row(y);
    for (int x = 0; x < w; ++x) out[x] = detailOf(in[x], expandPyramidLevel(coarse.data(), cw, ch, x, y));
}

}  // namespace vusk
