// Constant-time median with split coarse and fine histograms.
#include "filters/ConstantTimeMedian.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"

namespace vusk {
namespace {

// Slides a square window of side 2r + 1 over 8-bit samples and writes the middle value, splitting
// each value into a high nibble (coarse bin) and a low nibble (fine bin). Every column keeps a
// histogram of its rows in the window, so a step down drops one sample and adds one, and a step
// right adds and subtracts column histograms. The coarse counts give the high nibble, then only
// that nibble's fine segment is brought up to date to give the low one. Wide images are cut into
// overlapping stripes, and image borders are repeated outwards.
constexpr int kBins = 16;
using Counter = std::uint16_t;

// Counter arithmetic wraps at 16 bits, 16 counters at a time.
inline void addSegment(Counter* to, const Counter* from) {
    for (int b = 0; b < kBins; ++b) to[b] = static_cast<Counter>(to[b] + from[b]);
}
inline void subSegment(Counter* to, const Counter* from) {
    for (int b = 0; b < kBins; ++b) to[b] = static_cast<Counter>(to[b] - from[b]);
}
inline void mulAddSegment(Counter* to, const Counter* from, int times) {
    for (int b = 0; b < kBins; ++b) to[b] = static_cast<Counter>(to[b] + from[b] * times);
}

// The coarse counts follow every pixel, while a fine segment is touched only when the median falls
// into its bin. The segments therefore lag by different amounts, and upTo holds for each the first
// column not yet added.
struct KernelHistogram {
    Counter coarse[kBins];
    Counter fine[kBins][kBins];
    // Column up to which each fine segment has been brought.
    int upTo[kBins];
};

}  // namespace

// src and dst must not overlap: a row is read again when it leaves the window, after its output
// has been written.
void constantTimeMedianFilterStripe(const std::uint8_t* src, std::uint8_t* dst, int n, int height, std::size_t srcStep,
                                    std::size_t dstStep, int r, int cn, bool padLeft, bool padRight) {
    // With r at most 127 a full window has 255 * 255 = 65025 samples, which still fits a 16-bit
    // counter.
    if (n < 1 || height < 1 || cn < 1 || cn > 4 || r < 0 || r > 127) return;
    const int m = height;
    const std::size_t nc = static_cast<std::size_t>(n);
    // The column histograms of the stripe, zero-filled from the pool.
    const PoolBlock coarseBlock(kBins * nc * cn * sizeof(Counter), true);
    const PoolBlock fineBlock(kBins * kBins * nc * cn * sizeof(Counter), true);
    Counter* const coarse = coarseBlock.as<Counter>();
    Counter* const fine = fineBlock.as<Counter>();

    auto coarseOf = [&](int c, int j) { return coarse + kBins * (nc * c + j); };
    // For one channel and coarse bin the segments of all columns lie side by side.
    auto fineOf = [&](int c, int k, int j) { return fine + kBins * (nc * (kBins * c + k) + j); };
    auto lastCol = [&](int j) { return std::min(j, n - 1); };

    auto changeRow = [&](int y, int delta) {
        const std::uint8_t* row = src + static_cast<std::size_t>(y) * srcStep;
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < cn; ++c) {
                const int v = row[static_cast<std::size_t>(j) * cn + c];
                Counter& co = coarseOf(c, j)[v >> 4];
                Counter& fi = fineOf(c, v >> 4, j)[v & 15];
                co = static_cast<Counter>(co + delta);
                fi = static_cast<Counter>(fi + delta);
            }
        }
    };

    // Rows past the bottom repeat the last row, so that images shorter than
    // the window are read only inside.
    for (int t = 0; t <= r; ++t) changeRow(0, 1);
    // Together with the r + 1 copies of row 0 this is the window centred on row -1, which the
    // first pass of the row loop moves to row 0. For r = 1 the columns hold rows 0, 0, 0, then 0,
    // 0, 1.
    for (int y = 0; y < r; ++y) changeRow(std::min(y, m - 1), 1);

    KernelHistogram kernels[4];
    // The median is the first value whose running count exceeds this. For r = 1 that is 4, so the
    // fifth of 9 samples.
    const int threshold = 2 * r * (r + 1);
    const int window = 2 * r + 1;
    // On a side without padding the outer r columns serve only as window input; the neighbouring
    // stripe writes them.
    const int firstJ = padLeft ? 0 : r;
    const int endJ = padRight ? n : n - r;

    for (int i = 0; i < m; ++i) {
        changeRow(std::max(0, i - r - 1), -1);
        changeRow(std::min(m - 1, i + r), 1);

        for (int c = 0; c < cn; ++c) {
            KernelHistogram& h = kernels[c];
            std::memset(&h, 0, sizeof h);
            // The coarse seed is the first window without its rightmost column, which the pixel
            // loop adds before each search.
            if (padLeft) mulAddSegment(h.coarse, coarseOf(c, 0), r);
            const int seedCols = padLeft ? r : 2 * r;
            for (int j = 0; j < seedCols; ++j) addSegment(h.coarse, coarseOf(c, lastCol(j)));
            // With upTo at 0 a segment stands for a window wholly left of the image, that is 2r +
            // 1 copies of column 0.
            for (int k = 0; k < kBins; ++k) mulAddSegment(h.fine[k], fineOf(c, k, 0), window);
        }

        std::uint8_t* out = dst + static_cast<std::size_t>(i) * dstStep;
        for (int j = firstJ; j < endJ; ++j) {
            for (int c = 0; c < cn; ++c) {
                KernelHistogram& h = kernels[c];
                addSegment(h.coarse, coarseOf(c, lastCol(j + r)));

                int sum = 0;
                int k = 0;
                for (; k < kBins; ++k) {
                    if (sum + h.coarse[k] > threshold) break;
                    sum += h.coarse[k];
                }
                // A wrapped counter could leave no bin over the threshold.
                k = std::min(k, kBins - 1);

                Counter* segment = h.fine[k];
                int& q = h.upTo[k];
                // Nothing in the segment overlaps the current window, so it is rebuilt instead of
                // slid.
                if (q <= j - r) {
                    std::memset(segment, 0, sizeof(Counter) * kBins);
                    const int end = std::min(j + r + 1, n);
                    for (int col = j - r; col < end; ++col) addSegment(segment, fineOf(c, k, col));
                    if (end < j + r + 1) mulAddSegment(segment, fineOf(c, k, n - 1), j + r + 1 - n);
                    q = j + r + 1;
                } else {
                    for (; q < j + r + 1; ++q) {
                        subSegment(segment, fineOf(c, k, std::max(q - 2 * r - 1, 0)));
                        addSegment(segment, fineOf(c, k, lastCol(q)));
                    }
                }

                // Must follow the search, as the leaving column still belongs to this pixel's
                // window.
                subSegment(h.coarse, coarseOf(c, std::max(j - r, 0)));

                int b = 0;
                // sum already counts all samples in lower coarse bins. Bin 15 needs no test, being
                // what remains when the others do not pass the threshold.
                for (; b < kBins - 1; ++b) {
                    sum += segment[b];
                    if (sum > threshold) break;
                }
                out[static_cast<std::size_t>(j) * cn + c] = static_cast<std::uint8_t>(kBins * k + b);
            }
        }
    }
}

void constantTimeMedianFilter(const std::uint8_t* src, std::uint8_t* dst, int width, int height, std::size_t srcStep,
                              std::size_t dstStep, int r, int cn, std::size_t memoryBudget) {
    if (width < 1 || height < 1 || cn < 1 || cn > 4 || r < 0 || r > 127) return;
    // Columns a stripe may hold besides its 2r overlap; the subtraction wraps
    // to a huge count (one stripe) when the overlap alone exceeds the budget.
    std::uint64_t columns =
        static_cast<std::uint64_t>(memoryBudget / kMedianColumnHistogramBytes) - static_cast<std::uint64_t>(2 * r);
    // Keeps the division below from dividing by zero.
    if (columns == 0) columns = 1;
    const double overlap = 2.0 * r;
    const double stripes = std::max(1.0, std::ceil((width - overlap) / static_cast<double>(columns)));
    const double size = std::ceil((width + overlap * stripes - overlap) / stripes);
    // An image narrower than the window is one stripe.
    const int s = std::max(static_cast<int>(std::min(size, static_cast<double>(width))), 2 * r + 1);

    for (int i = 0; i < width; i += s - 2 * r) {
        int stripe = s;
        // A remainder narrower than one window is merged into this stripe, which then runs to the
        // right edge.
        if (i + s - 2 * r >= width || width - (i + s - 2 * r) < 2 * r + 1) stripe = width - i;
        const std::size_t offset = static_cast<std::size_t>(cn) * i;
        constantTimeMedianFilterStripe(src + offset, dst + offset, stripe, height, srcStep, dstStep, r, cn, i == 0,
                                       stripe == width - i);
        if (stripe == width - i) break;
    }
}

void medianFilterPlane(std::uint8_t* dst, const std::uint8_t* src, int width, int height, int r) {
    // A width below 1 gives step 0 rather than a huge unsigned value; the filter then returns
    // without writing.
    const std::size_t step = width > 0 ? static_cast<std::size_t>(width) : 0;
    constantTimeMedianFilter(src, dst, width, height, step, step, r, 1, kMedianDefaultMemoryBudget);
}

}  // namespace vusk
