// How the non-local Bayes denoiser cuts an image into tiles: the grid, the
// image padded to whole tiles and given a mirrored border, and where each
// sample of a tile comes from in the image and goes back to.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/denoise/NlBayes.h"

namespace vusk {

// Half-sample mirror with the edge repeated, as often as x lies outside
// [0, n): a border wider than the image reflects again instead of reading
// samples that do not exist.
inline std::uint32_t reflect(std::int64_t x, std::int64_t n) {
    if (n <= 1) return 0;
    const std::int64_t period = 2 * n;
    x %= period;
    if (x < 0) x += period;
    return static_cast<std::uint32_t>(x < n ? x : period - 1 - x);
}

// Where the tiles of an image lie: the grid, the interior side of a tile and
// the image padded to whole tiles.
struct TileGrid {
    unsigned columns = 1, rows = 1;
    std::uint32_t tw = 0, th = 0;
    NlBayesSize padded;
};

inline TileGrid tileGrid(const NlBayesSize& size, unsigned parts) {
    TileGrid g;
    splitTileGrid(parts, g.columns, g.rows);
    g.tw = (size.width + g.columns - 1) / g.columns;
    g.th = (size.height + g.rows - 1) / g.rows;
    g.padded = nlBayesSize(g.tw * g.columns, g.th * g.rows, size.channels);
    return g;
}

// A cutTile reader of a planar image: read(c, i) gives channel c of pixel i
// (row after row).
inline auto planarReader(const float* image, const NlBayesSize& size) {
    return [image, wh = std::size_t{size.wh}](std::uint32_t c, std::size_t i) { return image[c * wh + i]; };
}

// The image pixel each column (or row) of a tile reads, and whether that
// pixel lies in the tile's own interior, the part of the image the tile
// writes back: the padding to whole tiles and the mirrored border are both
// reflections, so the sample the padded and bordered copy would hold is
// found by reflecting twice.
struct TileAxis {
    std::vector<std::uint32_t> source;
    std::vector<char> own;
};

inline TileAxis tileAxis(std::uint32_t side, std::uint32_t interior, std::uint32_t padded, std::uint32_t tileSide,
                         unsigned border, unsigned index) {
    TileAxis a{std::vector<std::uint32_t>(tileSide), std::vector<char>(tileSide)};
    const std::uint32_t first = index * interior, last = std::min(first + interior, side);
    for (std::uint32_t x = 0; x < tileSide; ++x) {
        a.source[x] = reflect(reflect(std::int64_t(first) + x - border, padded), side);
        a.own[x] = a.source[x] >= first && a.source[x] < last;
    }
    return a;
}

// f(channel, tileRow) for every row of every channel of a tile, in
// parallel: the tiles alone are too few to keep all cores busy.
template <typename F>
void forEachTileRow(const NlBayesSize& tileSize, F f) {
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, tileSize.channels * tileSize.height, 16),
                      [&](const tbb::blocked_range<std::uint32_t>& range) {
                          for (std::uint32_t cy = range.begin(); cy < range.end(); ++cy)
                              f(cy / tileSize.height, cy % tileSize.height);
                      });
}

// Tile (p, q) with its border read straight from the image; read(c, i)
// gives channel c of pixel i (row after row) of the image.
template <typename Read>
void cutTile(const NlBayesSize& size, const TileGrid& g, float* tile, const NlBayesSize& tileSize, unsigned border,
             unsigned p, unsigned q, Read read) {
    const TileAxis columns = tileAxis(size.width, g.tw, g.padded.width, tileSize.width, border, q);
    const TileAxis rows = tileAxis(size.height, g.th, g.padded.height, tileSize.height, border, p);
    forEachTileRow(tileSize, [&](std::uint32_t c, std::uint32_t y) {
        const std::size_t row = static_cast<std::size_t>(rows.source[y]) * size.width;
        float* out = tile + static_cast<std::size_t>(c) * tileSize.wh + static_cast<std::size_t>(y) * tileSize.width;
        for (std::uint32_t x = 0; x < tileSize.width; ++x) out[x] = read(c, row + columns.source[x]);
    });
}

// f(imageOffset, tileOffset, count) for every row of tile (p, q)'s interior
// that lies inside the image and within the tile's rows [rowBegin, rowEnd),
// cropped to the image; offsets are within one plane.
template <typename F>
void forEachInteriorRow(const TileGrid& g, const NlBayesSize& size, const NlBayesSize& tileSize, unsigned border,
                        unsigned p, unsigned q, std::uint32_t rowBegin, std::uint32_t rowEnd, F f) {
    const std::uint32_t x0 = q * g.tw, y0 = p * g.th;
    if (x0 >= size.width || y0 >= size.height) return;
    const std::uint32_t columns = std::min(g.tw, size.width - x0), rows = std::min(g.th, size.height - y0);
    const std::uint32_t from = rowBegin > border ? rowBegin - border : 0;
    const std::uint32_t to = std::min(rows, rowEnd > border ? rowEnd - border : 0);
    for (std::uint32_t y = from; y < to; ++y)
        f(static_cast<std::size_t>(y0 + y) * size.width + x0,
          static_cast<std::size_t>(y + border) * tileSize.width + border, columns);
}

}  // namespace vusk
