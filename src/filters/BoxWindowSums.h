// The sliding window sums behind the mean filter, shared by every filter
// that needs windowed means with the mean filter's exact rounding (the box
// filter itself, the gaussian's chained passes and the guided filter).
//
// One running sum per column slides down the image (coordinates outside the
// image clamped to the border) and a row sum slides across each of
// kBoxFilterStrips column strips; the order of additions is fixed, so results
// are reproducible to the bit on any number of threads.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <concepts>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/concurrent_queue.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "core/ThreadBudget.h"
#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"
#include "filters/StreamedStores.h"

namespace vusk::box_detail {

struct PlainSample {
    float operator()(float v) const { return v; }
};
struct SquaredSample {
    float operator()(float v) const { return v * v; }
};

// The samples of a slide over two sources: the first source's values as
// they are, the second's squared (the two may be one image, read once for
// its mean and the mean of its squares).
struct PlainThenSquared {};

// The sample of one source of a PlainThenSquared slide.
struct SourceSample {
    bool squared;
    float operator()(float v) const { return squared ? v * v : v; }
};

// An emit that takes the means of a row of a lane at once:
// emit.row(firstIndex, means, n) for one source, emit.row(firstIndex,
// means0, means1, n) for two, with the means of indices firstIndex ..
// firstIndex + n - 1 in scratch rows the emit may overwrite.
template <typename Emit, std::size_t K>
concept RowEmit = (K == 1 && requires(Emit & e, std::int64_t i, float* m) { e.row(i, m, i); }) ||
                  (K == 2 && requires(Emit & e, std::int64_t i, float* m) { e.row(i, m, m, i); });

// An emit of one source that says where a row of a lane's means go:
// emit.target(firstIndex) is the address that the means of indices
// firstIndex, firstIndex + 1, ... of that row are put at, one after another,
// as the row sum slides (no scratch row, no copy).
template <typename Emit>
concept TargetEmit = requires(const Emit& e, std::int64_t i) {
    { e.target(i) } -> std::same_as<float*>;
};

// Lanes a strip is cut into across its columns. Up to one thread a strip,
// one; with more threads as few as give every thread a lane of its own, so
// that every column sum still slides down the image once, reading each row
// once, and never a lane narrower than kLeastLanePixels (the columns a lane
// reads beyond its own, 2r + 1, are read and slid by its neighbour too).
// A lane past a strip's first carries on the row sums where the lane to its
// left stopped, so the lanes change how the work is split, never the result.
inline constexpr int kLeastLanePixels = 32;
inline int boxStripLanes(int width, int threads) {
    const int wanted = std::max(1, (threads + kBoxFilterStrips - 1) / kBoxFilterStrips);
    return std::clamp(width / kBoxFilterStrips / kLeastLanePixels, 1, wanted);
}

// Pieces a strip's rows are cut into on more than one thread.
inline constexpr int kBoxPiecesPerStrip = 64;

// Floats of a row whose column sums one task slides down the image: about
// half a thread's share of the row, whole cache lines, so that the chunks
// share out evenly; at least 512 bytes of each row read, so that the reads
// still stream.
inline std::int64_t columnChunkFloats(std::int64_t rowFloats, int threads) {
    const std::int64_t share = rowFloats / (2 * std::max(threads, 1));
    return std::clamp<std::int64_t>((share + 15) / 16 * 16, 128, 4096);
}

// to[j] = (from[j] - sample(leaving)) + sample(entering) for every column sum
// of a strip, where the sums stand for the columns firstColumn .. firstColumn
// + count - 1 and the columns outside the image read the border column; rowA
// is the leaving row, rowB the entering one. from may be to. The in-image run
// is one flat loop over floats so that it vectorises.
template <int N, typename Sample>
inline void slideColumnSums(const float* from, float* to, const float* rowA, const float* rowB, int firstColumn,
                            int count, int width, Sample sample) {
    auto step = [&](int f, float leave, float enter) { to[f] = (from[f] - sample(leave)) + sample(enter); };
    // Entries [0, left) read column 0, [right, count) read column width - 1.
    const int left = std::min(count, std::max(0, -firstColumn));
    const int right = std::max(left, std::min(count, width - firstColumn));
    for (int j = 0; j < left; ++j)
        for (int c = 0; c < N; ++c) step(j * N + c, rowA[c], rowB[c]);
    {
        const std::int64_t offset = static_cast<std::int64_t>(firstColumn + left) * N;
        const float* a = rowA + offset;
        const float* b = rowB + offset;
        const float* in = from + left * N;
        float* out = to + left * N;
        const int n = (right - left) * N;
        // In place apart: a loop that may read what it writes does not vectorise.
        if (in == out)
            for (int f = 0; f < n; ++f) out[f] = (out[f] - sample(a[f])) + sample(b[f]);
        else
            for (int f = 0; f < n; ++f) out[f] = (in[f] - sample(a[f])) + sample(b[f]);
    }
    const std::int64_t lastOffset = static_cast<std::int64_t>(width - 1) * N;
    for (int j = right; j < count; ++j)
        for (int c = 0; c < N; ++c) step(j * N + c, rowA[lastOffset + c], rowB[lastOffset + c]);
}

// The running sums of G rows across one lane of a strip: row g's column
// sums are at sums + g * stride. At a strip's first lane (carryIn null) entry
// j stands for column x0 - r + j, and the window sum of the lane's first
// pixel adds entries 0 .. 2r left to right; at a lane further right entry j
// stands for column x0 - 1 - r + j and row g's window sum starts from
// carryIn[g * N + c], the sum the lane to its left ended with. Either way the
// sum then slides one column at a time (leaving entry subtracted first), and
// carryOut, when not null, takes each row's last sum. The G rows are
// independent chains, interleaved so that their additions overlap. Float f
// of row g (f = x * N + c for pixel x) goes to put(g, f, mean); done(x) is
// called once every row's pixel x is put.
template <int N, int G, typename Put, typename Done>
inline void slideRowSums(const float* sums, std::int64_t stride, int pixels, int r, float norm, Put&& put, Done&& done,
                         const float* carryIn = nullptr, float* carryOut = nullptr) {
    float s[G][N];
    int x = 0;
    // Entry of the column leaving the window of pixel x: x - 1 from the
    // strip's edge, x from a carried sum (whose entries start a column
    // further left).
    const int shift = carryIn != nullptr ? 1 : 0;
    if (carryIn != nullptr) {
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < N; ++c) s[g][c] = carryIn[g * N + c];
    } else {
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < N; ++c) s[g][c] = sums[g * stride + c];
        for (int j = 1; j <= 2 * r; ++j)
            for (int g = 0; g < G; ++g)
                for (int c = 0; c < N; ++c) s[g][c] += sums[g * stride + j * N + c];
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < N; ++c) put(g, c, s[g][c] * norm);
        done(0);
        x = 1;
    }
    for (; x < pixels; ++x) {
        const std::int64_t leaving = static_cast<std::int64_t>(x - 1 + shift) * N;
        const std::int64_t entering = static_cast<std::int64_t>(x + 2 * r + shift) * N;
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < N; ++c) {
                const float* row = sums + g * stride;
                s[g][c] = (s[g][c] - row[leaving + c]) + row[entering + c];
                put(g, static_cast<int>(x * N + c), s[g][c] * norm);
            }
        done(x);
    }
    if (carryOut != nullptr)
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < N; ++c) carryOut[g * N + c] = s[g][c];
}

// The sliding windows of one pass over K sources, cut into chains of pieces
// that any thread may run one after another (see slideBoxWindowsOf).
//
// A column sum slides from the top of the image down; a row sum slides
// across one of kBoxFilterStrips column strips from its left edge. Each strip
// is cut into lanes of columns (boxStripLanes), each lane sliding its own
// column sums, those of the columns its windows reach included; a lane but
// a strip's first takes each row's sum from the lane to its left, so it
// runs a piece once that lane has run the same rows. With more than one band
// of rows (only when asked for) the column sums alone first run down the
// image, column chunks in parallel, and are kept at the first row of every
// band; a band's chains then start from those sums, while the chains of a
// single band start from the source rows around row 0 themselves (so that
// the pass may start before the rows below are there). Every lane of every
// strip of every band is a chain of pieces of pieceRows rows, its column
// sums carried from piece to piece.
template <typename P, std::size_t K, typename Sample, typename Emit>
class BoxSlide {
public:
    static_assert(K == 1 || K == 2);
    static constexpr int N = FilterChannels<P>::count;
    // Float-plane rows slide across four at once: one chain alone waits on
    // each of its additions (pixels already carry three or four chains).
    static constexpr int G = N == 1 ? 4 : 1;
    static constexpr bool kRows = RowEmit<Emit, K>;

    // width and height positive. bandRows, pieceRows and lanes, when
    // positive, set the rows of a band, the rows of a piece and the lanes of
    // a strip (at most width / kBoxFilterStrips, so that no lane is empty)
    // instead of the split's own.
    BoxSlide(const std::array<const P*, K>& srcPixels, int width, int height, int radius, Sample sample, Emit emit,
             int threads, int bandRows = 0, int pieceRows = 0, int lanes = 0)
        : width_(width),
          height_(height),
          r_(std::max(radius, 0)),
          sample_(sample),
          emit_(emit),
          rowFloats_(static_cast<std::int64_t>(width) * N) {
        const int k = 2 * r_ + 1;
        // The window area in double: exact where an int product would overflow.
        norm_ = 1.0f / static_cast<float>(static_cast<double>(k) * k);
        for (std::size_t s = 0; s < K; ++s) src_[s] = channelsOf(srcPixels[s]);
        bandRows_ = std::min(bandRows > 0 ? bandRows : height, height);
        bands_ = (height + bandRows_ - 1) / bandRows_;
        lanes_ = lanes > 0 ? std::clamp(width / kBoxFilterStrips, 1, lanes) : boxStripLanes(width, threads);
        pieceRows_ = pieceRows > 0 ? pieceRows
                     : threads > 1 ? std::max(4 * G, (height / kBoxPiecesPerStrip + G - 1) / G * G)
                                   : bandRows_;
        chains_ = std::vector<Chain>(static_cast<std::size_t>(chainCount()));
        for (int task = 0; task < chainCount(); ++task) {
            const int y0 = bandOf(task) * bandRows_;
            const std::pair<int, int> lane = writeColumns(task);
            chains_[static_cast<std::size_t>(task)].emitted.store(
                lane.second > lane.first ? y0 : std::min(height_, y0 + bandRows_), std::memory_order_relaxed);
        }
        if (lanes_ > 1)
            carries_ = std::make_unique<FilterBuffer<float>>(K * static_cast<std::size_t>(chainCount()) *
                                                             static_cast<std::size_t>(bandRows_) * N);
        if (bands_ > 1) slideBandStarts(threads);
    }

    int chainCount() const { return bands_ * kBoxFilterStrips * lanes_; }

    // The rows of a chain emitted so far, counted from the top of the image
    // (its band's first row before its first piece, the band's end once it is
    // done); its stores are seen by whoever reads this.
    int emittedRows(int task) const {
        return chains_[static_cast<std::size_t>(task)].emitted.load(std::memory_order_acquire);
    }

    // The end row of a chain's next piece; only for the thread that holds it.
    int nextPieceEnd(int task) const {
        const Chain& chain = chains_[static_cast<std::size_t>(task)];
        const int y0 = bandOf(task) * bandRows_;
        const int y1 = std::min(height_, y0 + bandRows_);
        const int y = chain.next < 0 ? y0 : chain.next;
        return y1 - y <= pieceRows_ ? y1 : y + pieceRows_;
    }

    // True when the chain's next piece has what it needs of the other chains
    // of this pass: the sums the lane to its left ended its rows with.
    bool mayRun(int task) const { return laneOf(task) == 0 || emittedRows(task - 1) >= nextPieceEnd(task); }

    // Columns [first, second) whose means a chain emits; empty for some
    // chains of narrow images.
    std::pair<int, int> writeColumns(int task) const {
        const std::pair<int, int> strip = boxFilterStrip(task / lanes_ % kBoxFilterStrips, width_);
        const long long pixels = strip.second - strip.first;
        const int lane = laneOf(task);
        return {strip.first + static_cast<int>(lane * pixels / lanes_),
                strip.first + static_cast<int>((lane + 1) * pixels / lanes_)};
    }

    // Source columns [first, second) that a chain reads.
    std::pair<int, int> readColumns(int task) const {
        const std::pair<int, int> lane = writeColumns(task);
        if (lane.second <= lane.first) return lane;
        return {std::max(0, firstSumColumn(task, lane.first)), std::min(width_, lane.second + r_)};
    }

    // Source rows [0, sourceRowsRead(end)) are all that the pieces up to
    // the one ending at row end read (the last slides down to row end).
    int sourceRowsRead(int end) const { return std::min(height_, end + r_ + 1); }

    // Source rows [0, sourceRowsPassed(task)) are rows that a chain's
    // pieces still to come never read: those more than r above its next
    // row (the leaving rows of its windows), every row once it is done.
    int sourceRowsPassed(int task) const {
        const int emitted = emittedRows(task);
        return emitted >= std::min(height_, (bandOf(task) + 1) * bandRows_) ? height_ : std::max(0, emitted - r_);
    }

    // The sources hold row y at row y % rows, a ring that its writer fills
    // as the slide passes (see ringRowsFree); one band of rows only, so
    // that no column sum slides down the image beforehand. Before the first
    // piece.
    void readSourcesFromRing(int rows) { ringRows_ = rows; }

    // Runs the next piece of a chain; false once the chain is done.
    bool runPiece(int task) {
        Chain& chain = chains_[static_cast<std::size_t>(task)];
        const int band = bandOf(task);
        // Plain names, not a structured binding: the lambdas below capture them.
        const std::pair<int, int> lane = writeColumns(task);
        const int x0 = lane.first;
        const int x1 = lane.second;
        if (x1 <= x0) return false;
        const int r = r_;
        const int y0 = band * bandRows_;
        const int y1 = std::min(height_, y0 + bandRows_);
        const int pixels = x1 - x0;
        // A carried lane's sums reach one column further left: the one
        // leaving its first pixel's window.
        const bool carried = laneOf(task) > 0;
        const int firstColumn = firstSumColumn(task, x0);
        const int count = pixels + 2 * r + (carried ? 1 : 0);
        const std::int64_t rowFloats = rowFloats_;
        const float norm = norm_;
        const std::int64_t stride = static_cast<std::int64_t>(count) * N;
        // G rows of column sums per source; with two sources also G rows of
        // each one's means across the lane, handed out together.
        const std::int64_t stripFloats = static_cast<std::int64_t>(pixels) * N;
        const std::int64_t sumFloats = G * stride;
        const std::int64_t meanFloats = K > 1 || kRows ? G * stripFloats : 0;
        const bool first = chain.next < 0;
        if (first)
            chain.sums = std::make_unique<FilterBuffer<float>>(K * static_cast<std::size_t>(sumFloats + meanFloats));
        std::array<float*, K> sums, means;
        for (std::size_t s = 0; s < K; ++s) {
            sums[s] = chain.sums->floats() + static_cast<std::int64_t>(s) * (sumFloats + meanFloats);
            means[s] = sums[s] + sumFloats;
            if (first) startSums(s, band, firstColumn, count, sums[s]);
        }
        if (first) chain.next = y0;
        // Row y's sums from row y - 1's.
        auto slideDown = [&](std::size_t s, const float* from, float* to, int y) __attribute__((always_inline)) {
            slideColumnSums<N>(from, to, srcRow(s, y - 1 - r), srcRow(s, y + r), firstColumn, count, width_,
                               sampleOf(s));
        };
        // The sums a lane takes over for row y of source s (null at a
        // strip's first lane) and those it hands on (null at its last).
        auto carryIn = [&](std::size_t s, int y) -> const float* {
            return carried ? carryOf(s, task - 1, y) : nullptr;
        };
        auto carryOut = [&](std::size_t s, int y) -> float* {
            return laneOf(task) + 1 < lanes_ ? carryOf(s, task, y) : nullptr;
        };
        // The means of rows y .. y + rows - 1 of the lane.
        auto emitRows = [&]<int Rows>(std::integral_constant<int, Rows>, int y) {
            const std::int64_t firstIndex = y * rowFloats + x0 * N;
            if constexpr (K == 1 && TargetEmit<Emit>) {
                float* to[Rows];
                for (int g = 0; g < Rows; ++g) to[g] = emit_.target(firstIndex + g * rowFloats);
                slideRowSums<N, Rows>(
                    sums[0], stride, pixels, r, norm, [&to](int g, int f, float mean) { to[g][f] = mean; }, [](int) {},
                    carryIn(0, y), carryOut(0, y));
            } else if constexpr (K == 1 && !kRows) {
                slideRowSums<N, Rows>(
                    sums[0], stride, pixels, r, norm,
                    [&](int g, int f, float mean) { emit_(firstIndex + g * rowFloats + f, mean); }, [](int) {},
                    carryIn(0, y), carryOut(0, y));
            } else {
                for (std::size_t s = 0; s < K; ++s) {
                    float* to = means[s];
                    slideRowSums<N, Rows>(
                        sums[s], stride, pixels, r, norm,
                        [to, stripFloats](int g, int f, float mean) { to[g * stripFloats + f] = mean; }, [](int) {},
                        carryIn(s, y), carryOut(s, y));
                }
                for (int g = 0; g < Rows; ++g) {
                    const std::int64_t rowIndex = firstIndex + g * rowFloats;
                    const std::int64_t offset = g * stripFloats;
                    if constexpr (kRows && K == 1)
                        emit_.row(rowIndex, means[0] + offset, stripFloats);
                    else if constexpr (kRows)
                        emit_.row(rowIndex, means[0] + offset, means[1] + offset, stripFloats);
                    else
                        for (std::int64_t f = 0; f < stripFloats; ++f)
                            emit_(rowIndex + f, means[0][offset + f], means[1][offset + f]);
                }
            }
        };
        int y = chain.next;
        const int pieceEnd = nextPieceEnd(task);
        // A piece but the last ends on a whole group of rows.
        for (; y + G <= pieceEnd; y += G) {
            for (std::size_t s = 0; s < K; ++s)
                for (int g = 1; g < G; ++g) slideDown(s, sums[s] + (g - 1) * stride, sums[s] + g * stride, y + g);
            emitRows(std::integral_constant<int, G>{}, y);
            if (y + G < y1)
                for (std::size_t s = 0; s < K; ++s) slideDown(s, sums[s] + (G - 1) * stride, sums[s], y + G);
        }
        for (; y < pieceEnd; ++y) {
            emitRows(std::integral_constant<int, 1>{}, y);
            if (y + 1 < y1)
                for (std::size_t s = 0; s < K; ++s) slideDown(s, sums[s], sums[s], y + 1);
        }
        chain.next = y;
        if (y >= y1) chain.sums.reset();
        endStreamedStores();
        chain.emitted.store(y, std::memory_order_release);
        return y < y1;
    }

private:
    struct Chain {
        int next = -1;  // the first row not yet emitted; -1 before the first piece
        std::atomic<int> emitted{0};
        std::unique_ptr<FilterBuffer<float>> sums;
    };

    int bandOf(int task) const { return task / (kBoxFilterStrips * lanes_); }
    int laneOf(int task) const { return task % lanes_; }

    // The column a chain's first column sum stands for, x0 its first pixel.
    int firstSumColumn(int task, int x0) const { return x0 - r_ - (laneOf(task) > 0 ? 1 : 0); }

    // The row sums of source s that chain task ends row y with (N floats a
    // row, consecutive rows one after another).
    float* carryOf(std::size_t s, int task, int y) const {
        const std::int64_t rows =
            (static_cast<std::int64_t>(s) * chainCount() + task) * bandRows_ + (y - bandOf(task) * bandRows_);
        return carries_->floats() + rows * N;
    }

    // The sample of source s.
    auto sampleOf(std::size_t s) const {
        if constexpr (std::is_same_v<Sample, PlainThenSquared>)
            return SourceSample{s == 1};
        else
            return sample_;
    }

    const float* srcRow(std::size_t s, int y) const {
        int row = std::clamp(y, 0, height_ - 1);
        if (ringRows_ > 0) row %= ringRows_;
        return src_[s] + static_cast<std::int64_t>(row) * rowFloats_;
    }

    // The column sums of the first row of every band, source after source,
    // rows added in increasing order.
    void slideBandStarts(int threads) {
        startFloats_ = static_cast<std::int64_t>(bands_) * rowFloats_;
        startBuffer_ = std::make_unique<FilterBuffer<float>>(K * static_cast<std::size_t>(startFloats_));
        float* starts = startBuffer_->floats();
        const std::int64_t chunkFloats = columnChunkFloats(rowFloats_, threads);
        const std::int64_t chunks = (rowFloats_ + chunkFloats - 1) / chunkFloats;
        tbb::parallel_for(std::int64_t(0), chunks, [&](std::int64_t chunk) {
            const std::int64_t f0 = chunk * chunkFloats;
            const std::int64_t n = std::min(rowFloats_ - f0, chunkFloats);
            for (std::size_t s = 0; s < K; ++s) {
                const auto sample = sampleOf(s);
                float* sums = starts + static_cast<std::int64_t>(s) * startFloats_ + f0;
                windowAroundRow0(s, f0, n, sums);
                for (int b = 1; b < bands_; ++b) {
                    float* next = sums + b * rowFloats_;
                    const float* previous = next - rowFloats_;
                    for (int y = (b - 1) * bandRows_ + 1; y <= b * bandRows_; ++y) {
                        const float* leave = srcRow(s, y - 1 - r_) + f0;
                        const float* enter = srcRow(s, y + r_) + f0;
                        for (std::int64_t f = 0; f < n; ++f)
                            next[f] = (previous[f] - sample(leave[f])) + sample(enter[f]);
                        previous = next;
                    }
                }
            }
        });
    }

    // sums[f] for floats f0 .. f0 + n - 1 of a row: the window around row 0,
    // rows added in increasing order.
    void windowAroundRow0(std::size_t s, std::int64_t f0, std::int64_t n, float* sums) const {
        const auto sample = sampleOf(s);
        const float* row = srcRow(s, -r_) + f0;
        for (std::int64_t f = 0; f < n; ++f) sums[f] = sample(row[f]);
        for (int y = -r_ + 1; y <= r_; ++y) {
            row = srcRow(s, y) + f0;
            for (std::int64_t f = 0; f < n; ++f) sums[f] += sample(row[f]);
        }
    }

    // The column sums a chain of the band starts from, entry j standing for
    // column firstColumn + j (clamped into the image).
    void startSums(std::size_t s, int band, int firstColumn, int count, float* sums) const {
        const int inFirst = std::clamp(firstColumn, 0, width_ - 1);
        const int inEnd = std::clamp(firstColumn + count, 1, width_);
        // start[column * N + c - offset] holds the sums of the column.
        const float* start;
        std::int64_t offset = 0;
        std::vector<float> own;
        if (bands_ > 1) {
            start = startBuffer_->floats() + static_cast<std::int64_t>(s) * startFloats_ + band * rowFloats_;
        } else {
            // Only the columns the strip reads, the same additions.
            offset = static_cast<std::int64_t>(inFirst) * N;
            own.resize(static_cast<std::size_t>(inEnd - inFirst) * N);
            windowAroundRow0(s, offset, static_cast<std::int64_t>(own.size()), own.data());
            start = own.data();
        }
        for (int j = 0; j < count; ++j) {
            const std::int64_t column = static_cast<std::int64_t>(std::clamp(firstColumn + j, 0, width_ - 1)) * N;
            for (int c = 0; c < N; ++c) sums[j * N + c] = start[column + c - offset];
        }
    }

    int width_, height_, r_;
    Sample sample_;
    Emit emit_;
    std::int64_t rowFloats_;
    float norm_ = 0.0f;
    std::array<const float*, K> src_{};
    int bandRows_ = 0, bands_ = 0, lanes_ = 1, pieceRows_ = 0;
    int ringRows_ = 0;  // 0: the sources are whole images
    std::int64_t startFloats_ = 0;
    std::unique_ptr<FilterBuffer<float>> startBuffer_;
    std::unique_ptr<FilterBuffer<float>> carries_;
    std::vector<Chain> chains_;
};

// For a thread that found no chain it may run: true, and one fewer active,
// while more threads are active (at work or still to start) than chains are
// left, so that the last chains are not spun over; one thread at least stays.
inline bool mayLeaveChains(std::atomic<int>& active, const std::atomic<int>& left) {
    int a = active.load();
    while (a > std::max(1, left.load()))
        if (active.compare_exchange_weak(a, a - 1)) return true;
    return false;
}

// fn(slide) for the slide-th of slides, whose types differ: what it returns,
// false for a slide past the last.
template <typename Fn, typename... Slides>
bool onSlide(int slide, Fn fn, Slides&... slides) {
    int index = 0;
    bool result = false;
    ((index++ == slide ? (result = fn(slides), 0) : 0), ...);
    return result;
}

// Runs every piece of every chain of the slides: a thread takes the next
// chain from a queue and runs its piece if ready(slide, task) says it may,
// then puts the chain back at the end unless it is done (the threads so share
// the chains out evenly whatever their number). One task a thread (the
// simple partitioner keeps them apart). A thread that finds the queue empty
// leaves: every chain left is then held by a thread that will finish it. A
// thread that has gone round every chain left without finding one ready
// leaves too while more threads are at work (or still to start) than chains
// are left, so that the last chains of a pass that waits for another are not
// spun over; one thread at least stays.
template <typename Ready, typename... Slides>
void runBoxSlides(int threads, Ready ready, Slides&... slides) {
    constexpr int kSlides = static_cast<int>(sizeof...(Slides));
    const int chains = std::max({slides.chainCount()...});
    auto run = [&](int slide, int task) {
        return onSlide(
            slide, [task](auto& s) { return s.runPiece(task); }, slides...);
    };
    auto lanesReady = [&](int slide, int task) {
        return onSlide(
            slide, [task](auto& s) { return s.mayRun(task); }, slides...);
    };
    tbb::concurrent_queue<int> queue;
    for (int task = 0; task < chains; ++task)
        for (int slide = 0; slide < kSlides; ++slide) queue.push(slide * chains + task);
    const int workers = std::min(threads, kSlides * chains);
    std::atomic<int> active{workers};
    std::atomic<int> left{kSlides * chains};
    auto mayLeave = [&] { return mayLeaveChains(active, left); };
    tbb::parallel_for(
        tbb::blocked_range<int>(0, workers, 1),
        [&](const tbb::blocked_range<int>&) {
            int item = 0;
            int misses = 0;
            while (queue.try_pop(item)) {
                const int slide = item / chains;
                const int task = item % chains;
                if (!lanesReady(slide, task) || !ready(slide, task)) {
                    queue.push(item);
                    if (++misses > left.load() && mayLeave()) return;
                    std::this_thread::yield();
                    continue;
                }
                misses = 0;
                if (run(slide, task))
                    queue.push(item);
                else
                    left.fetch_sub(1);
            }
            active.fetch_sub(1);
        },
        tbb::simple_partitioner());
}

// Runs every piece of the chains of the slides as runBoxSlides does, but
// each thread keeps to chains of its own: chain task of slide s is the
// (S task + s)-th of the S slides' chains, and thread w of n owns the w-th
// n-th of them, so that every slide of a lane stays on one thread wherever
// there are enough chains. A chain re-reads the rows it slid in 2r + 1 rows
// later (and a slide reads the rows the slide before it wrote over the same
// columns), so a chain that stays on one core finds them in that core's
// caches rather than in another's or in memory. A thread whose own chains
// all wait or are done runs one piece of another thread's chain, then looks
// at its own again: a thread that is slow to start or is held up leaves no
// chain stuck. A thread that finds nothing to run leaves while more threads
// are at work (or still to start) than chains are left; one thread at least
// stays. ready(slide, task) as in runBoxSlides.
template <typename Ready, typename... Slides>
void runSlidesByOwner(int threads, Ready ready, Slides&... slides) {
    constexpr int kSlides = static_cast<int>(sizeof...(Slides));
    const int chains = std::max({slides.chainCount()...});
    const int items = kSlides * chains;
    // As many threads as give each the same number of chains: one thread
    // owning more than the others would hold the whole pass up.
    const int perWorker = (items + std::max(threads, 1) - 1) / std::max(threads, 1);
    const int workers = std::clamp((items + perWorker - 1) / perWorker, 1, items);
    auto exists = [&](int slide, int task) {
        return onSlide(
            slide, [task](auto& s) { return task < s.chainCount(); }, slides...);
    };
    auto mayRun = [&](int slide, int task) {
        return onSlide(
                   slide, [task](auto& s) { return s.mayRun(task); }, slides...) &&
               ready(slide, task);
    };
    auto run = [&](int slide, int task) {
        return onSlide(
            slide, [task](auto& s) { return s.runPiece(task); }, slides...);
    };
    // Item i is chain i / kSlides of slide i % kSlides, one of kIdle, kBusy
    // (a thread runs its piece) or kDone.
    constexpr char kIdle = 0, kBusy = 1, kDone = 2;
    std::unique_ptr<std::atomic<char>[]> state(new std::atomic<char>[static_cast<std::size_t>(items)]);
    int open = 0;
    for (int item = 0; item < items; ++item) {
        const bool is = exists(item % kSlides, item / kSlides);
        state[static_cast<std::size_t>(item)].store(is ? kIdle : kDone, std::memory_order_relaxed);
        open += is ? 1 : 0;
    }
    std::atomic<int> left{open};
    std::atomic<int> active{workers};
    // Runs the item's next piece if no thread holds it and it may run.
    auto tryRun = [&](int item) {
        std::atomic<char>& at = state[static_cast<std::size_t>(item)];
        char idle = kIdle;
        if (at.load(std::memory_order_relaxed) != kIdle || !at.compare_exchange_strong(idle, kBusy)) return false;
        const int slide = item % kSlides;
        const int task = item / kSlides;
        if (!mayRun(slide, task)) {
            at.store(kIdle, std::memory_order_release);
            return false;
        }
        const bool more = run(slide, task);
        if (!more) left.fetch_sub(1);
        at.store(more ? kIdle : kDone, std::memory_order_release);
        return true;
    };
    tbb::parallel_for(
        tbb::blocked_range<int>(0, workers, 1),
        [&](const tbb::blocked_range<int>& range) {
            const int w = range.begin();
            const int own0 = static_cast<int>(static_cast<long long>(w) * items / workers);
            const int own1 = static_cast<int>(static_cast<long long>(w + 1) * items / workers);
            int other = own1 - 1;
            bool idle = false;
            while (left.load() > 0) {
                bool ran = false;
                for (int item = own0; item < own1; ++item) ran = tryRun(item) || ran;
                for (int k = 0; k < items && !ran; ++k) {
                    other = (other + 1) % items;
                    if (other < own0 || other >= own1) ran = tryRun(other);
                }
                if (ran) {
                    idle = false;
                    continue;
                }
                // Nothing ran twice in a row: leave if others can finish.
                if (idle && mayLeaveChains(active, left)) return;
                idle = true;
                std::this_thread::yield();
            }
            active.fetch_sub(1);
        },
        tbb::simple_partitioner());
}

// For every float of the images (index = pixel index * channels + channel)
// calls emit(index, mean) for one source, emit(index, mean0, mean1) for two,
// where mean k is the window sum of sample(v) over the clamped (2r+1) x (2r+1)
// window of source k times 1/(2r+1)^2 (PlainThenSquared: v for source 0, v * v
// for source 1), or a row of a lane at a time for a RowEmit. Each index is
// emitted once, after every read of the source rows up to the window's
// lower edge; with two sources both means of an index
// arrive together, so emit may write a third image that neither source is. A
// negative radius works as radius 0.
//
// The work is split as BoxSlide says: bandRows and lanes, when positive, set
// the rows of a band (one band otherwise) and the lanes of a strip instead of
// boxStripLanes. The order of additions is fixed by the image alone, so
// results are the same to the bit for any bands and lanes and on any number
// of threads, and a source's means are the same whether it slides alone or
// beside another.
template <typename P, std::size_t K, typename Sample, typename Emit>
void slideBoxWindowsOf(const std::array<const P*, K>& srcPixels, int width, int height, int radius, Sample sample,
                       Emit emit, int bandRows = 0, int lanes = 0) {
    if (width <= 0 || height <= 0) return;
    const int threads = usableThreads();
    BoxSlide<P, K, Sample, Emit> slide(srcPixels, width, height, radius, sample, emit, threads, bandRows, 0, lanes);
    runBoxSlides(
        threads, [](int, int) { return true; }, slide);
}

// One source: emit(index, mean).
template <typename P, typename Sample, typename Emit>
void slideBoxWindows(const P* srcPixels, int width, int height, int radius, Sample sample, Emit emit, int bandRows = 0,
                     int lanes = 0) {
    slideBoxWindowsOf<P, 1>(std::array<const P*, 1>{srcPixels}, width, height, radius, sample, emit, bandRows, lanes);
}

// Columns [first, second) of two chains: true when they share a column.
inline bool columnsMeet(std::pair<int, int> a, std::pair<int, int> b) {
    return a.first < b.second && b.first < a.second;
}

// True when chain task of slide down may run its next piece: the chains of
// up that write the columns it reads have emitted every row it reads, and
// the chains of up that read the columns it writes have read every row of
// them for the last time (a window of up slides down reading the rows r
// above and below it, so both come to the same rows; this is what lets down
// write over up's sources).
template <typename Up, typename Down>
bool upstreamDone(const Up& up, const Down& down, int task) {
    const int need = down.sourceRowsRead(down.nextPieceEnd(task));
    const std::pair<int, int> reads = down.readColumns(task);
    const std::pair<int, int> writes = down.writeColumns(task);
    for (int j = 0; j < up.chainCount(); ++j)
        if ((columnsMeet(reads, up.writeColumns(j)) || columnsMeet(up.readColumns(j), writes)) &&
            up.emittedRows(j) < need)
            return false;
    return true;
}

// True when chain task of slide up may write its next piece into the ring
// of ringRows rows that down reads its sources from: the chains of down that
// read the columns it writes have passed the rows the piece writes over. For
// slides with pieces of p rows and windows of radius r, a ring of 2r + 1 + 2p
// rows or more always leaves one of the two a piece it may run.
template <typename Up, typename Down>
bool ringRowsFree(const Up& up, const Down& down, int task, int ringRows) {
    const int overwritten = up.nextPieceEnd(task) - ringRows;
    if (overwritten <= 0) return true;
    const std::pair<int, int> writes = up.writeColumns(task);
    for (int j = 0; j < down.chainCount(); ++j)
        if (columnsMeet(down.readColumns(j), writes) && down.sourceRowsPassed(j) < overwritten) return false;
    return true;
}

// Rows of a piece when slides run together: few, so that each reads the
// rows the one before it wrote while they are in the cache.
inline constexpr int kChainedPieceRows = 16;

// The emit of a slide whose means go into a ring of rows rows of the image
// (row y at row y % rows) that the next slide reads its sources from (see
// readSourcesFromRing): the ring's row is found once a row of a lane.
struct StoreRingRows {
    float* ring;
    std::int64_t rowFloats;
    std::int64_t rows;
    float* target(std::int64_t first) const {
        const std::int64_t y = first / rowFloats;
        return ring + (first - (y - y % rows) * rowFloats);
    }
};

}  // namespace vusk::box_detail
