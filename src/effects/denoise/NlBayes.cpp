#include "effects/denoise/NlBayes.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr unsigned kTiles = 8;
constexpr unsigned kMaxGroup = 81;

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

void aggregateGroup(std::vector<float>& sum, std::vector<float>& weight, std::vector<bool>& mask,
                    const std::vector<float>& estimate, const std::vector<std::uint32_t>& indices,
                    const NlBayesSize& size, const NlBayesParams& params, unsigned m) {
    const unsigned p = params.patchSize;
    for (unsigned n = 0; n < m; ++n) {
        const std::uint32_t a = indices[n];
        unsigned k = 0;
        for (unsigned c = 0; c < size.channels; ++c)
            for (unsigned r = 0; r < p; ++r)
                for (unsigned s = 0; s < p; ++s, ++k) sum[a + c * size.wh + r * size.width + s] += estimate[k * m + n];
        // Every channel of a pixel is covered as often: one count per pixel.
        for (unsigned r = 0; r < p; ++r)
            for (unsigned s = 0; s < p; ++s) weight[a + r * size.width + s] += 1.0f;
        mask[a] = false;
        if (params.pasteBoost) {
            mask[a - size.width] = false;
            mask[a + size.width] = false;
            mask[a - 1] = false;
            mask[a + 1] = false;
        }
    }
}

}  // namespace

NlBayesSize nlBayesSize(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
    return {width, height, channels, width * height, width * height * channels};
}

NlBayesParams nlBayesParams(float sigma, std::uint32_t channels) {
    NlBayesParams p;
    p.sigma = sigma;
    p.beta = sigma < 50.0f ? 1.2f : 1.0f;
    p.tau = 144.0f * static_cast<float>(channels);
    return p;
}

void splitTileGrid(unsigned parts, unsigned& columns, unsigned& rows) {
    if (parts <= 1) {
        columns = rows = 1;
        return;
    }
    rows = 2;
    if (parts % 2 != 0) {
        rows = parts;
        for (unsigned d = 3; d * d <= parts; d += 2)
            if (parts % d == 0) {
                rows = d;
                break;
            }
    }
    columns = parts / rows;
    if (rows > columns) {
        const unsigned former = rows;
        columns = former;
        rows = parts / columns;
    }
}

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
    if (w == 0 || h == 0) return;
    for (std::uint32_t c = 0; c < sourceSize.channels; ++c) {
        const float* s = source.data() + static_cast<std::size_t>(c) * sourceSize.wh;
        float* t = target.data() + static_cast<std::size_t>(c) * W * H;
        for (std::uint32_t y = 0; y < H; ++y) {
            const float* row = s + static_cast<std::size_t>(reflect(std::int64_t(y) - b, h)) * w;
            float* out = t + static_cast<std::size_t>(y) * W;
            for (std::uint32_t x = 0; x < W; ++x) out[x] = row[reflect(std::int64_t(x) - b, w)];
        }
    }
}

namespace {

// Where the tiles of an image lie: the grid, the interior side of a tile and
// the image padded to whole tiles.
struct TileGrid {
    unsigned columns = 1, rows = 1;
    std::uint32_t tw = 0, th = 0;
    NlBayesSize padded;
};

TileGrid tileGrid(const NlBayesSize& size, unsigned parts) {
    TileGrid g;
    splitTileGrid(parts, g.columns, g.rows);
    g.tw = (size.width + g.columns - 1) / g.columns;
    g.th = (size.height + g.rows - 1) / g.rows;
    g.padded = nlBayesSize(g.tw * g.columns, g.th * g.rows, size.channels);
    return g;
}

// A cutTile reader of a planar image.
inline auto planarReader(const float* image, const NlBayesSize& size) {
    return [image, wh = std::size_t{size.wh}](std::uint32_t c, std::size_t i) { return image[c * wh + i]; };
}

// Tile (p, q) with its border read straight from the image: the padding to
// whole tiles and the mirrored border are both reflections, so the sample
// the padded and bordered copy would hold is found by reflecting twice.
// read(c, i) gives channel c of pixel i (row after row) of the image.
template <typename Read>
void cutTile(const NlBayesSize& size, const TileGrid& g, float* tile, const NlBayesSize& tileSize, unsigned border,
             unsigned p, unsigned q, Read read) {
    std::vector<std::uint32_t> columnOf(tileSize.width);
    for (std::uint32_t x = 0; x < tileSize.width; ++x)
        columnOf[x] = reflect(reflect(std::int64_t(q) * g.tw + x - border, g.padded.width), size.width);
    for (std::uint32_t c = 0; c < size.channels; ++c)
        for (std::uint32_t y = 0; y < tileSize.height; ++y) {
            const std::uint32_t sy =
                reflect(reflect(std::int64_t(p) * g.th + y - border, g.padded.height), size.height);
            const std::size_t row = static_cast<std::size_t>(sy) * size.width;
            float* out =
                tile + static_cast<std::size_t>(c) * tileSize.wh + static_cast<std::size_t>(y) * tileSize.width;
            for (std::uint32_t x = 0; x < tileSize.width; ++x) out[x] = read(c, row + columnOf[x]);
        }
}

// f(imageOffset, tileOffset, count) for every row of tile (p, q)'s interior
// that lies inside the image, cropped to it; offsets are within one plane.
template <typename F>
void forEachInteriorRow(const TileGrid& g, const NlBayesSize& size, const NlBayesSize& tileSize, unsigned border,
                        unsigned p, unsigned q, F f) {
    const std::uint32_t x0 = q * g.tw, y0 = p * g.th;
    if (x0 >= size.width || y0 >= size.height) return;
    const std::uint32_t columns = std::min(g.tw, size.width - x0), rows = std::min(g.th, size.height - y0);
    for (std::uint32_t y = 0; y < rows; ++y)
        f(static_cast<std::size_t>(y0 + y) * size.width + x0,
          static_cast<std::size_t>(y + border) * tileSize.width + border, columns);
}

}  // namespace

int splitIntoTiles(const std::vector<float>& image, std::vector<std::vector<float>>& tiles, const NlBayesSize& size,
                   NlBayesSize& tileSize, unsigned border, unsigned parts) {
    if (image.size() < size.whc) return 1;
    const TileGrid g = tileGrid(size, parts);
    tileSize = nlBayesSize(g.tw + 2 * border, g.th + 2 * border, size.channels);
    tiles.assign(static_cast<std::size_t>(g.columns) * g.rows, std::vector<float>(tileSize.whc));
    if (size.wh == 0) return 0;
    for (unsigned p = 0; p < g.rows; ++p)
        for (unsigned q = 0; q < g.columns; ++q)
            cutTile(size, g, tiles[p * g.columns + q].data(), tileSize, border, p, q, planarReader(image.data(), size));
    return 0;
}

int mergeTiles(std::vector<float>& image, const std::vector<std::vector<float>>& tiles, const NlBayesSize& size,
               const NlBayesSize& tileSize, unsigned border) {
    TileGrid g;
    splitTileGrid(static_cast<unsigned>(tiles.size()), g.columns, g.rows);
    g.tw = tileSize.width - 2 * border;
    g.th = tileSize.height - 2 * border;
    if (g.tw * g.columns < size.width || g.th * g.rows < size.height) {
        std::printf("i_imSym must be greater than o_im!!!\n");
        return 1;
    }
    if (image.size() != size.whc) image.resize(size.whc);
    for (unsigned p = 0; p < g.rows; ++p)
        for (unsigned q = 0; q < g.columns; ++q) {
            const float* tile = tiles[p * g.columns + q].data();
            for (std::uint32_t c = 0; c < size.channels; ++c)
                forEachInteriorRow(
                    g, size, tileSize, border, p, q, [&](std::size_t at, std::size_t from, std::size_t n) {
                        const float* row = tile + static_cast<std::size_t>(c) * tileSize.wh + from;
                        std::copy(row, row + n, image.begin() + static_cast<std::size_t>(c) * size.wh + at);
                    });
        }
    return 0;
}

void centerGroup(float* group, float* means, unsigned columns, unsigned rows) {
    for (unsigned k = 0; k < rows; ++k) {
        float* row = group + static_cast<std::size_t>(k) * columns;
        float sum = 0.0f;
        for (unsigned j = 0; j < columns; ++j) sum += row[j];
        const float mean = sum / static_cast<float>(columns);
        means[k] = mean;
        for (unsigned j = 0; j < columns; ++j) row[j] -= mean;
    }
}

void groupCovariance(const float* group, float* covariance, unsigned columns, unsigned rows) {
    const float norm = 1.0f / static_cast<float>(columns);
    for (unsigned i = 0; i < rows; ++i)
        for (unsigned j = 0; j <= i; ++j) {
            const float* a = group + static_cast<std::size_t>(i) * columns;
            const float* b = group + static_cast<std::size_t>(j) * columns;
            float sum = 0.0f;
            for (unsigned n = 0; n < columns; ++n) sum += a[n] * b[n];
            covariance[i * rows + j] = covariance[j * rows + i] = sum * norm;
        }
}

void transposeSquare(float* matrix, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = i + 1; j < n; ++j) std::swap(matrix[i * n + j], matrix[j * n + i]);
}

int invertSymmetric(float* M, unsigned n) {
    const auto at = [&](unsigned r, unsigned c) -> float& { return M[r * n + c]; };
    for (unsigned j = 0; j < n; ++j) {
        float d = at(j, j);
        for (unsigned t = 0; t < j; ++t) d -= at(j, t) * at(j, t);
        if (!(d > 0.0f)) return 1;
        d = std::sqrt(d);
        at(j, j) = d;
        for (unsigned i = j + 1; i < n; ++i) {
            float s = at(i, j);
            for (unsigned t = 0; t < j; ++t) s -= at(j, t) * at(i, t);
            at(i, j) = s / d;
        }
    }
    transposeSquare(M, n);
    for (unsigned j = 0; j < n; ++j) {
        at(j, j) = 1.0f / at(j, j);
        for (unsigned i = 0; i < j; ++i) {
            float s = 0.0f;
            for (unsigned t = i; t < j; ++t) s += at(i, t) * at(t, j);
            at(i, j) = -s * at(j, j);
        }
    }
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i <= j; ++i) {
            float s = 0.0f;
            for (unsigned t = j; t < n; ++t) s += at(i, t) * at(j, t);
            at(i, j) = s;
            at(j, i) = s;
        }
    return 0;
}

void multiplyMatrices(float* result, const float* a, const float* b, unsigned n, unsigned k, unsigned m) {
    std::vector<float> column(k);
    for (unsigned j = 0; j < m; ++j) {
        for (unsigned t = 0; t < k; ++t) column[t] = b[static_cast<std::size_t>(t) * m + j];
        for (unsigned i = 0; i < n; ++i) {
            const float* row = a + static_cast<std::size_t>(i) * k;
            float s = 0.0f;
            for (unsigned t = 0; t < k; ++t) s += row[t] * column[t];
            result[static_cast<std::size_t>(i) * m + j] = s;
        }
    }
}

unsigned findSimilarPatches(const std::vector<float>& noisy, std::uint32_t ij, const NlBayesSize& size,
                            const NlBayesParams& params, std::vector<float>& noisyGroup,
                            std::vector<float>& estimateGroup, std::vector<std::uint32_t>& indices) {
    const unsigned win = params.searchWindow, p = params.patchSize, W = size.width;
    const std::uint32_t ind = ij - ((win - 1) * (W + 1)) / 2;
    float distances[kMaxGroup];
    std::uint32_t candidates[kMaxGroup];
    unsigned count = 0;
    for (unsigned i = 0; i < win; ++i)
        for (unsigned j = 0; j < win; ++j, ++count) {
            const std::uint32_t k = ind + i * W + j;
            float d = 0.0f;
            for (unsigned c = 0; c < size.channels; ++c)
                for (unsigned r = 0; r < p; ++r)
                    for (unsigned s = 0; s < p; ++s) {
                        const std::size_t o = c * static_cast<std::size_t>(size.wh) + r * W + s;
                        const float diff = noisy[ij + o] - noisy[k + o];
                        d += diff * diff;
                    }
            distances[count] = d;
            candidates[count] = k;
        }
    float sorted[kMaxGroup];
    std::copy(distances, distances + count, sorted);
    const unsigned nth = std::min(params.similarPatches, count) - 1;
    std::nth_element(sorted, sorted + nth, sorted + count);
    const float threshold = std::max(sorted[nth], params.tau);
    unsigned m = 0;
    for (unsigned n = 0; n < count; ++n)
        if (distances[n] < threshold) indices[m++] = candidates[n];
    for (unsigned j = 0; j < m; ++j) {
        unsigned k = 0;
        for (unsigned c = 0; c < size.channels; ++c)
            for (unsigned r = 0; r < p; ++r)
                for (unsigned s = 0; s < p; ++s, ++k) {
                    const float v = noisy[indices[j] + c * static_cast<std::size_t>(size.wh) + r * W + s];
                    noisyGroup[k * m + j] = v;
                    estimateGroup[k * m + j] = v;
                }
    }
    return m;
}

void estimateGroup(std::vector<float>& noisyGroup, std::vector<float>& estimateGroup, std::vector<float>& means,
                   std::vector<float>& covariance, unsigned& failures, const NlBayesSize& size,
                   const NlBayesParams& params, unsigned m) {
    const unsigned rows = params.patchSize * params.patchSize * size.channels;
    const float sigma2 = params.sigma * params.beta * params.sigma;
    centerGroup(estimateGroup.data(), means.data(), m, rows);
    centerGroup(noisyGroup.data(), means.data(), m, rows);
    groupCovariance(estimateGroup.data(), covariance.data(), m, rows);
    for (unsigned k = 0; k < rows; ++k) covariance[k * rows + k] += sigma2;
    if (invertSymmetric(covariance.data(), rows) == 0) {
        multiplyMatrices(estimateGroup.data(), covariance.data(), noisyGroup.data(), rows, rows, m);
        for (std::size_t i = 0; i < static_cast<std::size_t>(rows) * m; ++i)
            estimateGroup[i] = noisyGroup[i] - sigma2 * estimateGroup[i];
    } else {
        ++failures;
    }
    for (unsigned k = 0; k < rows; ++k)
        for (unsigned n = 0; n < m; ++n) estimateGroup[k * m + n] += means[k];
}

void denoiseTile(const std::vector<float>& noisy, std::vector<float>& out, const NlBayesSize& tileSize,
                 const NlBayesParams& params) {
    const std::uint32_t W = tileSize.width, H = tileSize.height;
    const unsigned rows = params.patchSize * params.patchSize * tileSize.channels;
    out.assign(tileSize.whc, 0.0f);
    std::vector<float> weight(tileSize.wh, 0.0f);
    std::vector<bool> mask(tileSize.wh, false);
    std::vector<float> noisyGroup(rows * kMaxGroup), estimate(rows * kMaxGroup), means(rows), covariance(rows * rows);
    std::vector<std::uint32_t> indices(kMaxGroup);
    unsigned failures = 0;
    const std::uint32_t edge = params.searchWindow;
    for (std::uint32_t y = edge; y + edge < H; ++y)
        for (std::uint32_t x = edge; x + edge < W; ++x) mask[y * W + x] = true;
    for (std::uint32_t ij = 0; ij < tileSize.wh; ij += params.step) {
        if (!mask[ij]) continue;
        const unsigned m = findSimilarPatches(noisy, ij, tileSize, params, noisyGroup, estimate, indices);
        estimateGroup(noisyGroup, estimate, means, covariance, failures, tileSize, params, m);
        aggregateGroup(out, weight, mask, estimate, indices, tileSize, params, m);
    }
    for (std::size_t c = 0; c < tileSize.channels; ++c)
        for (std::size_t j = 0; j < tileSize.wh; ++j) {
            const std::size_t k = c * tileSize.wh + j;
            out[k] = weight[j] > 0.0f ? out[k] / weight[j] : noisy[k];
        }
    if (failures > 0) std::printf("nInverseFailed = %u\n", failures);
}

namespace {

// Every tile filled by cut(tile, p, q), denoised and handed to
// paste(result, tileSize, grid, border, p, q) by the worker that denoised it,
// so the buffers of a tile live only while a worker holds it.
template <typename Cut, typename Paste>
void denoiseTiles(const NlBayesSize& size, float sigma, Cut cut, Paste paste) {
    const NlBayesParams params = nlBayesParams(sigma, size.channels);
    const unsigned border = params.borderWidth;
    const TileGrid g = tileGrid(size, kTiles);
    const NlBayesSize tileSize = nlBayesSize(g.tw + 2 * border, g.th + 2 * border, size.channels);
    tbb::parallel_for(tbb::blocked_range<unsigned>(0, g.columns * g.rows, 1),
                      [&](const tbb::blocked_range<unsigned>& r) {
                          for (unsigned n = r.begin(); n < r.end(); ++n) {
                              const unsigned p = n / g.columns, q = n % g.columns;
                              std::vector<float> tile, result;
                              cut(tile, tileSize, g, border, p, q);
                              denoiseTile(tile, result, tileSize, params);
                              tile = {};
                              paste(result, tileSize, g, border, p, q);
                          }
                      });
}

// The image on the 0..255 scale cut into its tiles, denoised tile by tile;
// write(i, r, g, b) takes each pixel's result back on the 0..1 scale,
// clamped. Every tile is cut before the first write, so the source may be
// the image written, and no planar copy of the whole image is made: the
// tiles are that copy, and each goes as soon as it is denoised.
template <typename Write>
void nlBayesDenoisePixels(const PixelRGB<float>* source, std::uint32_t width, std::uint32_t height, float strength,
                          Write write) {
    const NlBayesSize size = nlBayesSize(width, height, 3);
    if (size.wh == 0) return;
    const unsigned border = NlBayesParams{}.borderWidth;
    const TileGrid g = tileGrid(size, kTiles);
    const NlBayesSize tileSize = nlBayesSize(g.tw + 2 * border, g.th + 2 * border, size.channels);
    std::vector<std::vector<float>> tiles(static_cast<std::size_t>(g.columns) * g.rows);
    const auto read = [source](std::uint32_t c, std::size_t i) {
        const PixelRGB<float>& px = source[i];
        return clampUnit(c == 0 ? px.r : c == 1 ? px.g : px.b) * 255.0f;
    };
    tbb::parallel_for(std::size_t{0}, tiles.size(), [&](std::size_t n) {
        tiles[n].resize(tileSize.whc);
        cutTile(size, g, tiles[n].data(), tileSize, border, static_cast<unsigned>(n / g.columns),
                static_cast<unsigned>(n % g.columns), read);
    });
    const float scale = 1.0f / 255.0f;
    denoiseTiles(
        size, strength * 100.0f,
        [&](std::vector<float>& tile, const NlBayesSize&, const TileGrid&, unsigned, unsigned p, unsigned q) {
            tile.swap(tiles[p * g.columns + q]);
        },
        [&](const std::vector<float>& tile, const NlBayesSize& ts, const TileGrid& tg, unsigned b, unsigned p,
            unsigned q) {
            const float* planeR = tile.data();
            const float* planeG = planeR + ts.wh;
            const float* planeB = planeG + ts.wh;
            forEachInteriorRow(tg, size, ts, b, p, q, [&](std::size_t at, std::size_t from, std::size_t n) {
                for (std::size_t k = 0; k < n; ++k)
                    write(at + k, clampUnit(planeR[from + k] * scale), clampUnit(planeG[from + k] * scale),
                          clampUnit(planeB[from + k] * scale));
            });
        });
}

}  // namespace

int runNlBayesTiled(const std::vector<float>& noisy, std::vector<float>& out, const NlBayesSize& size, float sigma) {
    if (noisy.size() < size.whc) return 1;
    out.resize(noisy.size());
    if (size.wh == 0) return 0;
    denoiseTiles(
        size, sigma,
        [&](std::vector<float>& tile, const NlBayesSize& tileSize, const TileGrid& g, unsigned border, unsigned p,
            unsigned q) {
            tile.resize(tileSize.whc);
            cutTile(size, g, tile.data(), tileSize, border, p, q, planarReader(noisy.data(), size));
        },
        [&](const std::vector<float>& tile, const NlBayesSize& tileSize, const TileGrid& g, unsigned border, unsigned p,
            unsigned q) {
            for (std::uint32_t c = 0; c < size.channels; ++c)
                forEachInteriorRow(g, size, tileSize, border, p, q,
                                   [&](std::size_t at, std::size_t from, std::size_t n) {
                                       const float* row = tile.data() + c * std::size_t{tileSize.wh} + from;
                                       std::copy(row, row + n, out.begin() + c * std::size_t{size.wh} + at);
                                   });
        });
    return 0;
}

void nlBayesDenoise(const PixelRGB<float>* source, PixelRGB<float>* destination, std::uint32_t width,
                    std::uint32_t height, float strength) {
    nlBayesDenoisePixels(source, width, height, strength, [&](std::size_t i, float r, float g, float b) {
        destination[i] = {r, g, b};
    });
}

void nlBayesDenoiseBlend(PixelRGB<float>* image, std::uint32_t width, std::uint32_t height, float strength, float t) {
    nlBayesDenoisePixels(image, width, height, strength, [&](std::size_t i, float r, float g, float b) {
        PixelRGB<float>& px = image[i];
        px = {px.r + t * (r - px.r), px.g + t * (g - px.g), px.b + t * (b - px.b)};
    });
}

}  // namespace vusk
