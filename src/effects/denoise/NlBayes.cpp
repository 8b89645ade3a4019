#include "effects/denoise/NlBayes.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <numeric>
#include <vector>

#include "core/MemoryManager.h"
#include "effects/denoise/NlBayesGroups.h"
#include "effects/denoise/NlBayesTiling.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr unsigned kTiles = 8;

// How many tiles of an image are held at once, each cut when its turn
// comes: enough that the serial scans of some overlap the bands of others,
// few enough that the tiles are not a second copy of the image.
constexpr unsigned kTilesAtOnce = 3;

// The fewest rows a band of a tile gets: a band also computes the groups
// that reach into it from the rows next to it, about ten rows' worth.
constexpr std::uint32_t kMinBandRows = 32;

// Bands a tile is cut into for each thread that shares it: more than one,
// so that the last bands of a tile do not leave threads idle.
constexpr unsigned kBandsPerThread = 2;

unsigned arenaThreads() { return static_cast<unsigned>(std::max(1, tbb::this_task_arena::max_concurrency())); }

// The rows of a band when the caller names none: one band on one thread,
// else a few bands a thread over the tiles denoised together.
std::uint32_t bandRowsFor(std::uint32_t height, unsigned tiles) {
    const unsigned threads = arenaThreads();
    if (threads <= 1) return std::max<std::uint32_t>(height, 1);
    const unsigned perTile = (kBandsPerThread * threads + tiles - 1) / tiles;
    return std::max(kMinBandRows, (height + perTile - 1) / perTile);
}

// The rows a band's groups reach while it computes one reference row: from
// half the search window above it to half the window and a patch below.
std::uint32_t ringRowsFor(const NlBayesParams& params) { return params.searchWindow + params.patchSize - 1; }

// The rings of sums and counts the bands of a pass add into, one for each
// thread of the arena, in memory the caller holds: a band waits for no other
// work, so a thread runs one band at a time, in its own ring.
class BandRings {
public:
    static std::size_t floatsFor(const NlBayesSize& tileSize, const NlBayesParams& params) {
        return arenaThreads() * ringFloats(tileSize, params);
    }

    BandRings(float* room, const NlBayesSize& tileSize, const NlBayesParams& params)
        : room_(room), slots_(arenaThreads()), ringFloats_(ringFloats(tileSize, params)) {}

    // f(ring) with the calling thread's ring.
    template <typename F>
    void withRing(F f) const {
        const int slot = tbb::this_task_arena::current_thread_index();
        if (slot < 0 || static_cast<unsigned>(slot) >= slots_) {
            // Only reached outside the arena the rings were made for.
            PoolBlock own(ringFloats_ * sizeof(float));
            f(own.as<float>());
            return;
        }
        f(room_ + static_cast<std::size_t>(slot) * ringFloats_);
    }

private:
    static std::size_t ringFloats(const NlBayesSize& tileSize, const NlBayesParams& params) {
        return std::size_t{ringRowsFor(params)} * tileSize.width * (tileSize.channels + 1);
    }

    float* room_;
    unsigned slots_;
    std::size_t ringFloats_;
};

// One tile being denoised. The scan decides, in raster order, which
// references get a group (a reference covered by an earlier group is
// skipped, so each decision waits for the ones before it) and keeps each
// group's members; the groups' estimates, the costly part, are computed by
// bands of rows in parallel, each started once the scan has decided every
// row it reads. A band computes every group that reaches its rows in scan
// order and adds only to its rows, so the sums do not depend on how the tile
// is cut into bands.
//
// A band sums into a ring of the few rows its groups still reach and hands
// each row on once no later group reaches it, so only those rows of the
// bands under way hold sums, however long the bands.
struct TileWork {
    const float* noisy = nullptr;
    NlBayesSize size;
    NlBayesParams params;
    std::uint32_t bandRows = 0;
    const BandRings* rings = nullptr;
    const ImageProcessingStatus* status = nullptr;  // asked once a row by the scan and the bands; may be null
    // Final rows of the tile: rowsDone(rows, plane, rowBegin, rowEnd), from
    // the thread that made them, sample (c, y, x) at c * plane + (y -
    // rowBegin) * width + x, valid for that call only.
    std::function<void(const float*, std::size_t, std::uint32_t, std::uint32_t)> rowsDone;
    std::vector<std::vector<GroupRef>> refsOfRow;
    std::atomic<unsigned> failures{0};

    // Reference rows a band reads above its first row and below its last: a
    // group's patches lie within half rows of its reference and reach p - 1
    // rows below their anchors.
    std::uint32_t above() const { return (params.searchWindow - 1) / 2 + params.patchSize - 1; }
    std::uint32_t below() const { return (params.searchWindow - 1) / 2; }
};

// Rows [rowBegin, rowEnd) of work denoised in ring (the sums' planes of
// ringRowsFor rows one after another, then one plane of counts, see
// aggregateRows): every group that reaches them in scan order; each row,
// once no later group reaches it, divided by its counts (the noisy sample
// where none) and handed to work.rowsDone.
void denoiseBand(TileWork& work, std::uint32_t rowBegin, std::uint32_t rowEnd, float* ring) {
    const NlBayesSize& size = work.size;
    const NlBayesParams& params = work.params;
    const unsigned p = params.patchSize;
    const unsigned rows = p * p * size.channels;
    const std::uint32_t W = size.width, ringRows = ringRowsFor(params);
    const std::size_t plane = std::size_t{ringRows} * W;
    float* weight = ring + plane * size.channels;
    std::fill(ring, weight + plane, 0.0f);
    std::vector<float> noisyGroup(rows * kMaxGroup), estimate(rows * kMaxGroup), means(rows), covariance(rows * rows);
    std::uint32_t indices[kMaxGroup];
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
    // The failures of the band's own reference rows; those of the rows
    // beside them are counted by the bands that own them.
    unsigned failures = 0, elsewhere = 0;
    std::uint32_t handed = rowBegin;
    const std::uint32_t last = std::min(size.height, rowEnd + work.below());
    for (std::uint32_t y = rowBegin > work.above() ? rowBegin - work.above() : 0; y < last; ++y) {
        // A stop leaves the band here; its rows not handed on stay unwritten.
        throwIfCanceled(work.status);
        unsigned& failed = y >= rowBegin && y < rowEnd ? failures : elsewhere;
        for (const GroupRef& ref : work.refsOfRow[y]) {
            const unsigned m = groupAnchors(ref, W, params.searchWindow, indices);
            gatherGroup(work.noisy, indices, m, size, p, noisyGroup.data(), estimate.data());
            estimateGroup(noisyGroup, estimate, means, covariance, failed, size, params, m);
            aggregateRows(ring, weight, estimate.data(), indices, m, size, p, rowBegin, rowEnd, ringRows);
        }
        // No group of a later reference reaches the rows above y + 1 - half.
        const std::uint32_t final = std::min(y + 1 > work.below() ? y + 1 - work.below() : 0, rowEnd);
        if (final > handed) {
            handOn(handed, final);
            handed = final;
        }
    }
    handOn(handed, rowEnd);
    if (failures > 0) work.failures += failures;
}

// The scan of work in raster order: each reference not covered yet gets its
// group, kept in work.refsOfRow; decided(rows) is told each time rows [0,
// rows) are decided.
template <typename Decided>
void scanTile(TileWork& work, Decided decided) {
    const NlBayesSize& size = work.size;
    const NlBayesParams& params = work.params;
    const std::uint32_t W = size.width, H = size.height;
    std::vector<bool> mask(size.wh, false);
    const std::uint32_t edge = params.searchWindow;
    for (std::uint32_t y = edge; y + edge < H; ++y)
        for (std::uint32_t x = edge; x + edge < W; ++x) mask[y * W + x] = true;
    std::uint32_t indices[kMaxGroup];
    std::uint32_t row = 0;
    for (std::uint32_t ij = 0; ij < size.wh; ij += params.step) {
        if (const std::uint32_t y = ij / W; y > row) {
            row = y;
            decided(row);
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
}

// The end of the band of a tile of height rows that starts at row b0, in
// bands of bandRows rows: the last rows, whose bands can start only as the
// scan ends, go in bands that halve down to kMinBandRows, so that the tile
// does not end with one long band on one thread.
std::uint32_t bandEnd(std::uint32_t b0, std::uint32_t height, std::uint32_t bandRows) {
    const std::uint32_t left = height - b0;
    if (bandRows >= height || left > 2 * bandRows) return std::min(height, b0 + bandRows);
    return b0 + std::min(left, std::max(kMinBandRows, (left + 1) / 2));
}

// Denoises work: scans it on the calling thread and starts each band, as a
// task of a group, once the scan has decided every row the band reads, so
// that no band waits; returns when the last band has ended. A failure of
// the scan (memory, a stop) cancels the bands not started yet and waits for
// those under way, which read work, before it reaches the caller.
void runTile(TileWork& work) {
    const std::uint32_t H = work.size.height, bandRows = std::max<std::uint32_t>(work.bandRows, 1);
    work.refsOfRow.assign(H, {});
    tbb::task_group group;
    std::uint32_t b0 = 0;
    const auto release = [&](std::uint32_t decided) {
        while (b0 < H) {
            const std::uint32_t b1 = bandEnd(b0, H, bandRows);
            if (std::min(H, b1 + work.below()) > decided) break;
            group.run([&work, from = b0, to = b1] {
                work.rings->withRing([&](float* ring) { denoiseBand(work, from, to, ring); });
            });
            b0 = b1;
        }
    };
    std::exception_ptr failure;
    try {
        scanTile(work, release);
        release(H);
    } catch (...) {
        failure = std::current_exception();
        group.cancel();
    }
    try {
        group.wait();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    if (const unsigned n = work.failures.load(); n > 0) std::printf("nInverseFailed = %u\n", n);
}

}  // namespace

void denoiseTile(const std::vector<float>& noisy, std::vector<float>& out, const NlBayesSize& tileSize,
                 const NlBayesParams& params, std::uint32_t bandRows, const ImageProcessingStatus* status) {
    PoolBlock ringBlock(BandRings::floatsFor(tileSize, params) * sizeof(float));
    const BandRings rings(ringBlock.as<float>(), tileSize, params);
    TileWork work;
    work.noisy = noisy.data();
    work.status = status;
    work.size = tileSize;
    work.params = params;
    work.bandRows = bandRows > 0 ? bandRows : bandRowsFor(tileSize.height, 1);
    work.rings = &rings;
    out.resize(tileSize.whc);
    work.rowsDone = [&](const float* rows, std::size_t plane, std::uint32_t b0, std::uint32_t b1) {
        const std::size_t n = std::size_t{b1 - b0} * tileSize.width;
        for (std::uint32_t c = 0; c < tileSize.channels; ++c)
            std::copy(rows + c * plane, rows + c * plane + n,
                      out.begin() + c * std::size_t{tileSize.wh} + std::size_t{b0} * tileSize.width);
    };
    runTile(work);
}

namespace {

// The tiles of an image with their borders, cut a few at a time when their
// turn comes, and the rings of the bands that denoise them, all in one pool
// block: a tiling's memory is one block, which the pool reuses for the next
// full-size buffers and which never stays mapped in the C library's heaps
// after its release, as the many band-sized blocks of every level would.
// The idle blocks that block cannot reuse go back first (see
// PoolBlock::AloneInPool).
//
// A tile's own interior is the part of the image it writes back, which no
// other tile writes; every other sample it reads (its border, the padding
// that reflects out of its interior) is kept apart in its frame before the
// first tile starts. A tile cut late from the image and its frame so holds
// what it would have held cut first, even when the image is written as the
// tiles go.
class TileSet {
public:
    TileSet(const NlBayesSize& wholeSize, const NlBayesParams& runParams)
        : size(wholeSize),
          params(runParams),
          border(runParams.borderWidth),
          grid(tileGrid(wholeSize, kTiles)),
          tileSize(nlBayesSize(grid.tw + 2 * border, grid.th + 2 * border, wholeSize.channels)),
          count(grid.columns * grid.rows),
          atOnce(std::min(count, kTilesAtOnce)),
          bandRows(bandRowsFor(tileSize.height, atOnce)),
          axes_(axes(wholeSize, grid, tileSize, border)),
          frameStart_(frameStarts()),
          slotFloats_(std::size_t{atOnce} * tileSize.whc),
          block_((slotFloats_ + frameStart_.back() + BandRings::floatsFor(tileSize, runParams)) * sizeof(float),
                 PoolBlock::AloneInPool{}),
          rings_(block_.as<float>() + slotFloats_ + frameStart_.back(), tileSize, runParams) {}

    // Room for one tile while it is denoised: slot < atOnce.
    float* slot(unsigned s) const { return block_.as<float>() + std::size_t{s} * tileSize.whc; }
    const BandRings& rings() const { return rings_; }

    // Every tile's frame read from the image, before any tile writes it;
    // read(c, i) gives channel c of pixel i (row after row).
    template <typename Read>
    void keepFrames(Read read) const {
        tbb::parallel_for(0u, count, [&](unsigned n) {
            forEachTileRow(tileSize, [&](std::uint32_t c, std::uint32_t y) {
                const Place at = place(n, y);
                float* frame = frameRow(n, c, y);
                for (std::uint32_t x = 0; x < tileSize.width; ++x)
                    if (!at.own || !at.columns.own[x]) *frame++ = read(c, at.row + at.columns.source[x]);
            });
        });
    }

    // Tile n into tile: its own samples read from the image, the rest from
    // its frame.
    template <typename Read>
    void cut(unsigned n, float* tile, Read read) const {
        forEachTileRow(tileSize, [&](std::uint32_t c, std::uint32_t y) {
            const Place at = place(n, y);
            const float* frame = frameRow(n, c, y);
            float* out = tile + c * std::size_t{tileSize.wh} + std::size_t{y} * tileSize.width;
            for (std::uint32_t x = 0; x < tileSize.width; ++x)
                out[x] = at.own && at.columns.own[x] ? read(c, at.row + at.columns.source[x]) : *frame++;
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
    const unsigned atOnce;
    const std::uint32_t bandRows;

private:
    // The sources of every grid column's tile columns, then of every grid
    // row's tile rows.
    struct Axes {
        std::vector<TileAxis> columns, rows;
        std::vector<std::uint32_t> foreignColumns;                  // of each grid column
        std::vector<std::vector<std::uint32_t>> foreignRowsBefore;  // of each grid row, at each tile row
    };
    static Axes axes(const NlBayesSize& size, const TileGrid& g, const NlBayesSize& tileSize, unsigned border) {
        Axes a;
        for (unsigned q = 0; q < g.columns; ++q) {
            a.columns.push_back(tileAxis(size.width, g.tw, g.padded.width, tileSize.width, border, q));
            const auto& own = a.columns.back().own;
            a.foreignColumns.push_back(static_cast<std::uint32_t>(std::count(own.begin(), own.end(), 0)));
        }
        for (unsigned p = 0; p < g.rows; ++p) {
            a.rows.push_back(tileAxis(size.height, g.th, g.padded.height, tileSize.height, border, p));
            std::vector<std::uint32_t> before(tileSize.height + 1, 0);
            for (std::uint32_t y = 0; y < tileSize.height; ++y) before[y + 1] = before[y] + !a.rows.back().own[y];
            a.foreignRowsBefore.push_back(std::move(before));
        }
        return a;
    }

    // Samples of tile n's frame in one channel before its tile row y: whole
    // rows where the row is foreign, else the foreign columns only.
    std::size_t frameSamplesBefore(unsigned n, std::uint32_t y) const {
        const unsigned p = n / grid.columns, q = n % grid.columns;
        const std::size_t foreignRows = axes_.foreignRowsBefore[p][y];
        return foreignRows * tileSize.width + (y - foreignRows) * std::size_t{axes_.foreignColumns[q]};
    }

    // Where each tile's frame starts in the block, past the slots; the last
    // entry is the frames' total.
    std::vector<std::size_t> frameStarts() const {
        std::vector<std::size_t> start(count + 1, 0);
        for (unsigned n = 0; n < count; ++n)
            start[n + 1] = start[n] + tileSize.channels * frameSamplesBefore(n, tileSize.height);
        return start;
    }

    float* frameRow(unsigned n, std::uint32_t c, std::uint32_t y) const {
        return block_.as<float>() + slotFloats_ + frameStart_[n] + c * frameSamplesBefore(n, tileSize.height) +
               frameSamplesBefore(n, y);
    }

    // Tile row y of tile n: the image row it reads, whether that row is the
    // tile's own, and the columns' sources.
    struct Place {
        std::size_t row;
        bool own;
        const TileAxis& columns;
    };
    Place place(unsigned n, std::uint32_t y) const {
        const TileAxis& rows = axes_.rows[n / grid.columns];
        return {std::size_t{rows.source[y]} * size.width, rows.own[y] != 0, axes_.columns[n % grid.columns]};
    }

    const Axes axes_;
    const std::vector<std::size_t> frameStart_;
    const std::size_t slotFloats_;
    PoolBlock block_;
    const BandRings rings_;
};

// Every tile of tiles denoised, a few side by side, each cut when it starts;
// read(c, i) gives the image's samples (see TileSet::cut), and paste(n,
// rows, plane, rowBegin, rowEnd) takes final rows of tile n (laid out as
// runTile gives them) from the thread that made them.
template <typename Read, typename Paste>
void denoiseTiles(const TileSet& tiles, Read read, Paste paste, const ImageProcessingStatus* status) {
    tiles.keepFrames(read);
    std::vector<unsigned> freeSlots(tiles.atOnce);
    std::iota(freeSlots.begin(), freeSlots.end(), 0u);
    std::mutex slotsMutex;
    unsigned next = 0;
    const auto denoiseOne = [&](unsigned n) {
        unsigned slot = 0;
        {
            const std::lock_guard<std::mutex> lock(slotsMutex);
            slot = freeSlots.back();
            freeSlots.pop_back();
        }
        const auto giveBack = [&] {
            const std::lock_guard<std::mutex> lock(slotsMutex);
            freeSlots.push_back(slot);
        };
        // The tile waits for its own bands only: a thread waiting here
        // starts no other tile, which would hold this one's slot meanwhile.
        try {
            tbb::this_task_arena::isolate([&] {
                TileWork work;
                work.noisy = tiles.slot(slot);
                tiles.cut(n, tiles.slot(slot), read);
                work.size = tiles.tileSize;
                work.params = tiles.params;
                work.bandRows = tiles.bandRows;
                work.rings = &tiles.rings();
                work.status = status;
                work.rowsDone = [&, n](const float* rows, std::size_t plane, std::uint32_t b0, std::uint32_t b1) {
                    paste(n, rows, plane, b0, b1);
                };
                runTile(work);
            });
        } catch (...) {
            giveBack();
            throw;
        }
        giveBack();
    };
    // As many tiles under way as there are slots; a token is a tile.
    tbb::parallel_pipeline(
        tiles.atOnce,
        tbb::make_filter<void, unsigned>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control& control) {
            if (next == tiles.count) control.stop();
            return next < tiles.count ? next++ : 0u;
        }) & tbb::make_filter<unsigned, void>(tbb::filter_mode::parallel, denoiseOne));
}

// The image on the 0..255 scale denoised tile by tile; write(i, r, g, b)
// takes each pixel's result back on the 0..1 scale, clamped. A tile reads
// the source as it was before the first write (see TileSet), so the source
// may be the image written, and no planar copy of the whole image is made.
template <typename Write>
void nlBayesDenoisePixels(const PixelRGB<float>* source, std::uint32_t width, std::uint32_t height, float strength,
                          Write write, const ImageProcessingStatus* status = nullptr) {
    const NlBayesSize size = nlBayesSize(width, height, 3);
    if (size.wh == 0) return;
    const float sigma = strength * 100.0f;
    const TileSet tiles(size, nlBayesParams(sigma, size.channels));
    const auto read = [source](std::uint32_t c, std::size_t i) {
        const PixelRGB<float>& px = source[i];
        return clampUnit(c == 0 ? px.r : c == 1 ? px.g : px.b) * 255.0f;
    };
    const float scale = 1.0f / 255.0f;
    denoiseTiles(
        tiles, read,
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
