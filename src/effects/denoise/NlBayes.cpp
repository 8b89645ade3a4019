#include "effects/denoise/NlBayes.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/MemoryManager.h"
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

// The fewest rows a band of a tile gets: a band also computes the groups
// that reach into it from the rows next to it, about ten rows' worth.
constexpr std::uint32_t kMinBandRows = 32;

// One reference patch whose group was computed: its anchor and which of the
// candidates of its search window, numbered row after row, joined it.
struct GroupRef {
    std::uint32_t anchor = 0;
    std::uint32_t high = 0;  // candidates 64 and up
    std::uint64_t low = 0;   // candidates 0..63
};

// The candidates of the search window around ij whose distance to the patch
// at ij lies under the threshold: the distance of the similarPatches-th
// closest one, or tau when that is larger.
GroupRef selectSimilar(const float* noisy, std::uint32_t ij, const NlBayesSize& size, const NlBayesParams& params) {
    const unsigned win = params.searchWindow, p = params.patchSize, W = size.width;
    const std::uint32_t ind = ij - ((win - 1) * (W + 1)) / 2;
    float distances[kMaxGroup];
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
        }
    float sorted[kMaxGroup];
    std::copy(distances, distances + count, sorted);
    const unsigned nth = std::min(params.similarPatches, count) - 1;
    std::nth_element(sorted, sorted + nth, sorted + count);
    const float threshold = std::max(sorted[nth], params.tau);
    GroupRef ref;
    ref.anchor = ij;
    for (unsigned n = 0; n < count; ++n)
        if (distances[n] < threshold) {
            if (n < 64)
                ref.low |= std::uint64_t{1} << n;
            else
                ref.high |= std::uint32_t{1} << (n - 64);
        }
    return ref;
}

// The anchors of ref's group in candidate order; returns their count.
unsigned groupAnchors(const GroupRef& ref, std::uint32_t width, unsigned win, std::uint32_t* indices) {
    const std::uint32_t ind = ref.anchor - ((win - 1) * (width + 1)) / 2;
    unsigned m = 0;
    const auto add = [&](unsigned n) { indices[m++] = ind + (n / win) * width + n % win; };
    for (std::uint64_t bits = ref.low; bits != 0; bits &= bits - 1) add(static_cast<unsigned>(std::countr_zero(bits)));
    for (std::uint32_t bits = ref.high; bits != 0; bits &= bits - 1)
        add(64u + static_cast<unsigned>(std::countr_zero(bits)));
    return m;
}

// The patches at indices as the columns of the noisy and the estimate group.
void gatherGroup(const float* noisy, const std::uint32_t* indices, unsigned m, const NlBayesSize& size, unsigned p,
                 float* noisyGroup, float* estimateGroup) {
    for (unsigned j = 0; j < m; ++j) {
        unsigned k = 0;
        for (unsigned c = 0; c < size.channels; ++c)
            for (unsigned r = 0; r < p; ++r)
                for (unsigned s = 0; s < p; ++s, ++k) {
                    const float v = noisy[indices[j] + c * static_cast<std::size_t>(size.wh) + r * size.width + s];
                    noisyGroup[k * m + j] = v;
                    estimateGroup[k * m + j] = v;
                }
    }
}

// Adds the estimates of a group to the sums and counts of rows [rowBegin,
// rowEnd) only, held by the band in a ring of ringRows rows: row y in row
// y % ringRows of each of its planes (ringRows rows each, one after another
// in sum, one plane in weight). Each sample receives the patches of one group
// in their order, so a band that sees the groups in scan order adds exactly
// as one pass over the whole tile would.
void aggregateRows(float* sum, float* weight, const float* estimate, const std::uint32_t* indices, unsigned m,
                   const NlBayesSize& size, unsigned p, std::uint32_t rowBegin, std::uint32_t rowEnd,
                   std::uint32_t ringRows) {
    const std::uint32_t W = size.width;
    const std::size_t plane = std::size_t{ringRows} * W;
    for (unsigned n = 0; n < m; ++n) {
        const std::uint32_t a = indices[n], ay = a / W, ax = a - ay * W;
        if (ay >= rowEnd || ay + p <= rowBegin) continue;
        const unsigned r0 = rowBegin > ay ? rowBegin - ay : 0, r1 = std::min<std::uint32_t>(p, rowEnd - ay);
        // Sample (r, s) of the patch, within a plane of the ring.
        const auto at = [&](unsigned r, unsigned s) { return std::size_t{(ay + r) % ringRows} * W + ax + s; };
        for (unsigned c = 0; c < size.channels; ++c)
            for (unsigned r = r0; r < r1; ++r)
                for (unsigned s = 0; s < p; ++s) sum[c * plane + at(r, s)] += estimate[((c * p + r) * p + s) * m + n];
        // Every channel of a pixel is covered as often: one count per pixel.
        for (unsigned r = r0; r < r1; ++r)
            for (unsigned s = 0; s < p; ++s) weight[at(r, s)] += 1.0f;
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
    // Rows of every channel in parallel: the tiles alone are too few to
    // keep all cores busy.
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, size.channels * tileSize.height, 16),
                      [&](const tbb::blocked_range<std::uint32_t>& range) {
                          for (std::uint32_t cy = range.begin(); cy < range.end(); ++cy) {
                              const std::uint32_t c = cy / tileSize.height, y = cy % tileSize.height;
                              const std::uint32_t sy =
                                  reflect(reflect(std::int64_t(p) * g.th + y - border, g.padded.height), size.height);
                              const std::size_t row = static_cast<std::size_t>(sy) * size.width;
                              float* out = tile + static_cast<std::size_t>(c) * tileSize.wh +
                                           static_cast<std::size_t>(y) * tileSize.width;
                              for (std::uint32_t x = 0; x < tileSize.width; ++x) out[x] = read(c, row + columnOf[x]);
                          }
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
                forEachInteriorRow(g, size, tileSize, border, p, q, 0, tileSize.height,
                                   [&](std::size_t at, std::size_t from, std::size_t n) {
                                       const float* row = tile + static_cast<std::size_t>(c) * tileSize.wh + from;
                                       std::copy(row, row + n,
                                                 image.begin() + static_cast<std::size_t>(c) * size.wh + at);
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
    const GroupRef ref = selectSimilar(noisy.data(), ij, size, params);
    const unsigned m = groupAnchors(ref, size.width, params.searchWindow, indices.data());
    gatherGroup(noisy.data(), indices.data(), m, size, params.patchSize, noisyGroup.data(), estimateGroup.data());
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

namespace {

// One tile being denoised. The scan decides, in raster order, which
// references get a group (a reference covered by an earlier group is
// skipped, so each decision waits for the ones before it) and keeps each
// group's members; the groups' estimates, the costly part, are computed by
// bands of rows in parallel, each following the scan. A band computes every
// group that reaches its rows in scan order and adds only to its rows, so the
// sums do not depend on how the tile is cut into bands.
//
// A band sums into a ring of the few rows its groups still reach (see
// BandRoom) and hands each row on once no later group reaches it, so only
// those rows of the bands under way hold sums, however long the bands.
// The rows a band's groups reach while it computes one reference row: from
// half the search window above it to half the window and a patch below.
std::uint32_t ringRowsFor(const NlBayesParams& params) { return params.searchWindow + params.patchSize - 1; }

class BandRoom;
struct TileWork {
    const float* noisy = nullptr;
    NlBayesSize size;
    NlBayesParams params;
    std::uint32_t bandRows = 0;
    BandRoom* room = nullptr;
    const ImageProcessingStatus* status = nullptr;  // asked once a row by the scan and the bands; may be null
    std::vector<std::vector<GroupRef>> refsOfRow;
    std::atomic<std::uint32_t> decided{0};  // rows of refsOfRow the scan has decided
    std::atomic<unsigned> failures{0};
    std::atomic<unsigned> pending{0};  // bands still running, and the scan
    // Final rows of the tile (see runTile), and what runs after the last.
    std::function<void(const float*, std::size_t, std::uint32_t, std::uint32_t)> rowsDone;
    std::function<void()> done;

    // Reference rows a band reads above its first row and below its last: a
    // group's patches lie within half rows of its reference and reach p - 1
    // rows below their anchors.
    std::uint32_t above() const { return (params.searchWindow - 1) / 2 + params.patchSize - 1; }
    std::uint32_t below() const { return (params.searchWindow - 1) / 2; }
    std::uint32_t ringRows() const { return ringRowsFor(params); }

    // A band or the scan is over; after the last, the failures are told and
    // done runs (which may end this work).
    void finishOne() {
        if (--pending > 0) return;
        if (const unsigned n = failures.load(); n > 0) std::printf("nInverseFailed = %u\n", n);
        // done may end this work, its own function with it.
        const std::function<void()> last = done;
        last();
    }
};

// The rows of a band when the caller names none: one band on one thread,
// else about one band a thread over all the tiles running together (the
// threads left over when the scans end take rows over from running bands,
// see BandRoom).
std::uint32_t bandRowsFor(std::uint32_t height, unsigned tiles) {
    const auto threads = static_cast<unsigned>(std::max(1, tbb::this_task_arena::max_concurrency()));
    if (threads <= 1) return std::max<std::uint32_t>(height, 1);
    const unsigned perTile = (threads + tiles - 1) / tiles;
    return std::max(kMinBandRows, (height + perTile - 1) / perTile);
}

// How far the scan of a tile is ahead of a band when the band starts: it
// decides a row many times faster than a band computes one, so a band
// catches it up only when the scan's thread is paused for longer than the
// band takes for these rows.
constexpr std::uint32_t kScanLead = 64;

// The fewest rows a thread with nothing else to do takes over from a band
// still running: each piece taken computes again the groups of about ten
// rows next to it.
constexpr std::uint32_t kMinTakenRows = 16;

// The band a thread is running, as the others see it: rows [begin, end) of
// work, end lowered by another thread that takes the rest over; rows before
// handed are handed on.
struct RunningBand {
    TileWork* work = nullptr;  // none while the thread runs no band
    std::uint32_t begin = 0, handed = 0;
    std::atomic<std::uint32_t> end{0};
    std::atomic<std::uint32_t> at{0};  // the reference row it computes now
};

// The bands of a tiling: those waiting to start, in the order they were
// queued, and those under way with their rings of sums and counts, in memory
// the caller holds, one ring for each thread of the arena, each band in that
// of the thread running it (a thread runs one band of a tiling at a time: a
// band waits for no task, so no other band starts on its thread meanwhile).
// Every task of the tiling starts the band waiting longest; when none waits,
// it takes the far half of the rows left to the band with the most work
// left, so that the last bands of a tiling do not leave threads idle. The
// bands are cut where the work needs it; the sums do not depend on the cut.
class BandRoom {
public:
    // Floats of room for the bands of tiles of tileSize denoised with params.
    static std::size_t floatsFor(const NlBayesSize& tileSize, const NlBayesParams& params) {
        return threads() * ringFloats(tileSize, params);
    }

    BandRoom(float* room, const NlBayesSize& tileSize, const NlBayesParams& params, std::uint32_t minTakenRows)
        : room_(room),
          slots_(threads()),
          ringFloats_(ringFloats(tileSize, params)),
          minTaken_(std::max<std::uint32_t>(minTakenRows, 1)),
          running_(std::make_unique<RunningBand[]>(slots_)) {}

    // Rows [b0, b1) of work wait to start; a task that runs run follows.
    void queue(TileWork* work, std::uint32_t b0, std::uint32_t b1) {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back({work, b0, b1});
    }

    // On the calling thread, the bands waiting, then the pieces it takes
    // over from the bands still running, until there are none; band(work,
    // b0, b1, ring, running) computes one.
    template <typename Band>
    void run(Band band) {
        const int slot = tbb::this_task_arena::current_thread_index();
        if (slot < 0 || static_cast<std::size_t>(slot) >= slots_) {
            // Only reached outside the arena the room was made for: a band
            // runs in room of its own and is not shared.
            Waiting next;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (waiting_.empty()) return;
                next = waiting_.front();
                waiting_.pop_front();
            }
            PoolBlock own(ringFloats_ * sizeof(float));
            band(*next.work, next.b0, next.b1, own.as<float>(), nullptr);
            next.work->finishOne();
            return;
        }
        float* ring = room_ + static_cast<std::size_t>(slot) * ringFloats_;
        RunningBand& self = running_[static_cast<std::size_t>(slot)];
        while (next(self)) {
            TileWork& work = *self.work;
            band(work, self.begin, self.end.load(std::memory_order_relaxed), ring, &self);
            work.finishOne();
        }
    }

    // The rows of self's piece up to limit (no further than its end) that
    // may be handed on now, as [from, to), and from then on not taken over.
    void handOn(RunningBand& self, std::uint32_t limit, std::uint32_t& from, std::uint32_t& to) {
        const std::lock_guard<std::mutex> lock(mutex_);
        from = self.handed;
        to = std::max(from, std::min(limit, self.end.load(std::memory_order_relaxed)));
        self.handed = to;
    }

    // The end of the piece self runs, no longer shared: no other thread
    // takes rows from it after this.
    std::uint32_t close(RunningBand& self) {
        const std::lock_guard<std::mutex> lock(mutex_);
        self.work = nullptr;
        return self.end.load(std::memory_order_relaxed);
    }

    // How many pieces were taken over from running bands so far.
    unsigned taken() const { return taken_.load(); }

private:
    static std::size_t threads() {
        return static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    }
    static std::size_t ringFloats(const NlBayesSize& tileSize, const NlBayesParams& params) {
        return std::size_t{ringRowsFor(params)} * tileSize.width * (tileSize.channels + 1);
    }

    static void start(RunningBand& self, TileWork* work, std::uint32_t b0, std::uint32_t b1) {
        self.work = work;
        self.begin = b0;
        self.handed = b0;
        self.end.store(b1, std::memory_order_relaxed);
        self.at.store(b0 > work->above() ? b0 - work->above() : 0, std::memory_order_relaxed);
    }

    // Self started on the band waiting longest, or else on the far part of
    // the running band with the most reference rows left; false when none
    // has enough rows left to share.
    bool next(RunningBand& self) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!waiting_.empty()) {
            const Waiting band = waiting_.front();
            waiting_.pop_front();
            start(self, band.work, band.b0, band.b1);
            return true;
        }
        RunningBand* best = nullptr;
        std::uint32_t bestSplit = 0, bestLeft = 0;
        for (std::size_t i = 0; i < slots_; ++i) {
            RunningBand& other = running_[i];
            if (other.work == nullptr || &other == &self) continue;
            const TileWork& w = *other.work;
            const std::uint32_t end = other.end.load(std::memory_order_relaxed);
            const std::uint32_t at = other.at.load(std::memory_order_relaxed);
            const std::uint32_t last = std::min(w.size.height, end + w.below());
            if (last <= at) continue;
            // Split where both halves have as many reference rows to compute
            // (the taker starts above() rows above its first), past the rows
            // already handed on.
            const std::uint32_t split = std::max({(at + end + w.above()) / 2 + 1, other.begin + 1, other.handed});
            if (split >= end || end - split < minTaken_) continue;
            if (last - at > bestLeft) {
                bestLeft = last - at;
                best = &other;
                bestSplit = split;
            }
        }
        if (best == nullptr) return false;
        ++best->work->pending;
        start(self, best->work, bestSplit, best->end.load(std::memory_order_relaxed));
        best->end.store(bestSplit, std::memory_order_relaxed);
        ++taken_;
        return true;
    }

    struct Waiting {
        TileWork* work = nullptr;
        std::uint32_t b0 = 0, b1 = 0;
    };

    float* room_;
    std::size_t slots_, ringFloats_;
    std::uint32_t minTaken_;
    std::unique_ptr<RunningBand[]> running_;
    std::mutex mutex_;
    std::deque<Waiting> waiting_;
    std::atomic<unsigned> taken_{0};
};

// Rows [rowBegin, rowEnd) of work denoised in ring (the sums' planes of
// ringRows() rows one after another, then one plane of counts, see
// aggregateRows): every group that reaches them in scan order, waiting for
// the scan where the band catches it up; each row, once no later group
// reaches it, divided by its counts (the noisy sample where none) and handed
// to work.rowsDone. When running is given, other threads may take the band's
// last rows over meanwhile.
void denoiseBand(TileWork& work, BandRoom& room, std::uint32_t rowBegin, std::uint32_t rowEnd, float* ring,
                 RunningBand* running) {
    const NlBayesSize& size = work.size;
    const NlBayesParams& params = work.params;
    const unsigned p = params.patchSize;
    const unsigned rows = p * p * size.channels;
    const std::uint32_t W = size.width, ringRows = work.ringRows();
    const std::size_t plane = std::size_t{ringRows} * W;
    float* weight = ring + plane * size.channels;
    std::fill(ring, weight + plane, 0.0f);
    std::vector<float> noisyGroup(rows * kMaxGroup), estimate(rows * kMaxGroup), means(rows), covariance(rows * rows);
    std::uint32_t indices[kMaxGroup];
    // Failures by reference row of the band, counted for the rows it keeps.
    std::vector<unsigned> failedInRow(rowEnd - rowBegin, 0);
    unsigned elsewhere = 0;
    // Rows [from, to) are final: divided, handed on, and their ring rows
    // cleared for the rows that follow.
    const auto handOn = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t y = from; y < to; ++y) {
            const std::size_t at = std::size_t{y % ringRows} * W;
            const float* noisyRow = work.noisy + std::size_t{y} * W;
            for (std::size_t c = 0; c < size.channels; ++c) {
                float* row = ring + c * plane + at;
                for (std::uint32_t x = 0; x < W; ++x)
                    row[x] = weight[at + x] > 0.0f ? row[x] / weight[at + x] : noisyRow[c * size.wh + x];
            }
            work.rowsDone(ring + at, plane, y, y + 1);
            for (std::size_t c = 0; c < size.channels; ++c) std::fill_n(ring + c * plane + at, W, 0.0f);
            std::fill_n(weight + at, W, 0.0f);
        }
    };
    std::uint32_t handed = rowBegin;
    for (std::uint32_t y = rowBegin > work.above() ? rowBegin - work.above() : 0;; ++y) {
        const std::uint32_t end = running != nullptr ? running->end.load(std::memory_order_relaxed) : rowEnd;
        if (y >= std::min(size.height, end + work.below())) break;
        if (running != nullptr) running->at.store(y, std::memory_order_relaxed);
        // A stop leaves the band here; its rows not handed on stay unwritten.
        throwIfCanceled(work.status);
        // The scan runs ahead of the bands by far; a band that starts close
        // behind it may catch it up.
        while (work.decided.load(std::memory_order_acquire) <= y) std::this_thread::yield();
        unsigned& failed = y >= rowBegin && y < rowEnd ? failedInRow[y - rowBegin] : elsewhere;
        for (const GroupRef& ref : work.refsOfRow[y]) {
            const unsigned m = groupAnchors(ref, W, params.searchWindow, indices);
            gatherGroup(work.noisy, indices, m, size, p, noisyGroup.data(), estimate.data());
            estimateGroup(noisyGroup, estimate, means, covariance, failed, size, params, m);
            aggregateRows(ring, weight, estimate.data(), indices, m, size, p, rowBegin, rowEnd, ringRows);
        }
        // No group of a later reference reaches the rows above y + 1 - half.
        const std::uint32_t final = y + 1 > work.below() ? y + 1 - work.below() : 0;
        if (final > handed) {
            std::uint32_t from = handed, to = std::min(final, end);
            if (running != nullptr) room.handOn(*running, final, from, to);
            handOn(from, to);
            handed = to;
        }
    }
    const std::uint32_t kept = running != nullptr ? room.close(*running) : rowEnd;
    handOn(handed, kept);
    unsigned failures = 0;
    for (std::uint32_t y = rowBegin; y < kept; ++y) failures += failedInRow[y - rowBegin];
    if (failures > 0) work.failures += failures;
}

// Denoises work in group: scans it here and queues each band, with a task of
// the group to run it, as soon as the scan has reached its rows, and once all
// are decided, as many tasks more as threads, which take rows over from the
// bands still running (see BandRoom). work.rowsDone(rows, plane,
// rowBegin, rowEnd) gets final rows, from the thread that made them, sample
// (c, y, x) at c * plane + (y - rowBegin) * width + x, valid for that call
// only; work.done() runs once, after the last band.
void runTile(tbb::task_group& group, TileWork& work) {
    const NlBayesSize& size = work.size;
    const NlBayesParams& params = work.params;
    const std::uint32_t W = size.width, H = size.height, bandRows = std::max<std::uint32_t>(work.bandRows, 1);
    const std::uint32_t bands = (H + bandRows - 1) / bandRows;
    BandRoom& room = *work.room;
    work.refsOfRow.assign(H, {});
    work.decided = 0;
    work.pending = bands + 1;
    const auto band = [&room](TileWork& w, std::uint32_t b0, std::uint32_t b1, float* ring, RunningBand* running) {
        denoiseBand(w, room, b0, b1, ring, running);
    };
    std::uint32_t nextBand = 0;
    // Rows [0, known) are decided: start the bands the scan has passed far
    // enough not to be caught up while its thread is paused.
    const auto release = [&](std::uint32_t known) {
        work.decided.store(known, std::memory_order_release);
        for (; nextBand < bands; ++nextBand) {
            const std::uint32_t b0 = nextBand * bandRows, b1 = std::min(H, b0 + bandRows);
            if (std::min(H, b0 + work.below() + kScanLead) > known) break;
            room.queue(&work, b0, b1);
            group.run([&room, band] { room.run(band); });
        }
    };
    // A scan that fails half way (memory, a stop) lets the bands it started run out
    // over what it decided, rather than wait for rows that never come; the
    // failure then reaches whoever waits for the group.
    try {
        std::vector<bool> mask(size.wh, false);
        const std::uint32_t edge = params.searchWindow;
        for (std::uint32_t y = edge; y + edge < H; ++y)
            for (std::uint32_t x = edge; x + edge < W; ++x) mask[y * W + x] = true;
        std::uint32_t indices[kMaxGroup];
        std::uint32_t row = 0;
        for (std::uint32_t ij = 0; ij < size.wh; ij += params.step) {
            if (const std::uint32_t y = ij / W; y > row) {
                row = y;
                release(row);
                throwIfCanceled(work.status);
            }
            if (!mask[ij]) continue;
            const GroupRef ref = selectSimilar(work.noisy, ij, size, params);
            const unsigned m = groupAnchors(ref, W, params.searchWindow, indices);
            for (unsigned n = 0; n < m; ++n) {
                const std::uint32_t a = indices[n];
                mask[a] = false;
                if (params.pasteBoost) {
                    mask[a - W] = false;
                    mask[a + W] = false;
                    mask[a - 1] = false;
                    mask[a + 1] = false;
                }
            }
            work.refsOfRow[row].push_back(ref);
        }
    } catch (...) {
        work.decided.store(H, std::memory_order_release);
        throw;
    }
    release(H);
    const int helpers = tbb::this_task_arena::max_concurrency();
    for (int i = 1; i < helpers; ++i) group.run([&room, band] { room.run(band); });
    work.finishOne();
}

}  // namespace

void denoiseTile(const std::vector<float>& noisy, std::vector<float>& out, const NlBayesSize& tileSize,
                 const NlBayesParams& params, std::uint32_t bandRows, std::uint32_t minTakenRows, unsigned* taken,
                 const ImageProcessingStatus* status) {
    TileWork work;
    work.noisy = noisy.data();
    work.status = status;
    work.size = tileSize;
    work.params = params;
    work.bandRows = bandRows > 0 ? bandRows : bandRowsFor(tileSize.height, 1);
    PoolBlock roomBlock(BandRoom::floatsFor(tileSize, params) * sizeof(float));
    BandRoom room(roomBlock.as<float>(), tileSize, params, minTakenRows > 0 ? minTakenRows : kMinTakenRows);
    work.room = &room;
    out.resize(tileSize.whc);
    work.rowsDone = [&](const float* rows, std::size_t plane, std::uint32_t b0, std::uint32_t b1) {
        const std::size_t n = std::size_t{b1 - b0} * tileSize.width;
        for (std::uint32_t c = 0; c < tileSize.channels; ++c)
            std::copy(rows + c * plane, rows + c * plane + n,
                      out.begin() + c * std::size_t{tileSize.wh} + std::size_t{b0} * tileSize.width);
    };
    work.done = [] {};
    tbb::task_group group;
    // The scan runs in the group too, so that a failure in it still waits
    // for the bands that read work.
    group.run([&] { runTile(group, work); });
    group.wait();
    if (taken != nullptr) *taken = room.taken();
}

namespace {

// Every tile of an image with its border, one after another, each a planar
// image, and the room of the bands that denoise them, all in one pool block:
// a tiling's memory is one large block, which the pool reuses for the next
// full-size buffers and which never stays mapped in the C library's heaps
// after its release, as the many band-sized blocks of every level would.
// The idle blocks that block cannot reuse go back first (see
// PoolBlock::AloneInPool).
class TileSet {
public:
    TileSet(const NlBayesSize& wholeSize, const NlBayesParams& runParams)
        : size(wholeSize),
          params(runParams),
          border(runParams.borderWidth),
          grid(tileGrid(wholeSize, kTiles)),
          tileSize(nlBayesSize(grid.tw + 2 * border, grid.th + 2 * border, wholeSize.channels)),
          count(grid.columns * grid.rows),
          bandRows(bandRowsFor(tileSize.height, count)),
          tileFloats_(std::size_t{count} * tileSize.whc),
          block_((tileFloats_ + BandRoom::floatsFor(tileSize, runParams)) * sizeof(float), PoolBlock::AloneInPool{}),
          room_(block_.as<float>() + tileFloats_, tileSize, runParams, kMinTakenRows) {}

    float* tile(unsigned n) const { return block_.as<float>() + std::size_t{n} * tileSize.whc; }
    BandRoom& room() const { return room_; }

    // Every tile cut from the image (see cutTile), side by side.
    template <typename Read>
    void cut(Read read) const {
        tbb::parallel_for(0u, count, [&](unsigned n) {
            cutTile(size, grid, tile(n), tileSize, border, n / grid.columns, n % grid.columns, read);
        });
    }

    // Rows [rowBegin, rowEnd) of band, final rows of tile n as runTile gives
    // them, as f(imageOffset, band, count) for every row of them in the
    // tile's interior: count samples of each of the band's planes from band.
    template <typename F>
    void forEachBandRow(unsigned n, const float* band, std::uint32_t rowBegin, std::uint32_t rowEnd, F f) const {
        const std::size_t first = std::size_t{rowBegin} * tileSize.width;
        forEachInteriorRow(grid, size, tileSize, border, n / grid.columns, n % grid.columns, rowBegin, rowEnd,
                           [&](std::size_t at, std::size_t from, std::size_t k) { f(at, band + (from - first), k); });
    }

    const NlBayesSize size;
    const NlBayesParams params;  // those the tiles are denoised with, which size the bands' rings
    const unsigned border;
    const TileGrid grid;
    const NlBayesSize tileSize;
    const unsigned count;
    const std::uint32_t bandRows;

private:
    const std::size_t tileFloats_;
    PoolBlock block_;
    mutable BandRoom room_;
};

// Every tile of tiles denoised, its bands of rows running side by side with
// the other tiles'; paste(n, rows, plane, rowBegin, rowEnd) takes final rows
// of tile n (laid out as runTile gives them) from the thread that made them.
template <typename Paste>
void denoiseTiles(const TileSet& tiles, Paste paste, const ImageProcessingStatus* status = nullptr) {
    std::vector<std::unique_ptr<TileWork>> works(tiles.count);
    tbb::task_group group;
    for (unsigned n = 0; n < tiles.count; ++n)
        group.run([&, n] {
            works[n] = std::make_unique<TileWork>();
            TileWork& work = *works[n];
            work.noisy = tiles.tile(n);
            work.size = tiles.tileSize;
            work.params = tiles.params;
            work.bandRows = tiles.bandRows;
            work.room = &tiles.room();
            work.status = status;
            work.rowsDone = [&, n](const float* rows, std::size_t plane, std::uint32_t b0, std::uint32_t b1) {
                paste(n, rows, plane, b0, b1);
            };
            work.done = [&, n] { works[n].reset(); };
            runTile(group, work);
        });
    group.wait();
}

// The image on the 0..255 scale cut into its tiles, denoised tile by tile;
// write(i, r, g, b) takes each pixel's result back on the 0..1 scale,
// clamped. Every tile is cut before the first write, so the source may be
// the image written, and no planar copy of the whole image is made: the
// tiles are that copy.
template <typename Write>
void nlBayesDenoisePixels(const PixelRGB<float>* source, std::uint32_t width, std::uint32_t height, float strength,
                          Write write, const ImageProcessingStatus* status = nullptr) {
    const NlBayesSize size = nlBayesSize(width, height, 3);
    if (size.wh == 0) return;
    const float sigma = strength * 100.0f;
    const TileSet tiles(size, nlBayesParams(sigma, size.channels));
    tiles.cut([source](std::uint32_t c, std::size_t i) {
        const PixelRGB<float>& px = source[i];
        return clampUnit(c == 0 ? px.r : c == 1 ? px.g : px.b) * 255.0f;
    });
    const float scale = 1.0f / 255.0f;
    denoiseTiles(
        tiles,
        [&](unsigned n, const float* band, std::size_t plane, std::uint32_t b0, std::uint32_t b1) {
            tiles.forEachBandRow(n, band, b0, b1, [&](std::size_t at, const float* r, std::size_t k) {
                const float* g = r + plane;
                const float* b = g + plane;
                for (std::size_t j = 0; j < k; ++j)
                    write(at + j, clampUnit(r[j] * scale), clampUnit(g[j] * scale), clampUnit(b[j] * scale));
            });
        },
        status);
}

}  // namespace

int runNlBayesTiled(const std::vector<float>& noisy, std::vector<float>& out, const NlBayesSize& size, float sigma) {
    if (noisy.size() < size.whc) return 1;
    out.resize(noisy.size());
    if (size.wh == 0) return 0;
    const TileSet tiles(size, nlBayesParams(sigma, size.channels));
    tiles.cut(planarReader(noisy.data(), size));
    denoiseTiles(
        tiles, [&](unsigned n, const float* band, std::size_t plane, std::uint32_t rowBegin, std::uint32_t rowEnd) {
            tiles.forEachBandRow(n, band, rowBegin, rowEnd, [&](std::size_t at, const float* row, std::size_t k) {
                for (std::uint32_t c = 0; c < size.channels; ++c)
                    std::copy(row + c * plane, row + c * plane + k, out.begin() + c * std::size_t{size.wh} + at);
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

void nlBayesDenoiseBlend(PixelRGB<float>* image, std::uint32_t width, std::uint32_t height, float strength, float t,
                         const ImageProcessingStatus* status) {
    nlBayesDenoisePixels(
        image, width, height, strength,
        [&](std::size_t i, float r, float g, float b) {
            PixelRGB<float>& px = image[i];
            px = {px.r + t * (r - px.r), px.g + t * (g - px.g), px.b + t * (b - px.b)};
        },
        status);
}

}  // namespace vusk
