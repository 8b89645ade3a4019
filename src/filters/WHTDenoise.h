// The six steps of the host patch-group denoiser, shared by the tiled denoise
// processor and the analysis code: block matching on a guide, the 2-D DCT of
// every 8x8 block position, hard thresholding of each group along a 16-point
// Walsh-Hadamard transform, the inverse DCT, Kaiser-weighted aggregation in
// 25 phases and the normalisation. Each runs one TBB loop and returns when it
// is complete. Argument lists are fixed; the unread ones are marked.
//
// Layouts (W x H image, nx x ny references): a position is y * W + x; the
// coefficients of the block at (x, y) lie at (y * W + x) * 64 + 8 * v + u; the
// 16 matches of reference (i, r) at (r * nx + i) * 16, entry 0 the reference
// itself; patch k of that reference in groups at ((r * nx + i) * 16 + k) * 64;
// accum holds a (sum, weight) float pair per pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace vusk {

inline constexpr int kWhtPatchSide = 8;
inline constexpr int kWhtStep = 5;
inline constexpr int kWhtGroupSize = 16;

// 8x8 aggregation weights, row-major, symmetric in both axes.
extern const float kaiser_window[8][8];

// patchSide, patchSide + step, ... below L - 2 * patchSide + 1, then L - 2 * patchSide
// when the last one falls short of it. Empty when the axis has no room for a
// displaced block (L < 3 * patchSide).
std::vector<std::int32_t> referencePositions(std::int32_t length);

// height and threshold are not read.
void whtMatchBlocks(const std::int32_t* refX, const std::int32_t* refY, std::int32_t nx, std::int32_t ny,
                    const float* image, std::int32_t width, std::int32_t height, float threshold,
                    std::uint32_t* matches);
void whtForwardDct(const float* image, float* patchCoeffs, std::int32_t width, std::int32_t height);
// refX, refY, extra, width and height are not read.
void whtFilterGroups(const std::int32_t* refX, const std::int32_t* refY, std::int32_t nx, std::int32_t ny,
                     const std::uint32_t* matches, float* groups, const float* patchCoeffs, float* extra,
                     std::int32_t width, std::int32_t height, float noiseScale, float s);
void whtInverseDct(float* groups, std::int32_t patchesPerRow, std::int32_t rows);
// whtForwardDct, whtFilterGroups and whtInverseDct in one pass, with the same
// values in groups: each matched block's coefficients are made from the image
// as its group takes them and its patch goes back to pixels while in cache,
// so no array of every block position's coefficients (64 floats a pixel) is
// made.
void whtDenoiseGroups(std::int32_t nx, std::int32_t ny, const std::uint32_t* matches, float* groups, const float* image,
                      std::int32_t width, float noiseScale, float s);
// extra and height are not read.
void whtAggregate(std::int32_t phaseX, std::int32_t phaseY, std::int32_t nx, std::int32_t ny,
                  const std::uint32_t* matches, const float* groups, float* extra, std::int32_t width,
                  std::int32_t height, float* accum);
// whtDenoiseGroups followed by the 25 whtAggregate phases (phaseY outer),
// adding the same values to accum in the same order, but making the groups
// of a reference row where it is added: only the rows at work hold groups.
void whtDenoiseAggregate(std::int32_t nx, std::int32_t ny, const std::uint32_t* matches, const float* image,
                         std::int32_t width, float noiseScale, float s, float* accum);
void whtNormalize(const float* accum, float* output, std::int32_t width, std::int32_t height);

}  // namespace vusk
