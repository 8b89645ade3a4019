// The tiling of the non-local Bayes denoiser as plain steps on planar
// images: the grid, padding, cropping, a mirrored border, and an image cut
// into its tiles and put back together.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "effects/denoise/NlBayes.h"
#include "effects/denoise/NlBayesTiling.h"

namespace vusk {

// The products are formed in 32 bits, so width * height * channels has to stay below 2^32.
NlBayesSize nlBayesSize(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
    return {width, height, channels, width * height, width * height * channels};
}

NlBayesParams nlBayesParams(float sigma, std::uint32_t channels) {
    NlBayesParams p;
    p.sigma = sigma;
    p.beta = sigma < 50.0f ? 1.2f : 1.0f;
    // Scales with the channels because selectSimilar sums its distance over all of them without
    // averaging: three channels give 432.
    p.tau = 144.0f * static_cast<float>(channels);
    return p;
}

// Factors parts so that columns * rows equals it exactly, with columns >= rows. The smaller side
// is the smallest prime factor: 8 gives 4 x 2, 15 gives 5 x 3, and a prime such as 7 gives 7 x 1.
// mergeTiles relies on the same count giving the same grid.
void splitTileGrid(unsigned parts, unsigned& columns, unsigned& rows) {
    if (parts <= 1) {
        columns = rows = 1;
        return;
    }
    rows = 2;
    if (parts % 2 != 0) {
        rows = parts;
        // Trying odd divisors up to the square root is enough; if none divides, parts is prime and
        // rows keeps the value parts.
        for (unsigned d = 3; d * d <= parts; d += 2)
            if (parts % d == 0) {
                rows = d;
                break;
            }
    }
    columns = parts / rows;
    // Reached with rows larger only for 2 and odd primes, where columns is 1 and the two sides
    // trade places.
    if (rows > columns) {
        const unsigned former = rows;
        columns = former;
        rows = parts / columns;
    }
}

// Extends the image to the right and downward by mirroring, leaving the original samples at the
// top left. A source row of 5 samples padded to 7 reads columns 0 to 4, then 4 and 3. On failure
// target is untouched.
int padToSize(const std::vector<float>& source, std::vector<float>& target, const NlBayesSize& sourceSize,
              const NlBayesSize& targetSize) {
    if (targetSize.width < sourceSize.width || targetSize.height < sourceSize.height) {
        std::printf("o_imSym must be greater than i_im!!!\n");
        return 1;
    }
    if (target.size() != targetSize.whc) target.resize(targetSize.whc);
    const std::uint32_t w = sourceSize.width, h = sourceSize.height, W = targetSize.width, H = targetSize.height;
    for (std::uint32_t c = 0; c < sourceSize.channels; ++c) {
        const float* s = source.data() + static_cast<std::size_t>(c) * sourceSize.wh;
        float* t = target.data() + static_cast<std::size_t>(c) * targetSize.wh;
        for (std::uint32_t y = 0; y < H; ++y) {
            const float* row = s + static_cast<std::size_t>(reflect(y, h)) * w;
            float* out = t + static_cast<std::size_t>(y) * W;
            for (std::uint32_t x = 0; x < W; ++x) out[x] = row[x < w ? x : reflect(x, w)];
        }
    }
    return 0;
}

// Keeps the top left part, which undoes padToSize. Rows are copied one at a time because the two
// images have different strides.
int cropToSize(std::vector<float>& target, const std::vector<float>& source, const NlBayesSize& targetSize,
               const NlBayesSize& sourceSize) {
    if (sourceSize.width < targetSize.width || sourceSize.height < targetSize.height) {
        std::printf("i_imSym must be greater than o_im!!!\n");
        return 1;
    }
    if (target.size() != targetSize.whc) target.resize(targetSize.whc);
    for (std::uint32_t c = 0; c < targetSize.channels; ++c)
        for (std::uint32_t y = 0; y < targetSize.height; ++y) {
            const float* row = source.data() + c * static_cast<std::size_t>(sourceSize.wh) +
                               static_cast<std::size_t>(y) * sourceSize.width;
            std::copy(row, row + targetSize.width,
                      target.begin() + c * static_cast<std::size_t>(targetSize.wh) +
                          static_cast<std::size_t>(y) * targetSize.width);
        }
    return 0;
}

void addMirrorBorder(const std::vector<float>& source, std::vector<float>& target, const NlBayesSize& sourceSize,
                     unsigned b) {
    const std::uint32_t w = sourceSize.width, h = sourceSize.height, W = w + 2 * b, H = h + 2 * b;
    const std::size_t whc = static_cast<std::size_t>(W) * H * sourceSize.channels;
    if (target.size() != whc) target.resize(whc);
    // An empty image has no sample to mirror, so target only gets its size.
    if (w == 0 || h == 0) return;
    for (std::uint32_t c = 0; c < sourceSize.channels; ++c) {
        const float* s = source.data() + static_cast<std::size_t>(c) * sourceSize.wh;
        float* t = target.data() + static_cast<std::size_t>(c) * W * H;
        for (std::uint32_t y = 0; y < H; ++y) {
            // The subtraction is signed and 64 bits wide so that rows before the image become
            // negative instead of wrapping. With b 3 and h 10, y 0 asks for row -3, which reflects
            // to row 2, followed by 1, 0, 0, 1.
            const float* row = s + static_cast<std::size_t>(reflect(std::int64_t(y) - b, h)) * w;
            float* out = t + static_cast<std::size_t>(y) * W;
            for (std::uint32_t x = 0; x < W; ++x) out[x] = row[reflect(std::int64_t(x) - b, w)];
        }
    }
}

// Fills tiles row after row of the grid and reports their common size, border included, in
// tileSize. A 1001 x 600 image in 8 parts with border 10 has interiors of 251 x 300, so each tile
// is 271 x 320, and the last column holds mirrored samples past the image's edge. An image vector
// that is too short returns 1 before any output changes.
int splitIntoTiles(const std::vector<float>& image, std::vector<std::vector<float>>& tiles, const NlBayesSize& size,
                   NlBayesSize& tileSize, unsigned border, unsigned parts) {
    if (image.size() < size.whc) return 1;
    const TileGrid g = tileGrid(size, parts);
    tileSize = nlBayesSize(g.tw + 2 * border, g.th + 2 * border, size.channels);
    tiles.assign(static_cast<std::size_t>(g.columns) * g.rows, std::vector<float>(tileSize.whc));
    // There is nothing to read from an empty image; the tiles stay zero-filled and this counts as
    // success.
    if (size.wh == 0) return 0;
    for (unsigned p = 0; p < g.rows; ++p)
        for (unsigned q = 0; q < g.columns; ++q)
            cutTile(size, g, tiles[p * g.columns + q].data(), tileSize, border, p, q, planarReader(image.data(), size));
    return 0;
}

// Puts back only tile interiors. They do not overlap, so each image sample is written from exactly
// one tile and the order of the tiles does not matter.
int mergeTiles(std::vector<float>& image, const std::vector<std::vector<float>>& tiles, const NlBayesSize& size,
               const NlBayesSize& tileSize, unsigned border) {
    TileGrid g;
    // The grid is derived from the tile count alone, so tiles must be the complete set from
    // splitIntoTiles, in its order and with the same border.
    splitTileGrid(static_cast<unsigned>(tiles.size()), g.columns, g.rows);
    // tileSize must be at least twice the border on each side, as these are unsigned differences.
    g.tw = tileSize.width - 2 * border;
    g.th = tileSize.height - 2 * border;
    // Rejects tiles that cannot cover the image, before image is resized.
    if (g.tw * g.columns < size.width || g.th * g.rows < size.height) {
        std::printf("i_imSym must be greater than o_im!!!\n");
        return 1;
    }
    if (image.size() != size.whc) image.resize(size.whc);
    for (unsigned p = 0; p < g.rows; ++p)
        for (unsigned q = 0; q < g.columns; ++q) {
            const float* tile = tiles[p * g.columns + q].data();
            for (std::uint32_t c = 0; c < size.channels; ++c)
                forEachInteriorRow(g, size, tileSize, border, p, q, 0, tileSize.height,
                                   [&](std::size_t at, std::size_t from, std::size_t n) {
                                       const float* row = tile + static_cast<std::size_t>(c) * tileSize.wh + from;
                                       std::copy(row, row + n,
                                                 image.begin() + static_cast<std::size_t>(c) * size.wh + at);
                                   });
        }
    return 0;
}

}  // namespace vusk
