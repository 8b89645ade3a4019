#include "effects/denoise/NlBayes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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
                for (unsigned s = 0; s < p; ++s, ++k) {
                    const std::size_t at = a + c * size.wh + r * size.width + s;
                    sum[at] += estimate[k * m + n];
                    weight[at] += 1.0f;
                }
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

int splitIntoTiles(const std::vector<float>& image, std::vector<std::vector<float>>& tiles, const NlBayesSize& size,
                   NlBayesSize& tileSize, unsigned border, unsigned parts) {
    unsigned columns = 1, rows = 1;
    splitTileGrid(parts, columns, rows);
    const std::uint32_t tw = (size.width + columns - 1) / columns, th = (size.height + rows - 1) / rows;
    const NlBayesSize paddedSize = nlBayesSize(tw * columns, th * rows, size.channels);
    std::vector<float> padded;
    if (padToSize(image, padded, size, paddedSize) != 0) return 1;
    std::vector<float> bordered;
    addMirrorBorder(padded, bordered, paddedSize, border);
    const std::uint32_t bw = paddedSize.width + 2 * border, bh = paddedSize.height + 2 * border;
    tileSize = nlBayesSize(tw + 2 * border, th + 2 * border, size.channels);
    tiles.assign(static_cast<std::size_t>(columns) * rows, std::vector<float>(tileSize.whc));
    for (unsigned p = 0; p < rows; ++p)
        for (unsigned q = 0; q < columns; ++q) {
            std::vector<float>& tile = tiles[p * columns + q];
            for (std::uint32_t c = 0; c < size.channels; ++c)
                for (std::uint32_t y = 0; y < tileSize.height; ++y) {
                    const float* row = bordered.data() + static_cast<std::size_t>(c) * bw * bh +
                                       static_cast<std::size_t>(p * th + y) * bw + q * tw;
                    std::copy(row, row + tileSize.width,
                              tile.begin() + static_cast<std::size_t>(c) * tileSize.wh +
                                  static_cast<std::size_t>(y) * tileSize.width);
                }
        }
    return 0;
}

int mergeTiles(std::vector<float>& image, const std::vector<std::vector<float>>& tiles, const NlBayesSize& size,
               const NlBayesSize& tileSize, unsigned border) {
    unsigned columns = 1, rows = 1;
    splitTileGrid(static_cast<unsigned>(tiles.size()), columns, rows);
    const std::uint32_t tw = tileSize.width - 2 * border, th = tileSize.height - 2 * border;
    const NlBayesSize paddedSize = nlBayesSize(tw * columns, th * rows, size.channels);
    std::vector<float> padded(paddedSize.whc);
    for (unsigned p = 0; p < rows; ++p)
        for (unsigned q = 0; q < columns; ++q) {
            const std::vector<float>& tile = tiles[p * columns + q];
            for (std::uint32_t c = 0; c < size.channels; ++c)
                for (std::uint32_t y = 0; y < th; ++y) {
                    const float* row = tile.data() + static_cast<std::size_t>(c) * tileSize.wh +
                                       static_cast<std::size_t>(y + border) * tileSize.width + border;
                    std::copy(row, row + tw,
                              padded.begin() + static_cast<std::size_t>(c) * paddedSize.wh +
                                  static_cast<std::size_t>(p * th + y) * paddedSize.width + q * tw);
                }
        }
    return cropToSize(image, padded, size, paddedSize);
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
    std::vector<float> weight(tileSize.whc, 0.0f);
    std::vector<bool> mask(tileSize.wh, false);
    std::vector<float> noisyGroup(rows * kMaxGroup), estimate(rows * kMaxGroup), means(rows),
        covariance(rows * rows);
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
    for (std::size_t k = 0; k < tileSize.whc; ++k) out[k] = weight[k] > 0.0f ? out[k] / weight[k] : noisy[k];
    if (failures > 0) std::printf("nInverseFailed = %u\n", failures);
}

int runNlBayesTiled(const std::vector<float>& noisy, std::vector<float>& out, const NlBayesSize& size, float sigma) {
    out.resize(noisy.size());
    const NlBayesParams params = nlBayesParams(sigma, size.channels);
    std::vector<std::vector<float>> tiles;
    NlBayesSize tileSize;
    if (splitIntoTiles(noisy, tiles, size, tileSize, params.borderWidth, kTiles) != 0) return 1;
    std::vector<std::vector<float>> results(tiles.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tiles.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t n = r.begin(); n < r.end(); ++n) denoiseTile(tiles[n], results[n], tileSize, params);
    });
    return mergeTiles(out, results, size, tileSize, params.borderWidth) == 0 ? 0 : 1;
}

void nlBayesDenoise(const PixelRGB<float>* source, PixelRGB<float>* destination, std::uint32_t width,
                    std::uint32_t height, float strength) {
    const NlBayesSize size = nlBayesSize(width, height, 3);
    if (size.wh == 0) return;
    std::vector<float> noisy(size.whc), out;
    const std::size_t wh = size.wh;
    forEachPixelIndex(static_cast<int>(width), static_cast<int>(height), [&](std::int64_t i) {
        noisy[i] = clampUnit(source[i].r) * 255.0f;
        noisy[wh + i] = clampUnit(source[i].g) * 255.0f;
        noisy[2 * wh + i] = clampUnit(source[i].b) * 255.0f;
    });
    if (runNlBayesTiled(noisy, out, size, strength * 100.0f) != 0) return;
    const float scale = 1.0f / 255.0f;
    forEachPixelIndex(static_cast<int>(width), static_cast<int>(height), [&](std::int64_t i) {
        destination[i] = {clampUnit(out[i] * scale), clampUnit(out[wh + i] * scale), clampUnit(out[2 * wh + i] * scale)};
    });
}

}  // namespace vusk
