// A Laplacian pyramid of an RGB float image: band-pass detail levels and one
// low-pass residual, so each scale can be denoised on its own and the levels
// put back together afterwards. Channels are treated alike and independently.
//
// Entry 0 is the finest level. With n entries, 0..n-2 are detail levels that
// store (fine - expanded coarse) * 0.5 + 0.5 (zero detail is 0.5, values are
// not clamped) and entry n-1 is the plain low-pass residual. Level k+1 has
// the sides of level k shifted right by one bit.
//
// Reduction and expansion are paired: the four-tap [1, 3, 3, 1] / 8 kernel is
// centred between fine samples 2k and 2k+1 while the expansion puts coarse
// sample k on fine sample 2k. Build and collapse use the same expansion, so
// collapsing a built pyramid gives the input back up to rounding.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/ImageData.h"

namespace vusk {

using LaplacianPyramid = std::vector<std::shared_ptr<_ImageData<PixelRGB<float>>>>;

// At least one and at most levels entries; stops early (fewer entries) when a
// halved side would fall below minSize. Levels of 0 or 1 give one entry, a
// copy of the input. The finest entry is built in finest when that is an
// image of the input's size other than the input, so a caller's output can
// hold it; otherwise in a new copy.
LaplacianPyramid buildLaplacianPyramid(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& input, int levels,
                                       int minSize,
                                       const std::shared_ptr<_ImageData<PixelRGB<float>>>& finest = nullptr);

// How many entries buildLaplacianPyramid gives an image of that size.
int laplacianPyramidEntries(int width, int height, int levels, int minSize);

// The same pyramid with image itself as its finest entry: each level reads
// its samples before it writes its detail over them, so no copy of the image
// is made; the image is the pyramid's from then on.
LaplacianPyramid buildLaplacianPyramidInPlace(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image, int levels,
                                              int minSize);

// Rebuilds the low-pass images from the coarsest down to toLevel in place;
// afterwards the pyramid has toLevel + 1 entries, the last the low-pass image
// of level toLevel. Nothing happens with one entry or toLevel above the last
// detail level. A finestGain scales the finest detail (entry 0) around 0.5
// as the last step reads it, (d - 0.5) * finestGain + 0.5, where a caller
// would otherwise rewrite that level first.
void collapseLaplacianPyramid(LaplacianPyramid& pyramid, int toLevel, std::optional<float> finestGain = {});

// Row y of what collapsing the two-entry pyramid of input with the low-pass
// image coarse gives, each sample's detail made as the build makes it and
// rebuilt as the collapse does: the same bits, without the detail level
// held as an image. out takes the input's width of samples.
void rebuiltPyramidRow(const _ImageData<PixelRGB<float>>& input, const _ImageData<PixelRGB<float>>& coarse, int y,
                       PixelRGB<float>* out);

// Row y of the finest detail level that building the two-entry pyramid of
// input gives, with coarse its low-pass image as built: the same bits,
// without the level held. out takes the input's width of samples.
void builtDetailRow(const _ImageData<PixelRGB<float>>& input, const _ImageData<PixelRGB<float>>& coarse, int y,
                    PixelRGB<float>* out);

// The half-size low-pass image of src (width x height) into dst (width2 x
// height2, callers pass the sides shifted right by one bit).
void reducePyramidLevel(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, int width2,
                        int height2);

// The coarse image (cw x ch) expanded to fine position (x, y): even samples
// sit on coarse samples, odd ones average their two or four neighbours, and
// reads past the last coarse row or column repeat the edge.
inline PixelRGB<float> expandPyramidLevel(const PixelRGB<float>* coarse, int cw, int ch, int x, int y) {
    const int cx = x / 2, cy = y / 2;
    const int cx1 = cx + 1 < cw ? cx + 1 : cw - 1, cy1 = cy + 1 < ch ? cy + 1 : ch - 1;
    const int x0 = cx < cw ? cx : cw - 1, y0 = cy < ch ? cy : ch - 1;
    const PixelRGB<float>* r0 = coarse + static_cast<std::ptrdiff_t>(y0) * cw;
    const PixelRGB<float>* r1 = coarse + static_cast<std::ptrdiff_t>(cy1) * cw;
    const bool oddX = x & 1, oddY = y & 1;
    if (!oddX && !oddY) return r0[x0];
    if (oddX && !oddY)
        return {(r0[cx1].r + r0[x0].r) * 0.5f, (r0[cx1].g + r0[x0].g) * 0.5f, (r0[cx1].b + r0[x0].b) * 0.5f};
    if (!oddX) return {(r1[x0].r + r0[x0].r) * 0.5f, (r1[x0].g + r0[x0].g) * 0.5f, (r1[x0].b + r0[x0].b) * 0.5f};
    return {(r0[x0].r + r0[cx1].r + r1[x0].r + r1[cx1].r) * 0.25f,
            (r0[x0].g + r0[cx1].g + r1[x0].g + r1[cx1].g) * 0.25f,
            (r0[x0].b + r0[cx1].b + r1[x0].b + r1[cx1].b) * 0.25f};
}

}  // namespace vusk
