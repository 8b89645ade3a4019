/*
 * Denoises the r, g and b planes of an image tile by tile. For each tile it builds a padded,
 * mirrored set of samples, finds the matches once on the guide's luma, then filters each channel
 * of the noisy image with those same matches and writes back the tile without its padding. The
 * working buffer holds first the luma and then one channel after another, so matching has to
 * finish before the first channel is loaded. Tiles read only the inputs, not each other's results.
 */
#include "analysis/WhtDenoiseImage.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/MemoryManager.h"
#include "filters/WHTDenoise.h"
#include "frame/Log.h"

namespace vusk {

namespace {

// Padding on each side of a tile, so a tile 512 wide is worked as 546 samples. Tile pixels sit at
// 17 to width + 16, while the reference grid of whtDenoiseImage runs from 8 to width + 18 and so
// reaches past the tile on both sides.
constexpr std::int32_t kMargin = 17;
constexpr float kLambda = 0.010588235f;  // 2.7 / 255

// In 64 bits, so that 2 * size cannot overflow on very wide images.
inline std::int64_t mirror(std::int64_t p, std::int64_t size) {
    // Reflects without repeating the border sample: for size 10, -3 gives 3 and 12 gives 6.
    std::int64_t s = p < 0 ? -p : p;
    if (s > size - 1) s = 2 * size - s - 2;
    // One reflection is not enough when the side is shorter than the margin: for size 5, -17
    // becomes 17, then -9, and is held at 0.
    return std::clamp<std::int64_t>(s, 0, size - 1);
}

// [0, 1], with NaN and everything not at least 0 taken as 0.
inline float unit(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

// The factor is 1/512, rounded up: 512 gives one tile, 513 gives two.
std::int32_t tileCount(std::int32_t side) {
    return static_cast<std::int32_t>(std::ceil(static_cast<float>(side) * 0.001953125f));
}

}  // namespace

void makeGridPositions(std::vector<std::uint32_t>& positions, std::uint32_t count, std::uint32_t start,
                       std::uint32_t step) {
    positions.clear();
    // Unsigned arithmetic: count must not be below start, or end wraps round to a huge value. A
    // step of 0 would keep the loop below from ending.
    const std::uint32_t end = count - start;
    for (std::uint32_t p = start; p < end; p += step) positions.push_back(p);
    // Closes the gap a step may leave at the far end. With start 8 and step 5, count 37 gives 8,
    // 13, 18, 23, 28 and nothing more; count 38 gives the same five and then 29.
    if (!positions.empty() && positions.back() < end - 1) positions.push_back(end - 1);
}

std::vector<_Rect<int>> whtDenoiseTiles(std::int32_t width, std::int32_t height) {
    std::vector<_Rect<int>> tiles;
    if (width <= 0 || height <= 0) return tiles;
    const std::int32_t ntx = tileCount(width);
    const std::int32_t nty = tileCount(height);
    // The products run past 32 bits on long sides (a 1 x 5,000,000 strip
    // has 9766 tiles); each bound itself fits.
    const auto bound = [](std::int64_t index, std::int64_t side, std::int64_t count) {
        // Neighbouring tiles compute their shared edge from the same index, so they leave no gap
        // and do not overlap. A side of 1025 is cut at 0, 341, 683 and 1025, which makes tiles of
        // 341, 342 and 342.
        return static_cast<std::int32_t>(index * side / count);
    };
    tiles.reserve(static_cast<std::size_t>(ntx) * static_cast<std::size_t>(nty));
    for (std::int32_t ty = 0; ty < nty; ++ty) {
        const std::int32_t y0 = bound(ty, height, nty);
        const std::int32_t th = bound(ty + 1, height, nty) - y0;
        for (std::int32_t tx = 0; tx < ntx; ++tx) {
            const std::int32_t x0 = bound(tx, width, ntx);
            tiles.emplace_back(x0, y0, bound(tx + 1, width, ntx) - x0, th);
        }
    }
    return tiles;
}

void whtDenoiseTileChannel(std::int32_t nx, std::int32_t ny, const std::uint32_t* matches, const float* channelTile,
                           float* outputTile, std::int32_t stride, std::int32_t rows, float lambda, float sigma) {
    const std::uint64_t samples = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(rows);
    // Two floats per sample, passed from the aggregate step to the normalising step.
    PoolBlock accum(samples * 2 * sizeof(float), true);
    whtDenoiseAggregate(nx, ny, matches, channelTile, stride, lambda, sigma, accum.as<float>());
    whtNormalize(accum.as<float>(), outputTile, stride, rows);
}

void whtDenoiseImage(const PixelARGB<float>* noisy, const PixelARGB<float>* guide, PixelARGB<float>* output,
                     std::int32_t width, std::int32_t height, float strength) {
    // A NaN strength would make every threshold comparison fail and zero
    // every group: a black image rather than a denoised one.
    if (std::isnan(strength)) {
        LogError("whtDenoiseImage: strength is not a number; the output is left unchanged");
        return;
    }
    const float sigma = strength * 100.0f;
    std::vector<std::uint32_t> xs, ys;
    for (const _Rect<int>& tile : whtDenoiseTiles(width, height)) {
        const std::int32_t stride = tile.width + 2 * kMargin;
        const std::int32_t rows = tile.height + 2 * kMargin;
        makeGridPositions(xs, static_cast<std::uint32_t>(tile.width + 27), 8, 5);
        makeGridPositions(ys, static_cast<std::uint32_t>(tile.height + 27), 8, 5);
        const std::vector<std::int32_t> refX(xs.begin(), xs.end()), refY(ys.begin(), ys.end());
        const auto nx = static_cast<std::int32_t>(refX.size());
        const auto ny = static_cast<std::int32_t>(refY.size());
        const std::size_t samples = static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows);
        // Sixteen entries for each reference position.
        std::vector<std::uint32_t> matches(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * 16, 0);
        std::vector<float> working(samples, 0.0f), filtered(samples, 0.0f);
        // The source pixel of each padded sample, mirrored into the image.
        std::vector<std::size_t> source(samples);
        for (std::int32_t j = 0; j < rows; ++j) {
            // The position is formed in 64 bits from the tile's corner less the margin, so margins
            // inside the image hold real neighbouring pixels and only those beyond its border are
            // mirrored.
            const std::size_t row =
                static_cast<std::size_t>(mirror(std::int64_t{tile.y} - kMargin + j, height)) * width;
            for (std::int32_t i = 0; i < stride; ++i)
                source[static_cast<std::size_t>(j) * stride + i] =
                    row + static_cast<std::size_t>(mirror(std::int64_t{tile.x} - kMargin + i, width));
        }
        // The gathers and the write-back run on all cores beside the
        // parallel steps, which would otherwise wait for them.
        const auto eachSample = [&](auto&& body) {
            // Runs body in chunks on several threads and in no fixed order, so a body may write
            // only what belongs to its own k.
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, samples, 4096),
                              [&](const tbb::blocked_range<std::size_t>& range) {
                                  for (std::size_t k = range.begin(); k < range.end(); ++k) body(k);
                              });
        };
        eachSample([&](std::size_t k) {
            const PixelARGB<float>& p = guide[source[k]];
            working[k] = unit((p.g * 0.587f + p.r * 0.299f) + p.b * 0.114f);
        });
        // Must run while working still holds the guide's luma; the channel loop below overwrites
        // it. All three channels then share these matches.
        whtMatchBlocks(refX.data(), refY.data(), nx, ny, working.data(), stride, rows, 0.0f, matches.data());
        for (float PixelARGB<float>::*channel : {&PixelARGB<float>::r, &PixelARGB<float>::g, &PixelARGB<float>::b}) {
            eachSample([&](std::size_t k) { working[k] = unit(noisy[source[k]].*channel); });
            whtDenoiseTileChannel(nx, ny, matches.data(), working.data(), filtered.data(), stride, rows, kLambda,
                                  sigma);
            // Each r writes its own output row, so the threads never meet. The offset of kMargin
            // in both directions skips the padding, whose filtered values are dropped.
            tbb::parallel_for(std::int32_t{0}, tile.height, [&](std::int32_t r) {
                for (std::int32_t k = 0; k < tile.width; ++k)
                    output[static_cast<std::size_t>(tile.y + r) * width + tile.x + k].*channel =
                        unit(filtered[static_cast<std::size_t>(kMargin + r) * stride + kMargin + k]);
            });
        }
    }
}

}  // namespace vusk
