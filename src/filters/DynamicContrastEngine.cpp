#include "filters/DynamicContrastEngine.h"

#include <boost/circular_buffer.hpp>
#include <boost/format.hpp>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <utility>

#include "color/ColorConversions.h"
#include "color/TransferKernels.h"
#include "core/CpuTimer.h"
#include "core/MemoryManager.h"
#include "core/PowLut.h"
#include "core/BufferDigest.h"
#include "filters/DynamicContrastRows.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/Globals.h"

namespace vusk {

namespace {

// Bins times (1 - 2^-16): a lightness of exactly 1 falls into the last bin.
constexpr float kBinScaleFactor = 0.9999847412109375f;
constexpr float kMinMaxL = 1.52587890625e-05f;  // 2^-16
// A cached result is good enough when it was computed on at least as many
// pixels as the current source, or, for a large source, on a fair number.
constexpr std::int64_t kLargeSourcePixels = 6005001;
constexpr std::int64_t kEnoughPixels = 1500000;

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int truncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<float>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<float>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// x clamped to [0, hi]; NaN gives 0.
float clampPosition(float x, float hi) {
    if (!(x > 0.0f)) return 0.0f;
    return x < hi ? x : hi;
}

std::int64_t pixelCount(_Size<int> s) { return static_cast<std::int64_t>(s.width) * s.height; }

template <typename... Args>
void say(std::ostream& os, const char* format, const Args&... args) {
    boost::format f(format);
    (f % ... % args);
    os << f;
}

template <typename T>
T getOr(const PropertyTree& tree, const char* key, const T& fallback) {
    return tree.get<T>(key, fallback);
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

// Tonal weights of filtering modes 1 and 2: 0 at both ends of the tonal
// range, rising towards the middle, faster for larger powers.
std::vector<float> tonalWeights(int bins, const CdfShaping& s, float sigmaBins) {
    std::vector<float> w(static_cast<std::size_t>(bins));
    for (int i = 0; i < bins; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(bins - 1);
        float v;
        if (t < 0.5f)
            v = s.shadowsPower < 0.001f ? 0.0f : clampUnit(1.0f - powf(1.0f - 2.0f * t, s.shadowsPower));
        else
            v = s.highlightsPower < 0.001f ? 0.0f : clampUnit(1.0f - powf(2.0f * t - 1.0f, s.highlightsPower));
        if (s.mode == 2) v *= sigmaBins;
        w[static_cast<std::size_t>(i)] = v;
    }
    return w;
}

// Mode 2's gaussian along the tonal axis, whose width follows the tone: the
// taps of every bin depend on its tonal weight alone, so one table serves
// every cell of the grid.
struct TonalKernel {
    std::vector<std::size_t> begin;   // where each bin's taps start, and the end
    std::vector<std::size_t> first;   // the first bin each kernel reads
    std::vector<float> taps, totals;  // the weights and their sum, added in order
};

TonalKernel tonalKernel(const std::vector<float>& w) {
    TonalKernel k;
    const std::size_t bins = w.size();
    const auto last = static_cast<std::int64_t>(bins) - 1;
    k.begin.push_back(0);
    for (std::int64_t i = 0; i <= last; ++i) {
        const float sw = w[static_cast<std::size_t>(i)];
        const float rr = std::ceil(3.0f * sw);
        const std::int64_t r = rr > 0.0f ? (rr < static_cast<float>(bins) ? static_cast<std::int64_t>(rr) : last) : 0;
        const float inv = 1.0f / (sw + 0.00001f);
        float weights = 0.0f;
        const std::int64_t j0 = std::max<std::int64_t>(0, i - r);
        k.first.push_back(static_cast<std::size_t>(j0));
        for (std::int64_t j = j0; j <= std::min(last, i + r); ++j) {
            const float d = static_cast<float>(i - j) * inv;
            const float q = d * d * 0.5f;
            const float wt = 1.0f / (1.0f + q + q * q * 0.5f);
            k.taps.push_back(wt);
            weights += wt;
        }
        k.begin.push_back(k.taps.size());
        k.totals.push_back(weights);
    }
    return k;
}

// kernel: mode 2's, of w.
void filterHistogram(std::vector<float>& h, const CdfShaping& s, float sigmaBins, const std::vector<float>& w,
                     const TonalKernel& kernel) {
    const std::size_t bins = h.size();
    if (s.mode == 1) {
        // Blend three times between the smoothed histogram and the previous
        // blend, weighted by tone: the ends keep their shape, the middle
        // follows the smoothed copy.
        std::vector<float> c = h;
        // Held where it still converts to an integer (NaN gives 0).
        const float rr = std::min(std::max(0.0f, std::ceil(sigmaBins - 0.5f)), 1e15f);
        const auto r = static_cast<std::int64_t>(rr);
        movingAverage(h.data(), h.data() + bins, r, true);
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t i = 0; i < bins; ++i) c[i] = c[i] + (h[i] - c[i]) * w[i];
            h.swap(c);
        }
        return;
    }
    std::vector<float> out(bins);
    for (std::size_t i = 0; i < bins; ++i) {
        const float* tap = kernel.taps.data() + kernel.begin[i];
        const float* in = h.data() + kernel.first[i];
        const std::size_t n = kernel.begin[i + 1] - kernel.begin[i];
        float sum = 0.0f;
        for (std::size_t t = 0; t < n; ++t) sum += tap[t] * in[t];
        out[i] = sum / kernel.totals[i];
    }
    h.swap(out);
}

}  // namespace

namespace dynamic_contrast_rows {

namespace {

std::atomic<bool>& lanesWanted() {
    static std::atomic<bool> wanted{true};
    return wanted;
}

}  // namespace

bool lanesEnabled() { return kernels::hasAvx2() && lanesWanted().load(std::memory_order_relaxed); }
void enableLanes(bool on) { lanesWanted().store(on, std::memory_order_relaxed); }

}  // namespace dynamic_contrast_rows

// ---- settings and tuning

DynamicContrastSettings DynamicContrastSettings::read(const PropertyTree& t, const PropertyTree& global) {
    DynamicContrastSettings s;
    s.amountLimit = getOr(t, "amount_limit", s.amountLimit);
    s.verbose = getOr(t, "verbose_level", getOr(global, "verbose_level", 0));
    s.debugDir = getOr(t, "debug_output_dir", getOr(global, "debug_output_dir", std::string()));
    // The bin arithmetic needs two bins at least.
    s.bins = std::max(2, getOr(t, "histogram_bins_number", s.bins));
    s.shadowsCorrectionAmount = getOr(t, "shadows_correction_amount", s.shadowsCorrectionAmount);
    s.showIntermediate = getOr(t, "show_intermediate_result", s.showIntermediate);
    s.histWeightSigma = getOr(t, "hist_weight_sigma_relative", s.histWeightSigma);
    s.histWindowRadius = getOr(t, "hist_window_r_relative", s.histWindowRadius);
    s.histMethod = getOr(t, "hist_method", s.histMethod);
    s.trimPdfs = getOr(t, "trim_pdfs", s.trimPdfs);
    s.pdfThreshold = getOr(t, "pdf_threshold", s.pdfThreshold);
    s.zeroBorder = getOr(t, "hist_filter_zero_border", s.zeroBorder);
    s.saturationL = getOr(t, "saturation_correction_L", s.saturationL);
    s.saturationDL = getOr(t, "saturation_correction_dL", s.saturationDL);
    s.cdfCacheLimit = getOr(t, "cdf_cache_size_limit", s.cdfCacheLimit);
    s.normCacheLimit = getOr(t, "norm_cache_size_limit", s.normCacheLimit);
    s.gridSize = getOr(t, "heq_grid_size", s.gridSize);
    s.filteringMode = getOr(t, "histogram_filtering_mode", s.filteringMode);
    s.saturationAmount = getOr(t, "saturation_correction_amount", s.saturationAmount);
    s.saturationLimit = getOr(t, "saturation_correction_limit", s.saturationLimit);
    s.sigmaAmplitude = getOr(t, "histogram_filter_sigma_amplitude", s.sigmaAmplitude);
    s.shadowsPower = getOr(t, "histogram_filter_curve_power_shadows", s.shadowsPower);
    s.highlightsPower = getOr(t, "histogram_filter_curve_power_highlights", s.highlightsPower);
    s.histCorrectionPower = getOr(t, "hist_correction_power", s.histCorrectionPower);
    return s;
}

bool dynamicContrastReusable(std::int64_t cachedPixels, std::int64_t pixels) {
    return cachedPixels >= pixels || (pixels >= kLargeSourcePixels && cachedPixels >= kEnoughPixels);
}

int DynamicContrastTuning::mode() const { return truncToInt(filteringMode); }

DynamicContrastTuning resolveDynamicContrastTuning(const DynamicContrastSettings& s,
                                                   const ParameterValueLookup& parameterValue) {
    const auto value = [&](const char* name) { return parameterValue ? parameterValue(name) : std::nullopt; };
    // Above 100 % the power grows without bound; below it is the fraction.
    const auto curvePower = [](float v) {
        const float p = v * 0.01f;
        return p >= 1.0f ? 1.0f / std::max(2.0f - p, 0.0001f) : p;
    };
    DynamicContrastTuning t;
    const auto grid = value("Grid size");
    t.gridSize = grid ? truncToInt(*grid) : s.gridSize;
    const auto mode = value("Filtering Mode");
    t.filteringMode = mode ? *mode * 0.1f : s.filteringMode;
    const auto saturation = value("Saturation");
    t.saturationAmount = saturation ? *saturation * s.saturationLimit * 0.01f : s.saturationAmount;
    const auto smoothing = value("Histogram smoothing");
    t.sigmaAmplitude = smoothing ? *smoothing * 0.01f : s.sigmaAmplitude;
    const auto shadows = value("Shadows");
    t.shadowsPower = shadows ? curvePower(*shadows) : s.shadowsPower;
    const auto highlights = value("Highlights");
    t.highlightsPower = highlights ? curvePower(*highlights) : s.highlightsPower;
    const auto correction = value("Histogram correction");
    if (correction) {
        const float c = *correction * 0.01f;
        t.histCorrectionPower = c >= 0.0f ? 1.0f / std::max(1.0f - c, 0.0001f) : c + 1.0f;
    } else {
        t.histCorrectionPower = s.histCorrectionPower;
    }
    return t;
}

// ---- geometry and key

GridCells dynamicContrastGridCells(int width, int height, int gridSize) {
    const int g = std::max(1, gridSize);
    if (width <= 0 || height <= 0) return {1, 1};
    if (width < height)
        return {std::max(1, truncToInt(roundf(static_cast<float>(g) / static_cast<float>(height) *
                                              static_cast<float>(width)))),
                g};
    return {g, std::max(1, truncToInt(roundf(static_cast<float>(g) / static_cast<float>(width) *
                                             static_cast<float>(height))))};
}

_Rect<int> dynamicContrastInRect(const _Rect<int>& out, _Size<int> baseSize, GridCells cells, float sigma, float radius,
                                 float k, _Size<int> imageSize) {
    const float cellW = static_cast<float>(baseSize.width) / static_cast<float>(cells.x);
    const float cellH = static_cast<float>(baseSize.height) / static_cast<float>(cells.y);
    const std::int64_t mx = truncToInt(-(cellW * 0.5f + radius * sigma * cellW) * k);
    const std::int64_t my = truncToInt(-(cellH * 0.5f + radius * sigma * cellH) * k);
    const std::int64_t x = out.x + mx, y = out.y + my;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + out.width - 2 * mx, imageSize.width);
    const std::int64_t y1 = std::min<std::int64_t>(y + out.height - 2 * my, imageSize.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return {0, 0, 0, 0};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

std::string dynamicContrastKey(const PixelRGB<float>* pixels, std::size_t count, const DynamicContrastTuning& t,
                               float shadowsCorrectionAmount, GridCells cells, int bins) {
    static_assert(sizeof(PixelRGB<float>) == 12);
    unsigned char record[36];
    const std::int32_t mode = t.mode();
    const auto put = [&](std::size_t offset, const auto& v) {
        static_assert(sizeof(v) == 4);
        std::memcpy(record + offset, &v, 4);  // the library runs on little-endian machines only
    };
    put(0, mode);
    put(4, t.histCorrectionPower);
    put(8, t.highlightsPower);
    put(12, shadowsCorrectionAmount);
    put(16, t.shadowsPower);
    put(20, t.sigmaAmplitude);
    put(24, static_cast<std::int32_t>(cells.y));
    put(28, static_cast<std::int32_t>(cells.x));
    put(32, static_cast<std::int32_t>(bins));
    Sha3 sha(256);
    addBandDigests(sha, pixels, static_cast<std::uint64_t>(count) * sizeof(PixelRGB<float>));
    sha.add(record, sizeof(record));
    return sha.getHash();
}

// ---- histogram steps

namespace {

// Floats as unsigned keys in the same order: the sign bit flipped for
// positive values, every bit for negative ones. -0 is keyed as +0, since the
// two compare equal.
std::uint32_t orderKey(float v) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    if (bits == 0x80000000u) bits = 0;
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float keyValue(std::uint32_t key) { return std::bit_cast<float>((key & 0x80000000u) != 0 ? key & 0x7fffffffu : ~key); }

constexpr int kSelectBits = 16;
constexpr std::size_t kSelectBuckets = std::size_t{1} << kSelectBits;
constexpr std::int64_t kSelectGrain = 1 << 16;

// How many values of [first, last) fall into each bucket of the key's high
// half, or, with high given, into each bucket of the low half among the keys
// whose high half is high. NaN is not counted.
std::vector<std::uint64_t> keyHistogram(const float* first, const float* last, std::optional<std::uint32_t> high) {
    // Two interleaved tables per thread: runs of values in one bucket would
    // otherwise wait on each other's increments.
    tbb::enumerable_thread_specific<std::vector<std::uint64_t>> local{std::vector<std::uint64_t>(2 * kSelectBuckets)};
    const std::uint32_t wanted = high.value_or(0);
    const bool whole = !high;
    tbb::parallel_for(tbb::blocked_range<const float*>(first, last, kSelectGrain),
                      [&](const tbb::blocked_range<const float*>& r) {
                          std::uint64_t* h = local.local().data();
                          const auto count = [&](float v, std::uint64_t* table) {
                              if (std::isnan(v)) return;
                              const std::uint32_t key = orderKey(v);
                              if (whole)
                                  ++table[key >> kSelectBits];
                              else if (key >> kSelectBits == wanted)
                                  ++table[key & (kSelectBuckets - 1)];
                          };
                          const float* p = r.begin();
                          for (; p + 1 < r.end(); p += 2) {
                              count(p[0], h);
                              count(p[1], h + kSelectBuckets);
                          }
                          if (p != r.end()) count(*p, h);
                      });
    std::vector<std::uint64_t> total(kSelectBuckets);
    for (const std::vector<std::uint64_t>& h : local)
        for (std::size_t i = 0; i < kSelectBuckets; ++i) total[i] += h[i] + h[i + kSelectBuckets];
    return total;
}

// The bucket that holds the k-th largest counted value (1 <= k <= the count),
// with k turned into the rank inside that bucket.
std::uint32_t bucketOfRank(const std::vector<std::uint64_t>& histogram, std::uint64_t& k) {
    for (std::size_t i = kSelectBuckets; i-- > 0;) {
        if (histogram[i] >= k) return static_cast<std::uint32_t>(i);
        k -= histogram[i];
    }
    return 0;
}

}  // namespace

float kthLargest(const float* first, const float* last, int k) {
    // Two counting passes over the keys' halves find the value exactly, on all
    // cores, without moving or copying the values.
    const std::vector<std::uint64_t> highCounts = keyHistogram(first, last, std::nullopt);
    std::uint64_t counted = 0;
    for (std::uint64_t c : highCounts) counted += c;
    if (counted == 0) return 0.0f;
    std::uint64_t rank = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(k, 1)), counted);
    const std::uint32_t high = bucketOfRank(highCounts, rank);
    const std::uint32_t low = bucketOfRank(keyHistogram(first, last, high), rank);
    return keyValue(high << kSelectBits | low);
}

void movingAverage(float* first, float* last, std::int64_t r, bool zeroBorder) {
    const std::int64_t n = last - first;
    if (n <= 0 || r <= 0) return;
    // Element i is overwritten before it leaves the window, so the last r + 1
    // input values are kept aside.
    boost::circular_buffer<float> held(static_cast<std::size_t>(std::min(r + 1, n)));
    float sum = 0.0f;
    for (std::int64_t i = 0; i < std::min(r, n); ++i) sum += first[i];
    const float window = static_cast<float>(2 * r + 1);
    for (std::int64_t i = 0; i < n; ++i) {
        if (i + r < n) sum += first[i + r];
        if (i >= r + 1) sum -= held.front();
        held.push_back(first[i]);
        if (zeroBorder) {
            first[i] = sum / window;
        } else {
            const std::int64_t inside = std::min(i + r, n - 1) - std::max<std::int64_t>(i - r, 0) + 1;
            first[i] = sum / static_cast<float>(inside);
        }
    }
}

float trimPdf(std::vector<float>& h, float threshold, int verbose) {
    const std::size_t m = h.size();
    if (m < 2) return 0.0f;
    float sum = 0.0f, squares = 0.0f, top = 0.0f;
    for (std::size_t i = m; i-- > 0;) {
        sum += h[i];
        squares += h[i] * h[i];
        top = std::max(top, h[i]);
    }
    const float invM = 1.0f / static_cast<float>(m);
    const float mean = sum * invM;
    const float sd = std::sqrt((squares - sum * sum * invM) / static_cast<float>(m - 1));
    const float limit = sd * threshold + mean;
    float overhead = 0.0f;
    for (float& v : h) {
        if (v > limit) {
            overhead += v - limit;
            v = limit;
        }
    }
    if (verbose >= 3) {
        const float inv = 1.0f / sum;
        say(std::cout, "  max_pdf = %d, sigma = %d, threshold = %d, sum_overhead = %d\n", top * inv, sd * inv,
            limit * inv, overhead * inv);
    }
    const float spread = overhead * invM;
    for (float& v : h) v += spread;
    return overhead;
}

CdfShaping cdfShapingOf(const DynamicContrastTuning& tuning, const DynamicContrastSettings& s) {
    CdfShaping shaping;
    shaping.mode = tuning.mode();
    shaping.sigmaAmplitude = tuning.sigmaAmplitude;
    shaping.shadowsPower = tuning.shadowsPower;
    shaping.highlightsPower = tuning.highlightsPower;
    shaping.correctionPower = tuning.histCorrectionPower;
    shaping.zeroBorder = s.zeroBorder;
    return shaping;
}

void histogramsToCdfs(CdfGrid& histograms, int bins, const CdfShaping& s) {
    const int boxRadius = std::max(1, truncToInt(roundf(s.sigmaAmplitude * 2.0f)));
    const float sigmaBins = static_cast<float>(bins - 1) * s.sigmaAmplitude;
    const bool tonal = s.mode == 1 || s.mode == 2;
    const std::vector<float> weights = tonal ? tonalWeights(bins, s, sigmaBins) : std::vector<float>();
    const TonalKernel kernel = s.mode == 2 ? tonalKernel(weights) : TonalKernel{};
    const PowLut correction(s.correctionPower, defaultLutSize(), defaultLutInterpolate());
    forEachPixelIndex(static_cast<int>(histograms.size()), 1, [&](std::int64_t k) {
        std::vector<float>& h = histograms[static_cast<std::size_t>(k)];
        if (tonal) {
            filterHistogram(h, s, sigmaBins, weights, kernel);
        } else {
            for (int pass = 0; pass < 3; ++pass) movingAverage(h.data(), h.data() + h.size(), boxRadius, s.zeroBorder);
        }
        float total = 0.0f;
        for (float& v : h) {
            v = correction.pow(v >= 0.0f ? v : 0.0f);
            if (std::isnan(v)) v = 0.0f;
            total += v;
            v = total;
        }
        if (!(total > 0.0f) || !std::isfinite(total)) {
            // Nothing to equalise by (an empty window, a zero correction
            // power on an empty histogram, an overflow): leave the cell's
            // lightness as it is rather than fill the cdf with NaN.
            const float step = 1.0f / static_cast<float>(h.size());
            for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<float>(i + 1) * step;
            return;
        }
        for (float& v : h) v /= total;
    });
}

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

}  // namespace

CdfResult computeDynamicContrastCdfs(const ImageDataRGBf& source, std::int64_t n, GridCells cells,
                                     const DynamicContrastTuning& tuning, const DynamicContrastSettings& s,
                                     std::uint32_t* binScratch) {
    const int bins = s.bins;
    const int srcW = source.width(), srcH = source.height();
    const std::int64_t srcN = pixelCount(source.size());
    const PixelRGB<float>* px = source.data();
    auto histograms = std::make_shared<CdfGrid>(static_cast<std::size_t>(cells.x) * cells.y,
                                                std::vector<float>(static_cast<std::size_t>(bins), 0.0f));
    std::optional<CpuTimer> timer;
    if (s.verbose >= 2) timer.emplace();

    const float sigma = s.histWeightSigma, radius = s.histWindowRadius;
    const bool weighted = static_cast<float>(s.histMethod) != 0.0f;
    const float cellW = static_cast<float>(srcW) / static_cast<float>(cells.x);
    const float cellH = static_cast<float>(srcH) / static_cast<float>(cells.y);
    const float sigmaX = sigma * cellW, sigmaY = sigma * cellH;
    const float rx = radius * sigmaX, ry = radius * sigmaY;

    // Largest channel value (NaN ignored) and the count of values that are
    // not at most 1 (NaN included).
    struct MaxClipped {
        float maxL = kMinMaxL;
        std::int64_t clipped = 0;
    };
    const bool lanes = dynamic_contrast_rows::lanesEnabled();
    const MaxClipped mc = tbb::parallel_reduce(
        tbb::blocked_range<std::int64_t>(0, srcN), MaxClipped{},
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
    CdfResult result;
    result.maxL = mc.maxL;
    result.highLRatio = n > 0 ? static_cast<float>(static_cast<double>(mc.clipped) / static_cast<double>(n)) : 0.0f;
    if (s.verbose >= 2) say(std::cout, "Calculated max_l = %d, high_l_ratio = %d\n", result.maxL, result.highLRatio);

    // Every source pixel falls into about 36 windows; its bin is found once.
    const float binScale = static_cast<float>(bins) * kBinScaleFactor;
    const float invMax = 1.0f / result.maxL;
    // In pages an earlier step gave back, which the shadows lift's planes
    // take over in turn.
    std::optional<PoolBlock> binBlock;
    if (binScratch == nullptr)
        binBlock.emplace(static_cast<std::uint64_t>(srcN) * sizeof(std::uint32_t), PoolBlock::InIdleBlock{});
    std::uint32_t* const binOf = binScratch != nullptr ? binScratch : binBlock->as<std::uint32_t>();
    forEachPixelRun(srcW, srcH, [&](std::int64_t begin, std::int64_t end) {
        if (lanes)
            begin += dynamic_contrast_rows::histogramBinsAvx2(px + begin, end - begin, invMax, binScale, binOf + begin);
        for (std::int64_t i = begin; i < end; ++i) {
            const PixelRGB<float>& p = px[i];
            const float r = clampUnit(p.r * invMax), g = clampUnit(p.g * invMax), b = clampUnit(p.b * invMax);
            const float l = (std::max(std::max(r, g), b) + std::min(std::min(r, g), b)) * 0.5f;
            binOf[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(l * binScale));
        }
    });

    // The windows of one grid row share their rows; their histograms are
    // filled a few at a time, the row cut where a window begins or ends, each
    // piece added to all the windows it lies in (see addSegmentOf). Windows
    // whose column distances are the same to the bit share one row of
    // weights. Up to kGroup windows a task, about as many in each task of a
    // grid row.
    const int groupsPerRow = (cells.x + kGroup - 1) / kGroup;
    const int groupSize = (cells.x + groupsPerRow - 1) / groupsPerRow;
    struct Window {
        int x0 = 0, x1 = 0;
        float* counts = nullptr;
        std::vector<float> dx2, weights;
        float cx = 0.0f;
        // The window whose row of weights this one takes, from which column
        // on: itself, or a window whose column distances hold this one's to
        // the bit (a window cut by the picture's edge holds part of a whole
        // one's).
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
        // With lanes, the windows are the eight lanes of one histogram of
        // eight floats a bin, and each window's weights lie over all the
        // task's columns, 0 outside its own: each pixel of a row adds its
        // weights in all of them at once. A lane takes its window's weights
        // in the same order as on its own, and the zeros leave its sums as
        // they are. A window that takes all of another's row of weights
        // reads it where that one lies, with zeros on either side; the
        // others (cut by the picture's edge) have a row of their own.
        std::vector<float> laneStore;
        float* lanedBins = nullptr;
        const float* laneRows[kGroup] = {};
        LaidRow laid[kGroup];
        int laidCount = 0;
    };
    const auto layWeights = [](GridRowWindows& rw) {
        for (int k = 0; k < rw.laidCount; ++k) {
            const Window& win = rw.windows[rw.laid[k].window];
            std::copy_n(rw.windows[win.weightsOf].weights.data() + win.weightsFrom, win.x1 - win.x0,
                        rw.laid[k].at + (win.x0 - rw.left));
        }
    };
    // The windows of grid row j from cell firstCell on; false when they hold
    // no pixel.
    const auto setUp = [&](GridRowWindows& rw, int j, int firstCell) {
        rw.cy = (static_cast<float>(j) + 0.5f) * cellH;
        rw.y0 = std::max(0, truncToInt(rw.cy - ry));
        rw.y1 = std::min(srcH, truncToInt(ry + rw.cy + 1.0f));
        if (rw.y1 <= rw.y0) return false;
        Window* const windows = rw.windows;
        int count = 0;
        for (int i = firstCell; i < std::min(cells.x, firstCell + groupSize); ++i) {
            const float cx = (static_cast<float>(i) + 0.5f) * cellW;
            const int x0 = std::max(0, truncToInt(cx - rx)), x1 = std::min(srcW, truncToInt(rx + cx + 1.0f));
            if (x1 <= x0) continue;
            Window& win = windows[count];
            win.x0 = x0;
            win.x1 = x1;
            win.counts = (*histograms)[static_cast<std::size_t>(j) * cells.x + i].data();
            win.dx2.resize(static_cast<std::size_t>(x1 - x0));
            for (int x = x0; x < x1; ++x) {
                const float d = (static_cast<float>(x) - cx) / sigmaX;
                win.dx2[static_cast<std::size_t>(x - x0)] = d * d;
            }
            win.cx = cx;
            ++count;
        }
        rw.count = count;
        if (count == 0) return false;
        // The widest windows first, so that the ones cut by an edge find them.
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
        for (int g = 0; g < count; ++g) rw.edges[2 * g] = windows[g].x0, rw.edges[2 * g + 1] = windows[g].x1;
        std::sort(rw.edges, rw.edges + 2 * count);
        rw.edgeCount = static_cast<int>(std::unique(rw.edges, rw.edges + 2 * count) - rw.edges);
        rw.left = rw.edges[0];
        rw.span = rw.edges[rw.edgeCount - 1] - rw.left;
        if (!lanes) return true;
        const std::size_t stride = (static_cast<std::size_t>(rw.span) + 7) / 8 * 8;
        // A window reads its owner's row where it lies when it takes all of
        // it; such an owner's row carries a row's length of zeros on both
        // sides.
        const auto readsOwnersRow = [&](int g) {
            const Window& win = windows[g];
            return win.weightsOf != g && win.weightsFrom == 0 && win.dx2.size() == windows[win.weightsOf].dx2.size();
        };
        bool padded[kGroup] = {};
        for (int g = 0; g < count; ++g)
            if (readsOwnersRow(g)) padded[windows[g].weightsOf] = true;
        std::size_t rows = 1;
        for (int g = 0; g < count; ++g)
            if (!readsOwnersRow(g)) rows += padded[g] ? 3 : 1;
        const std::size_t binFloats = static_cast<std::size_t>(bins) * kGroup + 8;
        rw.laneStore.assign(binFloats + rows * stride, 0.0f);
        // Eight floats a bin, on a 32-byte boundary.
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(rw.laneStore.data()) / sizeof(float);
        rw.lanedBins = rw.laneStore.data() + (8 - at % 8) % 8;
        float* next = rw.laneStore.data() + binFloats;
        const float* zeros = next;
        next += stride;
        for (int g = 0; g < count; ++g) {
            if (readsOwnersRow(g)) continue;
            float* row = padded[g] ? next + stride : next;
            rw.laid[rw.laidCount++] = {g, row};
            rw.laneRows[g] = row;
            next += padded[g] ? 3 * stride : stride;
        }
        for (int g = 0; g < count; ++g) {
            if (!readsOwnersRow(g)) continue;
            const Window& win = windows[g];
            rw.laneRows[g] = rw.laneRows[win.weightsOf] + (windows[win.weightsOf].x0 - win.x0);
        }
        for (int g = count; g < kGroup; ++g) rw.laneRows[g] = zeros;
        // Counted, every weight is 1 on every row.
        if (!weighted) layWeights(rw);
        return true;
    };
    // The windows' weights of row y.
    const auto weighRow = [&](GridRowWindows& rw, int y) {
        if (!weighted) return;
        const float dy = (static_cast<float>(y) - rw.cy) / sigmaY;
        const float dy2 = dy * dy;
        // Each window's weights in a loop of their own, which runs several
        // pixels a vector (each weight on its own, so the same values),
        // eight at a time where the machine can.
        for (int g = 0; g < rw.count; ++g) {
            Window& win = rw.windows[g];
            if (win.weightsOf != g) continue;
            const float* dx2 = win.dx2.data();
            float* weights = win.weights.data();
            const std::size_t laned = lanes ? win.dx2.size() / 8 * 8 : 0;
            if (laned > 0) dynamic_contrast_rows::histogramWeightsAvx2(dx2, laned, dy2, weights);
            for (std::size_t x = laned; x < win.dx2.size(); ++x) {
                // A third-order series of exp(-d): cheaper than the exponential.
                const float d = (dx2[x] + dy2) * 0.5f;
                weights[x] = 1.0f / (d * d * 0.5f + d + 1.0f + d * d * d * 0.16666667f);
            }
        }
        if (lanes) layWeights(rw);
    };
    const auto rowOf = [&](int y) { return binOf + static_cast<std::int64_t>(y) * srcW; };
    if (!lanes) {
        forEachPixelIndex(groupsPerRow, cells.y, [&](std::int64_t task) {
            GridRowWindows rw;
            if (!setUp(rw, static_cast<int>(task / groupsPerRow), static_cast<int>(task % groupsPerRow) * groupSize))
                return;
            for (int y = rw.y0; y < rw.y1; ++y) {
                weighRow(rw, y);
                const std::uint32_t* row = rowOf(y);
                for (int e = 0; e + 1 < rw.edgeCount; ++e) {
                    const int a = rw.edges[e], b = rw.edges[e + 1];
                    float* counts[kGroup];
                    const float* weights[kGroup];
                    int holders = 0;
                    for (int g = 0; g < rw.count; ++g) {
                        const Window& win = rw.windows[g];
                        if (win.x0 > a || win.x1 < b) continue;
                        counts[holders] = win.counts;
                        weights[holders] = rw.windows[win.weightsOf].weights.data() + win.weightsFrom + (a - win.x0);
                        ++holders;
                    }
                    if (holders > 0) addSegment(holders, row + a, counts, weights, b - a);
                }
            }
        });
    } else {
        // In lanes a task takes the windows of two neighbouring grid rows,
        // which share most of their rows: a row that lies in both adds to the
        // two histograms in one pass, and the two chains of additions (each
        // in its own order) overlap.
        const int gridRowPairs = (cells.y + 1) / 2;
        forEachPixelIndex(groupsPerRow, gridRowPairs, [&](std::int64_t task) {
            const int j = 2 * static_cast<int>(task / groupsPerRow);
            const int firstCell = static_cast<int>(task % groupsPerRow) * groupSize;
            GridRowWindows upper, lower;
            const bool hasUpper = setUp(upper, j, firstCell);
            const bool hasLower = j + 1 < cells.y && setUp(lower, j + 1, firstCell);
            if (!hasUpper && !hasLower) return;
            const int y0 = std::min(hasUpper ? upper.y0 : srcH, hasLower ? lower.y0 : srcH);
            const int y1 = std::max(hasUpper ? upper.y1 : 0, hasLower ? lower.y1 : 0);
            for (int y = y0; y < y1; ++y) {
                const bool inUpper = hasUpper && y >= upper.y0 && y < upper.y1;
                const bool inLower = hasLower && y >= lower.y0 && y < lower.y1;
                if (inUpper) weighRow(upper, y);
                if (inLower) weighRow(lower, y);
                if (inUpper && inLower) {
                    dynamic_contrast_rows::histogramRowsAvx2(rowOf(y) + upper.left, upper.span, upper.laneRows,
                                                             upper.lanedBins, lower.laneRows, lower.lanedBins);
                } else if (inUpper || inLower) {
                    GridRowWindows& rw = inUpper ? upper : lower;
                    dynamic_contrast_rows::histogramRowAvx2(rowOf(y) + rw.left, rw.span, rw.laneRows, rw.lanedBins);
                }
            }
            for (GridRowWindows* rw : {&upper, &lower})
                for (int g = 0; g < rw->count && rw->lanedBins != nullptr; ++g)
                    for (int b = 0; b < bins; ++b)
                        rw->windows[g].counts[b] =
                            rw->lanedBins[static_cast<std::size_t>(b) * kGroup + static_cast<std::size_t>(g)];
        });
    }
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

// ---- tone pass

BasePositionMap dynamicContrastPositionMap(_Rect<int> region, _Size<int> base, int w, int h) {
    BasePositionMap m;
    const float invW = 1.0f / static_cast<float>(w - 1), invH = 1.0f / static_cast<float>(h - 1);
    if (region.width == base.width && region.height == base.height) {
        m.sx = invW;
        m.sy = invH;
        return m;
    }
    const float invBaseW = 1.0f / static_cast<float>(base.width - 1);
    const float invBaseH = 1.0f / static_cast<float>(base.height - 1);
    m.sx = static_cast<float>(region.width - 1) * invW * invBaseW;
    m.ox = static_cast<float>(region.x) * invBaseW;
    m.sy = static_cast<float>(region.height - 1) * invH * invBaseH;
    m.oy = static_cast<float>(region.y) * invBaseH;
    return m;
}

namespace {

// The tone pass row by row: finish(first, pixels, count) takes each row's
// output pixels (from pixel index first on) as they come out, so a caller can
// fold its own per-pixel step into the same pass.
template <typename Finish>
void toneRows(const ImageDataRGBf& input, const CdfResult& cdf, const TonePass& pass, Finish finish) {
    const int w = input.width();
    const CdfGrid& cdfs = *cdf.cdfs;
    const float binScale = static_cast<float>(pass.bins) * kBinScaleFactor;
    const float invMax = 1.0f / cdf.maxL;
    const float maxX = static_cast<float>(pass.cells.x - 1), maxY = static_cast<float>(pass.cells.y - 1);
    const PowLut saturationPow(1.0f - pass.saturationAmount, defaultLutSize(), defaultLutInterpolate());
    const PixelRGB<float>* in = input.data();
    const bool keepFaces = pass.faceMask != nullptr && pass.faceMode >= 1 && pass.faceMode <= 29;

    // The cdf is piecewise linear, rising across each bin from the previous
    // bin's cumulative value to its own.
    const auto lookup = [&](int i, int j, float l) {
        const std::vector<float>& c = cdfs[static_cast<std::size_t>(j) * pass.cells.x + i];
        const float f = clampUnit(l) * binScale;
        const int b = static_cast<int>(f);
        const float lo = b > 0 ? c[static_cast<std::size_t>(b - 1)] : 0.0f;
        return (c[static_cast<std::size_t>(b)] - lo) * (f - static_cast<float>(b)) + lo;
    };
    // A pixel's place among the cell centres: the cell left of (above) it
    // and the fraction of the way to the next. The same for every pixel of a
    // column (row), so found once for each.
    struct GridPlace {
        int cell;
        float fraction;
    };
    const auto placeOf = [](float p) {
        const float p0 = std::floor(p);
        return GridPlace{static_cast<int>(p0), p - p0};
    };
    std::vector<GridPlace> columns(static_cast<std::size_t>(std::max(w, 0)));
    for (int c = 0; c < w; ++c)
        columns[static_cast<std::size_t>(c)] = placeOf(clampPosition(
            (static_cast<float>(c) * pass.position.sx + pass.position.ox) * static_cast<float>(pass.cells.x) - 0.5f,
            maxX));
    // Eight pixels a step where the machine can: the grid of cdfs in one
    // block, and the columns' places apart, for the lanes' reads. The
    // intermediate views keep to the pixel-by-pixel code.
    const std::size_t gridFloats = cdfs.size() * static_cast<std::size_t>(pass.bins);
    const bool lanes = dynamic_contrast_rows::lanesEnabled() && pass.view == 0 && w >= 8 &&
                       gridFloats < static_cast<std::size_t>(INT32_MAX) &&
                       cdfs.size() == static_cast<std::size_t>(pass.cells.x) * pass.cells.y;
    std::vector<float> gridBlock;
    std::vector<std::int32_t> columnCells;
    std::vector<float> columnFractions;
    if (lanes) {
        gridBlock.resize(gridFloats);
        for (std::size_t i = 0; i < cdfs.size(); ++i)
            std::copy_n(cdfs[i].data(), pass.bins, gridBlock.data() + i * static_cast<std::size_t>(pass.bins));
        for (const GridPlace& place : columns) {
            columnCells.push_back(place.cell);
            columnFractions.push_back(place.fraction);
        }
    }
    // Corners without weight are not read, which keeps the reads inside the
    // grid at its last row and column.
    const auto bilinear = [&](const GridPlace& px, const GridPlace& py, float l) {
        const float fx = px.fraction, fy = py.fraction;
        const int i = px.cell, j = py.cell;
        const float c00 = (1.0f - fx != 0.0f && 1.0f - fy != 0.0f) ? lookup(i, j, l) : 0.0f;
        const float c10 = (fx != 0.0f && 1.0f - fy != 0.0f) ? lookup(i + 1, j, l) : 0.0f;
        const float c01 = (1.0f - fx != 0.0f && fy != 0.0f) ? lookup(i, j + 1, l) : 0.0f;
        const float c11 = (fx != 0.0f && fy != 0.0f) ? lookup(i + 1, j + 1, l) : 0.0f;
        return (c00 * (1.0f - fx) + c10 * fx) * (1.0f - fy) + (c01 * (1.0f - fx) + c11 * fx) * fy;
    };

    // A row goes in three steps over row-long scratch lines: lightness and
    // its remapped value pixel by pixel; the saturation factor, whose four
    // divisions run several pixels a vector (each pixel's arithmetic on its
    // own, so the same values); then the colour back.
    struct RowLines {
        std::vector<float> hue, sat, lightness, remapped, factor, powered;
        std::vector<PixelRGB<float>> colour;
    };
    tbb::enumerable_thread_specific<RowLines> scratch;
    const float satL = pass.saturationL, satDL = pass.saturationDL;

    forEachRowUnlessStopped(input.height(), pass.status, [&](int row) {
        const GridPlace y = placeOf(clampPosition(
            (static_cast<float>(row) * pass.position.sy + pass.position.oy) * static_cast<float>(pass.cells.y) - 0.5f,
            maxY));
        const std::int64_t first = static_cast<std::int64_t>(row) * w;
        RowLines& lines = scratch.local();
        if (lines.hue.size() != static_cast<std::size_t>(w)) {
            for (std::vector<float>* v :
                 {&lines.hue, &lines.sat, &lines.lightness, &lines.remapped, &lines.factor, &lines.powered})
                v->resize(static_cast<std::size_t>(w));
            lines.colour.resize(static_cast<std::size_t>(w));
        }
        float* const hue = lines.hue.data();
        float* const sat = lines.sat.data();
        float* const lightness = lines.lightness.data();
        float* const remapped = lines.remapped.data();
        float* const factor = lines.factor.data();
        // The lanes take whole groups of eight; the rest goes pixel by pixel.
        const int laned = lanes ? w / 8 * 8 : 0;
        if (laned > 0) {
            dynamic_contrast_rows::ToneGrid grid;
            grid.cdfs = gridBlock.data();
            grid.cellsX = pass.cells.x;
            grid.bins = pass.bins;
            grid.binScale = binScale;
            grid.columnCell = columnCells.data();
            grid.columnFraction = columnFractions.data();
            grid.rowCell = y.cell;
            grid.rowFraction = y.fraction;
            dynamic_contrast_rows::toneLightnessAvx2(in + first, laned, invMax, grid, satL, satDL, hue, sat, lightness,
                                                     remapped, factor);
        }
        for (int c = laned; c < w; ++c) {
            const PixelRGB<float>& p = in[first + c];
            const float r = clampUnit(p.r * invMax), g = clampUnit(p.g * invMax), b = clampUnit(p.b * invMax);
            rgbToHsl(&hue[c], &sat[c], &lightness[c], r, g, b);
            remapped[c] = bilinear(columns[static_cast<std::size_t>(c)], y, lightness[c]);
        }
        // Near white, a pixel that got darker keeps its distance to white in
        // proportion: its saturation moves towards (1 - L) / (1 - L').
        for (int c = laned; c < w; ++c) {
            const float l1 = lightness[c], l2 = remapped[c];
            const float q1 = (1.0f - l1) / satL;
            const float q2 = std::max(l1 - l2, 0.0f) / satDL;
            factor[c] = 1.0f + ((1.0f - 1.0f / (q2 * q2 * 0.5f + q2 + 1.0f)) / (q1 * q1 * 0.5f + q1 + 1.0f)) *
                                   ((1.0f - l1) / (1.0f - l2) - 1.0f);
        }
        // The colour of pixel k (column c) back from its saturation sat2.
        const auto colourOf = [&](std::int64_t k, int c, float sat2) {
            float s = clampUnit(sat2), l = clampUnit(remapped[c]);
            if (keepFaces) {
                const float keep = 1.0f - pass.faceMask[k];
                s = sat[c] + (s - sat[c]) * keep;
                if (pass.faceMode == 20) {
                    const float floor = std::max(l, lightness[c]);
                    l = floor + (l - floor) * keep;
                }
            }
            PixelRGB<float> o;
            hslToRgb(&o.r, &o.g, &o.b, hue[c], s, l);
            return o;
        };
        PixelRGB<float>* const colour = lines.colour.data();
        if (laned > 0) {
            float* const powered = lines.powered.data();
            dynamic_contrast_rows::powLutAvx2(saturationPow, sat, powered, w);
            dynamic_contrast_rows::toneColourAvx2(laned, hue, sat, lightness, remapped, factor, powered,
                                                  keepFaces ? pass.faceMask + first : nullptr, pass.faceMode, colour);
            for (int c = laned; c < w; ++c) colour[c] = colourOf(first + c, c, powered[c] * factor[c]);
        } else {
            for (int c = 0; c < w; ++c) {
                const float l2 = remapped[c];
                if (pass.view == 12) {
                    colour[c] = {l2, l2, l2};
                    continue;
                }
                const float sat2 = saturationPow.pow(sat[c]) * factor[c];
                if (pass.view == 13)
                    colour[c] = {sat[c], sat[c], sat[c]};
                else if (pass.view == 14)
                    colour[c] = {sat2, sat2, sat2};
                else
                    colour[c] = colourOf(first + c, c, sat2);
            }
        }
        finish(first, colour, w);
    });
}

// The blend of a toned pixel o with its input i: a = amount / divider,
// b = 1 - amount.
inline PixelRGB<float> blendedPixel(const PixelRGB<float>& o, const PixelRGB<float>& i, float a, float b) {
    return {a * o.r + b * i.r, a * o.g + b * i.g, a * o.b + b * i.b};
}

}  // namespace

void applyDynamicContrastTone(const ImageDataRGBf& input, ImageDataRGBf& output, const CdfResult& cdf,
                              const TonePass& pass) {
    PixelRGB<float>* out = output.data();
    toneRows(input, cdf, pass, [out](std::int64_t first, const PixelRGB<float>* row, int count) {
        std::copy_n(row, count, out + first);
    });
}

namespace {

// out = a * toned + b * in over count pixels (out may be toned or in), with
// the clamped luma of each result when clampedLuma is given; eight lanes a
// step where lanes allows, pixel by pixel otherwise.
void blendSpan(const PixelRGB<float>* toned, const PixelRGB<float>* in, PixelRGB<float>* out, float* clampedLuma,
               int count, float a, float b, bool lanes) {
    const int laned = lanes ? dynamic_contrast_rows::blendAvx2(toned, in, out, clampedLuma, count, a, b) : 0;
    for (int c = laned; c < count; ++c) {
        const PixelRGB<float> v = blendedPixel(toned[c], in[c], a, b);
        out[c] = v;
        if (clampedLuma != nullptr) clampedLuma[c] = luma(clampValue(v));
    }
}

// blendSpan of an already toned picture in place, on all cores.
void blendToned(PixelRGB<float>* out, const PixelRGB<float>* in, float* clampedLuma, int width, int height, float a,
                float b) {
    const bool lanes = dynamic_contrast_rows::lanesEnabled();
    forEachPixelRun(width, height, [&](std::int64_t begin, std::int64_t end) {
        constexpr std::int64_t kPiece = 1 << 20;
        for (std::int64_t first = begin; first < end; first += kPiece)
            blendSpan(out + first, in + first, out + first, clampedLuma != nullptr ? clampedLuma + first : nullptr,
                      static_cast<int>(std::min(kPiece, end - first)), a, b, lanes);
    });
}

}  // namespace

void blendDynamicContrast(ImageDataRGBf& output, const ImageDataRGBf& input, float amount, float divider) {
    const float a = amount * (1.0f / divider), b = 1.0f - amount;
    blendToned(output.data(), input.data(), nullptr, input.width(), input.height(), a, b);
}

namespace {

// The blend of the tone pass's output with the input, done as the tone pass
// writes it; with clampedLuma, also the luma of each blended pixel clamped to
// [0, 1], which the shadows lift smooths.
void blendedTone(const ImageDataRGBf& input, ImageDataRGBf& output, const CdfResult& cdf, const TonePass& pass,
                 float amount, float divider, float* clampedLuma) {
    const float a = amount * (1.0f / divider), b = 1.0f - amount;
    PixelRGB<float>* out = output.data();
    const PixelRGB<float>* in = input.data();
    const bool lanes = dynamic_contrast_rows::lanesEnabled();
    toneRows(input, cdf, pass, [&](std::int64_t first, const PixelRGB<float>* row, int count) {
        blendSpan(row, in + first, out + first, clampedLuma != nullptr ? clampedLuma + first : nullptr, count, a, b,
                  lanes);
    });
}

// The blend of an already toned output, with the clamped luma as above.
void blendWithClampedLuma(ImageDataRGBf& output, const ImageDataRGBf& input, float amount, float divider,
                          float* clampedLuma) {
    const float a = amount * (1.0f / divider), b = 1.0f - amount;
    blendToned(output.data(), input.data(), clampedLuma, input.width(), input.height(), a, b);
}

}  // namespace

float dynamicContrastThresholdWeight(float a, float black, float white, float edge) {
    if (!(a >= black && a <= white)) return 0.0f;
    // Without an edge the ramp has no width: full weight up to both thresholds.
    if (!(edge > 0.0f) || !std::isfinite(edge)) return 1.0f;
    const float s = a > white - edge ? (white - a) / edge : (a - black) / edge;
    if (s < 0.5f) return 2.0f * s * s;
    if (s < 1.0f) return 1.0f - 2.0f * (s - 1.0f) * (s - 1.0f);
    return 1.0f;
}

void thresholdBlendDynamicContrast(ImageDataRGBf& output, const ImageDataRGBf& input, const ThresholdBlend& blend) {
    const int w = input.width(), h = input.height();
    if (w <= 0 || h <= 0) return;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const PixelRGB<float>* in = input.data();
    PixelRGB<float>* out = output.data();
    // Windows far wider than the image only repeat its border; held there,
    // a tiny region of a huge canvas cannot ask the filter for vast buffers.
    const float reach = 4.0f * static_cast<float>(std::max(w, h));
    const float radius = std::min(blend.radius, reach);
    // The luma, smoothed in place, and the smoothing's rings: one pool
    // block, in the pages the equalisation gave back before it.
    const PoolBlock block(dynamicContrastSmoothingBytes(w, h, radius), PoolBlock::InIdleBlock{});
    float* lumaPlane = block.as<float>();
    const float* smooth = lumaPlane;
    forEachPixelIndex(w, h, [&](std::int64_t k) { lumaPlane[k] = luma(in[k]); });
    guidedFilter(lumaPlane, lumaPlane, static_cast<std::size_t>(w), static_cast<std::size_t>(h), radius, 0.04f,
                 lumaPlane + n);
    const float* mask = blend.restoreMask;
    // The face restore rides on the same pass: (x t)(1 - m) is what the two
    // blends give one after the other, and m = 1 still gives the input exactly.
    forEachPixelIndex(w, h, [&](std::int64_t k) {
        float t = dynamicContrastThresholdWeight(smooth[k], blend.black, blend.white, blend.edge);
        if (mask != nullptr) t *= 1.0f - mask[k];
        const PixelRGB<float> o = out[k], i = in[k];
        out[k] = {(o.r - i.r) * t + i.r, (o.g - i.g) * t + i.g, (o.b - i.b) * t + i.b};
    });
}

// ---- engine

void DynamicContrastEngine::setCacheSizeLimits(const DynamicContrastSettings& s) {
    cdfCache_.setLimit(s.cdfCacheLimit);
    normCache_.setLimit(s.normCacheLimit);
}

CdfResult DynamicContrastEngine::obtainCdfs(const std::string& key, const ImageDataRGBf& source, std::int64_t n,
                                            GridCells cells, const DynamicContrastTuning& tuning,
                                            const DynamicContrastSettings& s, std::uint32_t* binScratch) {
    const int srcW = source.width(), srcH = source.height();
    const std::int64_t srcN = pixelCount(source.size());
    const bool talk = s.verbose >= 2;
    auto found = cdfCache_.find(key);
    const std::shared_ptr<CdfCacheData>& entry = found.record;
    if (entry) {
        std::lock_guard lock(entry->mutex);
        if (talk)
            say(std::cout, "Cache hit! Got histograms with %d bins calculated on %d x %d image\n", s.bins,
                entry->size.width, entry->size.height);
        if (dynamicContrastReusable(pixelCount(entry->size), srcN))
            return {entry->cdfs, entry->max_l, entry->high_l_ratio};
        if (talk)
            say(std::cout,
                "But cached histograms were calculated on smaller image and will be updated using curent %d x %d "
                "image!\n",
                srcW, srcH);
    } else if (talk) {
        say(std::cout, "Cache miss! Calculate histogram with %d bins on %d x %d image\n", s.bins, srcW, srcH);
    }

    // Isolated: a thread waiting inside the build must not pick up another
    // tile of this image, whose lookup would block on the entry it produces.
    const auto compute = [&] {
        ++cdfComputations_;
        return tbb::this_task_arena::isolate(
            [&] { return computeDynamicContrastCdfs(source, n, cells, tuning, s, binScratch); });
    };
    if (!entry) {
        CdfResult result;
        cdfCache_.produce(key, found.serial, found.promise, [&] {
            result = compute();
            auto record = std::make_shared<CdfCacheData>();
            record->size = source.size();
            record->cdfs = result.cdfs;
            record->max_l = result.maxL;
            record->high_l_ratio = result.highLRatio;
            return record;
        });
        return result;
    }
    CdfResult result = compute();
    std::lock_guard lock(entry->mutex);
    if (pixelCount(entry->size) < srcN) {
        entry->size = source.size();
        entry->cdfs = result.cdfs;
        entry->max_l = result.maxL;
        entry->high_l_ratio = result.highLRatio;
        if (talk) std::cout << "Cache entry is updated!\n";
    } else if (talk) {
        std::cout << "Cache entry is updated in other thread and the update is not needed!\n";
    }
    return result;
}

float DynamicContrastEngine::normalizationDivider(const std::string& key, const DynamicContrastRun& run,
                                                  float highLRatio, _Size<int> sourceSize,
                                                  const std::function<void()>& toneOutput) {
    const DynamicContrastSettings& s = run.settings;
    const bool talk = s.verbose >= 2;
    const _Size<int> inSize = run.input->size();
    const std::int64_t n = pixelCount(inSize);
    const bool wholeRegion = run.region.width == run.baseSize.width && run.region.height == run.baseSize.height;

    auto found = normCache_.find(key);
    const std::shared_ptr<NormCacheData>& entry = found.record;

    const PixelRGB<float>* examined = run.output->data();
    std::int64_t examinedCount = n;
    float divider = 0.0f;
    if (entry) {
        std::lock_guard lock(entry->mutex);
        if (talk)
            say(std::cout, "Cache hit! Cached normalization divider value %d calculated on %d x %d image. ",
                entry->divider, entry->size.width, entry->size.height);
        if (!wholeRegion || dynamicContrastReusable(pixelCount(entry->size), n)) {
            divider = entry->divider;
            if (talk) std::cout << "Using cached value.\n";
        } else if (talk) {
            std::cout << "But calculating new divider!\n";
        }
    } else {
        if (talk) std::cout << "Cache miss!\n";
        if (!wholeRegion) {
            if (run.secondInput != nullptr) {
                examined = run.secondInput->data();
                examinedCount = pixelCount(run.secondInput->size());
                if (talk) std::cout << "Using thumbnail for normalization divider calculation\n";
            } else if (talk) {
                std::cout << "Insufficient information for correct normalization! Using current window.\n";
            }
        }
    }
    // A cached divider of 0 stands for none.
    if (divider != 0.0f) return divider;
    if (highLRatio != 0.0f && examined == run.output->data() && toneOutput) toneOutput();

    const auto measure = [&] {
        std::optional<CpuTimer> timer;
        if (talk) timer.emplace();
        float d = 1.0f;
        if (highLRatio != 0.0f) {
            const double k = static_cast<double>(n) * static_cast<double>(highLRatio) + 1.0;
            const int kk = k >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(k);
            const float* values = reinterpret_cast<const float*>(examined);
            // Isolated for the same reason as the cdf build.
            d = tbb::this_task_arena::isolate([&] { return kthLargest(values, values + 3 * examinedCount, kk); });
        }
        // Dividing by 0, a negative or a non-finite value would wreck the
        // whole image; such a quantile means there is nothing to rescale.
        if (!(d > 0.0f) || !std::isfinite(d)) d = 1.0f;
        if (timer) {
            say(std::cout, "Calculated on %d x %d image normalization divider: %d\n", inSize.width, inSize.height, d);
            std::cout << timer->format(6);
        }
        return d;
    };

    if (!entry) {
        normCache_.produce(key, found.serial, found.promise, [&] {
            divider = measure();
            auto record = std::make_shared<NormCacheData>();
            record->size = inSize;
            record->divider = divider;
            return record;
        });
        return divider;
    }
    divider = measure();
    std::lock_guard lock(entry->mutex);
    if (pixelCount(entry->size) < n) {
        entry->size = sourceSize;
        entry->divider = divider;
        if (talk) std::cout << "Cache entry is updated!\n";
    } else if (talk) {
        std::cout << "Cache entry is updated in other thread and the update is not needed!\n";
    }
    return divider;
}

bool DynamicContrastEngine::run(const DynamicContrastRun& run) {
    const DynamicContrastSettings& s = run.settings;
    const ImageDataRGBf& input = *run.input;
    const int w = input.width(), h = input.height();
    const std::int64_t n = pixelCount(input.size());
    const _Size<int> base = run.baseSize;
    const _Rect<int> whole{0, 0, base.width, base.height};
    const BasePositionMap position = dynamicContrastPositionMap(run.region, base, w, h);
    const GridCells cells = dynamicContrastGridCells(base.width, base.height, run.tuning.gridSize);

    const ImageDataRGBf* source = &input;
    const ImageDataRGBf* keySource = run.secondInput != nullptr ? run.secondInput.get() : &input;
    if (run.region != whole) {
        if (run.secondInput == nullptr) {
            if (s.verbose >= 1) std::cerr << "No valid histogram source!\n";
            return false;
        }
        if (s.verbose >= 1) say(std::cout, "Using thumbnail as the source for histogram for %d x %d image\n", w, h);
        source = keySource = run.secondInput.get();
    }
    const std::string key = dynamicContrastKey(keySource->data(), static_cast<std::size_t>(keySource->area()),
                                               run.tuning, s.shadowsCorrectionAmount, cells, s.bins);
    // The shadows lift's luma, smoothed in place, and the smoothing's rings
    // of coefficients: one plane as large as the picture and a few rows, in
    // pages an earlier step gave back when there are such. The histograms'
    // bin of each source pixel goes into the plane first, so that one block
    // serves the whole run.
    const float gamma = dynamicContrastLiftGamma(s, run.amount);
    const bool lifts = gamma > 0.0f;
    const float widthScale = static_cast<float>(base.width) / static_cast<float>(run.region.width);
    // Beside an output of its own the run holds two images, as the steps
    // before and after it do: its block then takes an image's size, so that
    // the next step's image takes its pages once it is given back.
    const std::uint64_t imageBytes = static_cast<std::uint64_t>(n) * sizeof(PixelRGB<float>);
    const std::uint64_t liftBytes = dynamicContrastLiftBlockBytes(w, h, widthScale);
    std::optional<PoolBlock> planes;
    if (lifts)
        planes.emplace(run.output == run.input ? liftBytes : std::max(liftBytes, imageBytes), PoolBlock::InIdleBlock{});
    std::uint32_t* const binScratch = planes && pixelCount(source->size()) <= n ? planes->as<std::uint32_t>() : nullptr;
    const CdfResult cdf = obtainCdfs(key, *source, n, cells, run.tuning, s, binScratch);
    throwIfCanceled(run.status.get());

    TonePass pass;
    pass.position = position;
    pass.cells = cells;
    pass.bins = s.bins;
    pass.saturationL = s.saturationL;
    pass.saturationDL = s.saturationDL;
    pass.saturationAmount = run.tuning.saturationAmount;
    pass.view = s.showIntermediate;
    if (run.faceMask && run.faceMask->size() == input.size()) {
        pass.faceMask = run.faceMask->data();
        pass.faceMode = run.faceMode;
    }
    // The divider is measured on the toned picture only when no cached one
    // serves and some source value lies above 1; otherwise it is known before
    // the tone pass, which then blends (and takes the shadows lift's luma) as
    // it goes: one pass over the picture instead of three.
    // In place (one image as input and output) every pass reads a pixel's
    // input before it writes the pixel; only a tone pass that must finish
    // before the blend needs the input kept apart.
    bool toned = false;
    std::shared_ptr<const ImageDataRGBf> keptInput;
    const ImageDataRGBf* blendInput = &input;
    const float divider = normalizationDivider(key, run, cdf.highLRatio, source->size(), [&] {
        if (run.output.get() == run.input.get()) {
            keptInput = input.copy();
            blendInput = keptInput.get();
        }
        // Inside the divider's cache, whose waiters must not get this run's stop.
        TonePass cached = pass;
        cached.status = nullptr;
        applyDynamicContrastTone(*blendInput, *run.output, cdf, cached);
        toned = true;
    });
    throwIfCanceled(run.status.get());
    pass.status = run.status.get();
    if (s.verbose >= 2) say(std::cout, "Normalizing by %d quantile value: %d\n", cdf.highLRatio, divider);

    if (!lifts) {
        if (toned)
            blendDynamicContrast(*run.output, *blendInput, run.amount, divider);
        else
            blendedTone(input, *run.output, cdf, pass, run.amount, divider, nullptr);
        return true;
    }
    float* const clampedLuma = planes->as<float>();
    if (toned)
        blendWithClampedLuma(*run.output, *blendInput, run.amount, divider, clampedLuma);
    else
        blendedTone(input, *run.output, cdf, pass, run.amount, divider, clampedLuma);
    throwIfCanceled(run.status.get());
    liftDynamicContrastShadowsByLuma(run.output->data(), clampedLuma, clampedLuma + n, w, h, gamma, widthScale,
                                     s.verbose);
    return true;
}

}  // namespace vusk
