// The weighted lightness histograms of the grid equalisation: the source's
// largest value and its count of values above 1, each pixel's bin, and the
// gaussian window around every cell centre filled with the bins of its
// pixels, then shaped into cdfs.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

#include "core/CpuTimer.h"
#include "core/MemoryManager.h"
#include "filters/DynamicContrastDetail.h"
#include "filters/DynamicContrastEngine.h"
#include "filters/DynamicContrastRows.h"
#include "filters/PixelLoops.h"

namespace vusk {

using namespace dynamic_contrast_detail;

namespace {

// The most histogram windows one task fills together. A pixel lies in about
// six neighbouring windows of a grid row; the more of them a task holds, the
// more additions overlap and the fewer times its rows' bins are read (eight
// took about a tenth less processor time than four), while a grid row still
// gives two tasks.
constexpr int kGroup = 8;
static_assert(kGroup == 8, "the lanes fill eight windows a histogram");

// One row segment of len pixels that lies in each of n windows: counts[g]
// takes weights[g][t] in the bin bins[t], pixel after pixel. The segment's
// bins are read once for all the windows, and the windows' additions never
// wait on each other and overlap; each histogram still takes its weights in
// order, so the sums are the same to the bit.
template <int N>
void addSegmentOf(const std::uint32_t* bins, float* const* counts, const float* const* weights, int len) {
    float* h[N];
    const float* w[N];
    for (int g = 0; g < N; ++g) h[g] = counts[g], w[g] = weights[g];
    for (int t = 0; t < len; ++t) {
        const std::uint32_t b = bins[t];
        for (int g = 0; g < N; ++g) h[g][b] += w[g][t];
    }
}

template <int... Ns>
void addSegmentOfSome(std::integer_sequence<int, Ns...>, int n, const std::uint32_t* bins, float* const* counts,
                      const float* const* weights, int len) {
    (void)((n == Ns + 1 && (addSegmentOf<Ns + 1>(bins, counts, weights, len), true)) || ...);
}

void addSegment(int n, const std::uint32_t* bins, float* const* counts, const float* const* weights, int len) {
    addSegmentOfSome(std::make_integer_sequence<int, kGroup>{}, n, bins, counts, weights, len);
}

std::mutex& dumpMutex() {
    static std::mutex mutex;
    return mutex;
}

void dumpCdfs(const CdfGrid& cdfs, const std::string& dir, int width, int height) {
    std::lock_guard lock(dumpMutex());
    std::ofstream file((boost::format("%s/cdf_filtered_%dx%d.txt") % dir % width % height).str(),
                       std::ios::out | std::ios::trunc);
    for (const auto& cdf : cdfs) {
        for (float v : cdf) file << v << '\n';
        file << '\n';
    }
}

// Largest channel value (NaN ignored) and the count of values that are not
// at most 1 (NaN included).
struct MaxClipped {
    float maxL = kMinMaxL;
    std::int64_t clipped = 0;
};

MaxClipped sourceStatistics(const PixelRGB<float>* px, std::int64_t n, bool lanes) {
    return tbb::parallel_reduce(
        tbb::blocked_range<std::int64_t>(0, n), MaxClipped{},
        [&](const tbb::blocked_range<std::int64_t>& r, MaxClipped acc) {
            std::int64_t first = r.begin();
            if (lanes)
                first += dynamic_contrast_rows::maxAndClippedAvx2(px + first, r.end() - first, acc.maxL, acc.clipped);
            for (std::int64_t i = first; i < r.end(); ++i) {
                const PixelRGB<float>& p = px[i];
                acc.maxL = std::max(std::max(std::max(acc.maxL, p.r), p.g), p.b);
                acc.clipped += !(1.0f >= p.r) + !(1.0f >= p.g) + !(1.0f >= p.b);
            }
            return acc;
        },
        [](MaxClipped a, const MaxClipped& b) {
            a.maxL = std::max(a.maxL, b.maxL);
            a.clipped += b.clipped;
            return a;
        });
}

// The histogram bin of every source pixel: its lightness scaled by invMax
// and clamped, times binScale, truncated.
void sourceBins(const ImageDataRGBf& source, float invMax, float binScale, bool lanes, std::uint32_t* binOf) {
    const PixelRGB<float>* px = source.data();
    forEachPixelRun(source.width(), source.height(), [&](std::int64_t begin, std::int64_t end) {
        if (lanes)
            begin += dynamic_contrast_rows::histogramBinsAvx2(px + begin, end - begin, invMax, binScale, binOf + begin);
        for (std::int64_t i = begin; i < end; ++i) {
            const PixelRGB<float>& p = px[i];
            const float r = clampUnit(p.r * invMax), g = clampUnit(p.g * invMax), b = clampUnit(p.b * invMax);
            const float l = (std::max(std::max(r, g), b) + std::min(std::min(r, g), b)) * 0.5f;
            binOf[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(l * binScale));
        }
    });
}

// What every histogram window of one source shares: the picture, its grid,
// the windows' reach and whether the pixels are weighed and run in lanes.
struct WindowGeometry {
    int srcW = 0, srcH = 0;
    GridCells cells;
    int bins = 0;
    float cellW = 0, cellH = 0, sigmaX = 0, sigmaY = 0, rx = 0, ry = 0;
    bool weighted = true, lanes = false;
    // Windows of a grid row a task fills: up to kGroup, about as many in each
    // task of a grid row.
    int groupsPerRow = 1, groupSize = 1;
    CdfGrid* histograms = nullptr;
    const std::uint32_t* binOf = nullptr;

    const std::uint32_t* rowOf(int y) const { return binOf + static_cast<std::int64_t>(y) * srcW; }
};

struct Window {
    int x0 = 0, x1 = 0;
    float* counts = nullptr;
    std::vector<float> dx2, weights;
    float cx = 0.0f;
    // The window whose row of weights this one takes, from which column on:
    // itself, or a window whose column distances hold this one's to the bit
    // (a window cut by the picture's edge holds part of a whole one's).
    int weightsOf = 0, weightsFrom = 0;
};

struct LaidRow {
    int window;
    float* at;  // column left of the row
};

// A task's windows of one grid row and what their rows need.
struct GridRowWindows {
    float cy = 0.0f;
    int y0 = 0, y1 = 0;
    Window windows[kGroup];
    int count = 0;
    // The row's pieces: between two neighbouring window edges the same
    // windows hold every pixel.
    int edges[2 * kGroup] = {};
    int edgeCount = 0;
    int left = 0, span = 0;
    // With lanes, the windows are the eight lanes of one histogram of eight
    // floats a bin, and each window's weights lie over all the task's
    // columns, 0 outside its own: each pixel of a row adds its weights in all
    // of them at once. A lane takes its window's weights in the same order as
    // on its own, and the zeros leave its sums as they are. A window that
    // takes all of another's row of weights reads it where that one lies,
    // with zeros on either side; the others (cut by the picture's edge) have a
    // row of their own.
    std::vector<float> laneStore;
    float* lanedBins = nullptr;
    const float* laneRows[kGroup] = {};
    LaidRow laid[kGroup];
    int laidCount = 0;
};

void layWeights(GridRowWindows& rw) {
    for (int k = 0; k < rw.laidCount; ++k) {
        const Window& win = rw.windows[rw.laid[k].window];
        std::copy_n(rw.windows[win.weightsOf].weights.data() + win.weightsFrom, win.x1 - win.x0,
                    rw.laid[k].at + (win.x0 - rw.left));
    }
}

// The windows of grid row j from cell firstCell on that hold a pixel, with
// their column distances; how many.
int placeWindows(const WindowGeometry& g, GridRowWindows& rw, int j, int firstCell) {
    int count = 0;
    for (int i = firstCell; i < std::min(g.cells.x, firstCell + g.groupSize); ++i) {
        const float cx = (static_cast<float>(i) + 0.5f) * g.cellW;
        const int x0 = std::max(0, truncToInt(cx - g.rx)), x1 = std::min(g.srcW, truncToInt(g.rx + cx + 1.0f));
        if (x1 <= x0) continue;
        Window& win = rw.windows[count];
        win.x0 = x0;
        win.x1 = x1;
        win.counts = (*g.histograms)[static_cast<std::size_t>(j) * g.cells.x + i].data();
        win.dx2.resize(static_cast<std::size_t>(x1 - x0));
        for (int x = x0; x < x1; ++x) {
            const float d = (static_cast<float>(x) - cx) / g.sigmaX;
            win.dx2[static_cast<std::size_t>(x - x0)] = d * d;
        }
        win.cx = cx;
        ++count;
    }
    return count;
}

// Which window's row of weights each window takes: the widest windows first,
// so that the ones cut by an edge find them.
void shareWeightRows(GridRowWindows& rw) {
    Window* const windows = rw.windows;
    const int count = rw.count;
    int byWidth[kGroup];
    std::iota(byWidth, byWidth + count, 0);
    std::stable_sort(byWidth, byWidth + count,
                     [&](int p, int q) { return windows[p].dx2.size() > windows[q].dx2.size(); });
    for (int k = 0; k < count; ++k) {
        Window& win = windows[byWidth[k]];
        win.weightsOf = byWidth[k];
        win.weightsFrom = 0;
        for (int o = 0; o < k; ++o) {
            const Window& owner = windows[byWidth[o]];
            if (owner.weightsOf != byWidth[o]) continue;
            // Column x of this window is column x + (owner's cx - cx) of the owner.
            const std::int64_t from = std::int64_t{win.x0} - owner.x0 + std::llround(owner.cx - win.cx);
            if (from < 0 ||
                from + static_cast<std::int64_t>(win.dx2.size()) > static_cast<std::int64_t>(owner.dx2.size()))
                continue;
            if (std::memcmp(owner.dx2.data() + from, win.dx2.data(), win.dx2.size() * sizeof(float)) == 0) {
                win.weightsOf = byWidth[o];
                win.weightsFrom = static_cast<int>(from);
                break;
            }
        }
        if (win.weightsOf == byWidth[k]) win.weights.assign(win.dx2.size(), 1.0f);
    }
}

// The lanes' histogram and rows of weights in one store: a window reads its
// owner's row where it lies when it takes all of it; such an owner's row
// carries a row's length of zeros on both sides.
void layLanes(const WindowGeometry& g, GridRowWindows& rw) {
    const Window* const windows = rw.windows;
    const int count = rw.count;
    const std::size_t stride = (static_cast<std::size_t>(rw.span) + 7) / 8 * 8;
    const auto readsOwnersRow = [&](int w) {
        const Window& win = windows[w];
        return win.weightsOf != w && win.weightsFrom == 0 && win.dx2.size() == windows[win.weightsOf].dx2.size();
    };
    bool padded[kGroup] = {};
    for (int w = 0; w < count; ++w)
        if (readsOwnersRow(w)) padded[windows[w].weightsOf] = true;
    std::size_t rows = 1;
    for (int w = 0; w < count; ++w)
        if (!readsOwnersRow(w)) rows += padded[w] ? 3 : 1;
    const std::size_t binFloats = static_cast<std::size_t>(g.bins) * kGroup + 8;
    rw.laneStore.assign(binFloats + rows * stride, 0.0f);
    // Eight floats a bin, on a 32-byte boundary.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(rw.laneStore.data()) / sizeof(float);
    rw.lanedBins = rw.laneStore.data() + (8 - at % 8) % 8;
    float* next = rw.laneStore.data() + binFloats;
    const float* zeros = next;
    next += stride;
    for (int w = 0; w < count; ++w) {
        if (readsOwnersRow(w)) continue;
        float* row = padded[w] ? next + stride : next;
        rw.laid[rw.laidCount++] = {w, row};
        rw.laneRows[w] = row;
        next += padded[w] ? 3 * stride : stride;
    }
    for (int w = 0; w < count; ++w) {
        if (!readsOwnersRow(w)) continue;
        const Window& win = windows[w];
        rw.laneRows[w] = rw.laneRows[win.weightsOf] + (windows[win.weightsOf].x0 - win.x0);
    }
    for (int w = count; w < kGroup; ++w) rw.laneRows[w] = zeros;
}

// The windows of grid row j from cell firstCell on; false when they hold no
// pixel.
bool setUpWindows(const WindowGeometry& g, GridRowWindows& rw, int j, int firstCell) {
    rw.cy = (static_cast<float>(j) + 0.5f) * g.cellH;
    rw.y0 = std::max(0, truncToInt(rw.cy - g.ry));
    rw.y1 = std::min(g.srcH, truncToInt(g.ry + rw.cy + 1.0f));
    if (rw.y1 <= rw.y0) return false;
    rw.count = placeWindows(g, rw, j, firstCell);
    if (rw.count == 0) return false;
    shareWeightRows(rw);
    for (int w = 0; w < rw.count; ++w) rw.edges[2 * w] = rw.windows[w].x0, rw.edges[2 * w + 1] = rw.windows[w].x1;
    std::sort(rw.edges, rw.edges + 2 * rw.count);
    rw.edgeCount = static_cast<int>(std::unique(rw.edges, rw.edges + 2 * rw.count) - rw.edges);
    rw.left = rw.edges[0];
    rw.span = rw.edges[rw.edgeCount - 1] - rw.left;
    if (!g.lanes) return true;
    layLanes(g, rw);
    // Counted, every weight is 1 on every row.
    if (!g.weighted) layWeights(rw);
    return true;
}

// The windows' weights of row y.
void weighRow(const WindowGeometry& g, GridRowWindows& rw, int y) {
    if (!g.weighted) return;
    const float dy = (static_cast<float>(y) - rw.cy) / g.sigmaY;
    const float dy2 = dy * dy;
    // Each window's weights in a loop of their own, which runs several pixels
    // a vector (each weight on its own, so the same values), eight at a time
    // where the machine can.
    for (int w = 0; w < rw.count; ++w) {
        Window& win = rw.windows[w];
        if (win.weightsOf != w) continue;
        const float* dx2 = win.dx2.data();
        float* weights = win.weights.data();
        const std::size_t laned = g.lanes ? win.dx2.size() / 8 * 8 : 0;
        if (laned > 0) dynamic_contrast_rows::histogramWeightsAvx2(dx2, laned, dy2, weights);
        for (std::size_t x = laned; x < win.dx2.size(); ++x) {
            // A third-order series of exp(-d): cheaper than the exponential.
            const float d = (dx2[x] + dy2) * 0.5f;
            weights[x] = 1.0f / (d * d * 0.5f + d + 1.0f + d * d * d * 0.16666667f);
        }
    }
    if (g.lanes) layWeights(rw);
}

// The windows of one task of grid row j, one window after the other on each
// piece of a row (see addSegmentOf).
void fillOneAtATime(const WindowGeometry& g, int j, int firstCell) {
    GridRowWindows rw;
    if (!setUpWindows(g, rw, j, firstCell)) return;
    for (int y = rw.y0; y < rw.y1; ++y) {
        weighRow(g, rw, y);
        const std::uint32_t* row = g.rowOf(y);
        for (int e = 0; e + 1 < rw.edgeCount; ++e) {
            const int a = rw.edges[e], b = rw.edges[e + 1];
            float* counts[kGroup];
            const float* weights[kGroup];
            int holders = 0;
            for (int w = 0; w < rw.count; ++w) {
                const Window& win = rw.windows[w];
                if (win.x0 > a || win.x1 < b) continue;
                counts[holders] = win.counts;
                weights[holders] = rw.windows[win.weightsOf].weights.data() + win.weightsFrom + (a - win.x0);
                ++holders;
            }
            if (holders > 0) addSegment(holders, row + a, counts, weights, b - a);
        }
    }
}

// The lanes' sums into the windows' histograms.
void unlayLanes(const WindowGeometry& g, const GridRowWindows& rw) {
    if (rw.lanedBins == nullptr) return;
    for (int w = 0; w < rw.count; ++w)
        for (int b = 0; b < g.bins; ++b)
            rw.windows[w].counts[b] = rw.lanedBins[static_cast<std::size_t>(b) * kGroup + static_cast<std::size_t>(w)];
}

// The windows of one task of grid row j in lanes, with those of grid row
// j + 1 when pairs: those share most of their rows, so a row that lies in
// both adds to the two histograms in one pass, and the two chains of
// additions (each in its own order) overlap. Each histogram takes the same
// additions in the same order either way.
void fillInLanes(const WindowGeometry& g, int j, int firstCell, bool pairs) {
    GridRowWindows upper, lower;
    const bool hasUpper = setUpWindows(g, upper, j, firstCell);
    const bool hasLower = pairs && j + 1 < g.cells.y && setUpWindows(g, lower, j + 1, firstCell);
    if (!hasUpper && !hasLower) return;
    const int y0 = std::min(hasUpper ? upper.y0 : g.srcH, hasLower ? lower.y0 : g.srcH);
    const int y1 = std::max(hasUpper ? upper.y1 : 0, hasLower ? lower.y1 : 0);
    for (int y = y0; y < y1; ++y) {
        const bool inUpper = hasUpper && y >= upper.y0 && y < upper.y1;
        const bool inLower = hasLower && y >= lower.y0 && y < lower.y1;
        if (inUpper) weighRow(g, upper, y);
        if (inLower) weighRow(g, lower, y);
        if (inUpper && inLower) {
            dynamic_contrast_rows::histogramRowsAvx2(g.rowOf(y) + upper.left, upper.span, upper.laneRows,
                                                     upper.lanedBins, lower.laneRows, lower.lanedBins);
        } else if (inUpper || inLower) {
            GridRowWindows& rw = inUpper ? upper : lower;
            dynamic_contrast_rows::histogramRowAvx2(g.rowOf(y) + rw.left, rw.span, rw.laneRows, rw.lanedBins);
        }
    }
    unlayLanes(g, upper);
    unlayLanes(g, lower);
}

// Every window's histogram of the bins in g, each filled by one task in the
// order of its pixels.
void fillWindows(const WindowGeometry& g) {
    if (!g.lanes) {
        forEachPixelIndex(g.groupsPerRow, g.cells.y, [&](std::int64_t task) {
            fillOneAtATime(g, static_cast<int>(task / g.groupsPerRow),
                           static_cast<int>(task % g.groupsPerRow) * g.groupSize);
        });
        return;
    }
    // Pairs of grid rows take about a twentieth less processor time than one
    // grid row a task, but give half as many tasks, each about twice as long,
    // and a histogram's additions cannot be split between tasks: pairs only
    // where they still give every thread two tasks.
    const int pairedTasks = g.groupsPerRow * ((g.cells.y + 1) / 2);
    const bool pairs = pairedTasks >= 2 * tbb::this_task_arena::max_concurrency();
    const int taskRows = pairs ? (g.cells.y + 1) / 2 : g.cells.y;
    forEachPixelIndex(g.groupsPerRow, taskRows, [&](std::int64_t task) {
        fillInLanes(g, (pairs ? 2 : 1) * static_cast<int>(task / g.groupsPerRow),
                    static_cast<int>(task % g.groupsPerRow) * g.groupSize, pairs);
    });
}

}  // namespace

CdfResult computeDynamicContrastCdfs(const ImageDataRGBf& source, std::int64_t n, GridCells cells,
                                     const DynamicContrastTuning& tuning, const DynamicContrastSettings& s,
                                     std::uint32_t* binScratch) {
    const int bins = s.bins;
    const int srcW = source.width(), srcH = source.height();
    const std::int64_t srcN = pixelCount(source.size());
    auto histograms = std::make_shared<CdfGrid>(static_cast<std::size_t>(cells.x) * cells.y,
                                                std::vector<float>(static_cast<std::size_t>(bins), 0.0f));
    std::optional<CpuTimer> timer;
    if (s.verbose >= 2) timer.emplace();

    const bool lanes = dynamic_contrast_rows::lanesEnabled();
    const MaxClipped mc = sourceStatistics(source.data(), srcN, lanes);
    CdfResult result;
    result.maxL = mc.maxL;
    result.highLRatio = n > 0 ? static_cast<float>(static_cast<double>(mc.clipped) / static_cast<double>(n)) : 0.0f;
    if (s.verbose >= 2) say(std::cout, "Calculated max_l = %d, high_l_ratio = %d\n", result.maxL, result.highLRatio);

    // Every source pixel falls into about 36 windows; its bin is found once.
    // In pages an earlier step gave back, which the shadows lift's planes
    // take over in turn.
    std::optional<PoolBlock> binBlock;
    if (binScratch == nullptr)
        binBlock.emplace(static_cast<std::uint64_t>(srcN) * sizeof(std::uint32_t), PoolBlock::InIdleBlock{});
    std::uint32_t* const binOf = binScratch != nullptr ? binScratch : binBlock->as<std::uint32_t>();
    sourceBins(source, 1.0f / result.maxL, static_cast<float>(bins) * kBinScaleFactor, lanes, binOf);

    WindowGeometry g;
    g.srcW = srcW;
    g.srcH = srcH;
    g.cells = cells;
    g.bins = bins;
    g.cellW = static_cast<float>(srcW) / static_cast<float>(cells.x);
    g.cellH = static_cast<float>(srcH) / static_cast<float>(cells.y);
    g.sigmaX = s.histWeightSigma * g.cellW;
    g.sigmaY = s.histWeightSigma * g.cellH;
    g.rx = s.histWindowRadius * g.sigmaX;
    g.ry = s.histWindowRadius * g.sigmaY;
    g.weighted = static_cast<float>(s.histMethod) != 0.0f;
    g.lanes = lanes;
    g.groupsPerRow = (cells.x + kGroup - 1) / kGroup;
    g.groupSize = (cells.x + g.groupsPerRow - 1) / g.groupsPerRow;
    g.histograms = histograms.get();
    g.binOf = binOf;
    fillWindows(g);
    binBlock.reset();
    if (timer) {
        say(std::cout, "Finished histogram on %d x %d image\n", srcW, srcH);
        std::cout << timer->format(6);
        timer.emplace();
    }

    if (s.trimPdfs)
        forEachPixelIndex(static_cast<int>(histograms->size()), 1, [&](std::int64_t k) {
            trimPdf((*histograms)[static_cast<std::size_t>(k)], s.pdfThreshold, s.verbose);
        });
    histogramsToCdfs(*histograms, bins, cdfShapingOf(tuning, s));
    if (timer) {
        say(std::cout, "Finished histogram filtering on %d x %d image\n", srcW, srcH);
        std::cout << timer->format(6);
    }
    if (s.verbose >= 3 && !s.debugDir.empty()) dumpCdfs(*histograms, s.debugDir, srcW, srcH);
    result.cdfs = std::move(histograms);
    return result;
}

}  // namespace vusk
