// Pieces shared by the self-guided and the two-image guided filters.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/ThreadBudget.h"
#include "filters/BoxFilter.h"
#include "filters/BoxWindowSums.h"
#include "filters/FilterBuffers.h"
#include "filters/PixelLoops.h"

namespace vusk::guided_detail {

// The box radius of a filter radius: truncated toward zero. Radii below 1
// (negative and NaN included) give 0; absurd radii are held where the window
// arithmetic still fits an int.
inline int boxRadius(float radius) {
    constexpr float kLargest = 1 << 24;
    if (!(radius >= 1.0f)) return 0;
    return radius < kLargest ? static_cast<int>(radius) : static_cast<int>(kLargest);
}

// The quarter-size side the fast forms compute their coefficients on; never
// 0, so that small images still get a (1-pixel) reduced image.
inline int reducedSide(int side) { return side / 4 > 1 ? side / 4 : 1; }

// The bytes of a width x height image of P.
template <typename P>
inline std::size_t imageBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(P);
}

// fn(f) for every float of a width x height image of P, rows in parallel.
template <typename P, typename F>
void forEachFloat(int width, int height, F fn) {
    const std::int64_t rowFloats = static_cast<std::int64_t>(width) * FilterChannels<P>::count;
    forEachRow(height, [&](int y) {
        const std::int64_t begin = y * rowFloats;
        for (std::int64_t f = begin; f < begin + rowFloats; ++f) fn(f);
    });
}

// Two mean-filter slides of radius r over two sources each running together
// piece after piece: the first over firstSources with firstSample, its emit
// writing the second's sources (emit(index, mean0, mean1), see
// box_detail::slideBoxWindowsOf), the second over secondSources with plain
// samples; each piece of the second waits for the rows of the first it reads
// (and for the first to be done with the rows its emit may overwrite). One
// band of rows each, so that no column sum slides down the image beforehand:
// the sixteen strips of the two slides keep the threads busy. The additions
// are the mean filter's, so the result is the same to the bit as the two
// slides one after the other. width and height positive, r accepted by the
// mean filter.
//
// ringRows, when positive, makes the second's sources rings of that many
// rows (row y at row y % ringRows, see coefficientRingRows) that the first's
// emit fills: each piece of the first then also waits until the second has
// passed the rows it writes over. The additions stay the same. On more than
// one thread the slides over rings then keep one lane a strip (a lane's
// columns read beyond its own, 2r + 1, are read and slid by its neighbour
// too: fewer lanes, fewer such columns): the sixteen chains are about one a
// thread, each running on as long as it may (see runBoxSlides), so that
// what each re-reads stays in its core's caches.
template <typename P, typename FirstSample, typename FirstEmit, typename SecondEmit>
void chainedSlides(const std::array<const P*, 2>& firstSources, FirstSample firstSample, FirstEmit firstEmit,
                   const std::array<const P*, 2>& secondSources, int width, int height, int r, SecondEmit secondEmit,
                   int ringRows = 0) {
    using box_detail::BoxSlide;
    using box_detail::kChainedPieceRows;
    using box_detail::ringRowsFree;
    using box_detail::upstreamDone;
    const int threads = usableThreads();
    const int lanes = ringRows > 0 && threads > 1 ? 1 : 0;
    BoxSlide<P, 2, FirstSample, FirstEmit> first(firstSources, width, height, r, firstSample, firstEmit, threads,
                                                 height, kChainedPieceRows, lanes);
    BoxSlide<P, 2, box_detail::PlainSample, SecondEmit> second(secondSources, width, height, r,
                                                               box_detail::PlainSample{}, secondEmit, threads, height,
                                                               kChainedPieceRows, lanes);
    const bool ring = ringRows > 0 && ringRows < height;
    if (ring) second.readSourcesFromRing(ringRows);
    auto ready = [&](int slide, int task) {
        if (slide == 0) return !ring || ringRowsFree(first, second, task, ringRows);
        return upstreamDone(first, second, task);
    };
    box_detail::runBoxSlides(ready, first, second);
}

// Rows beyond the 2r + 1 of a window that a ring between chained slides
// holds: the first slide may run this far ahead of the second. At least two
// pieces, so that one of the two slides may always run (see ringRowsFree).
inline constexpr int kLeastRingSlackRows = 2 * box_detail::kChainedPieceRows;
inline constexpr int kRingSlackRows = 4 * box_detail::kChainedPieceRows;

// The slack rows the rings take: kRingSlackRows, unless a test sets another
// (never below kLeastRingSlackRows) to run the tightest ring.
inline std::atomic<int> ringSlackRows{kRingSlackRows};

// The rows of a ring between chained slides of radius r over height rows:
// height when a ring would hold the whole image anyway.
inline int coefficientRingRows(int r, int height) {
    const long long slack = std::max(ringSlackRows.load(std::memory_order_relaxed), kLeastRingSlackRows);
    return static_cast<int>(std::min<long long>(height, 2LL * r + 1 + slack));
}

}  // namespace vusk::guided_detail
