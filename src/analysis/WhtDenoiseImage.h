// The tiled patch-group denoiser of the colour channels of a four-channel
// image: tiles of at most 512 x 512 with 17-sample mirrored margins, patches
// matched once per tile on the guide's luma, each of r, g, b filtered by the
// host patch-group steps and written back limited to [0, 1]. Channel a of the
// output is never written.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Types.h"

namespace vusk {

// Noise level sigma = strength * 100 on a 0..255 scale. The output must be
// apart from both inputs: later tiles read their margins from the inputs.
// A width or height of 0 or less leaves the output unchanged. A failed
// allocation throws std::bad_alloc; tiles finished before stay written.
void whtDenoiseImage(const PixelARGB<float>* noisy, const PixelARGB<float>* guide, PixelARGB<float>* output,
                     std::int32_t width, std::int32_t height, float strength);

// The filter chain of one channel of one padded tile (stride x rows), with
// the matches of the tile's nx x ny references.
void whtDenoiseTileChannel(std::int32_t nx, std::int32_t ny, const std::uint32_t* matches, const float* channelTile,
                           float* outputTile, std::int32_t stride, std::int32_t rows, float lambda, float sigma);

// start, start + step, ... below count - start, then count - start - 1 when
// the last falls short of it.
void makeGridPositions(std::vector<std::uint32_t>& positions, std::uint32_t count, std::uint32_t start,
                       std::uint32_t step);

// The tiles whtDenoiseImage works, in its order.
std::vector<_Rect<int>> whtDenoiseTiles(std::int32_t width, std::int32_t height);

}  // namespace vusk
