// The settings, tuning, grid geometry and cache key of the grid equalisation,
// and the switch of its eight-pixel lanes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "color/TransferKernels.h"
#include "core/BufferDigest.h"
#include "filters/DynamicContrastDetail.h"
#include "filters/DynamicContrastEngine.h"
#include "filters/DynamicContrastRows.h"

namespace vusk {

using namespace dynamic_contrast_detail;

namespace {

// A cached result is good enough when it was computed on at least as many
// pixels as the current source, or, for a large source, on a fair number.
constexpr std::int64_t kLargeSourcePixels = 6005001;
// Counts only for sources of kLargeSourcePixels or more; a smaller source needs a cached result
// from at least its own number of pixels.
constexpr std::int64_t kEnoughPixels = 1500000;

// T is deduced from the fallback, so the type of the settings field passed in decides what type
// the key is read as.
template <typename T>
T getOr(const PropertyTree& tree, const char* key, const T& fallback) {
    return tree.get<T>(key, fallback);
}

}  // namespace

namespace dynamic_contrast_rows {

namespace {

// A static inside the function is built on first use, so the switch is ready even when asked for
// during the start-up of other globals.
std::atomic<bool>& lanesWanted() {
    static std::atomic<bool> wanted{true};
    return wanted;
}

}  // namespace

// Needs both the processor and the switch, so enabling the lanes on a machine without AVX2 changes
// nothing. Relaxed order is enough, as the flag guards no other data.
bool lanesEnabled() { return kernels::hasAvx2() && lanesWanted().load(std::memory_order_relaxed); }
void enableLanes(bool on) { lanesWanted().store(on, std::memory_order_relaxed); }

}  // namespace dynamic_contrast_rows

// ---- settings and tuning

DynamicContrastSettings DynamicContrastSettings::read(const PropertyTree& t, const PropertyTree& global) {
    // Starts from the defaults of the struct, and each field is its own fallback: a missing key
    // keeps the default.
    DynamicContrastSettings s;
    s.amountLimit = getOr(t, "amount_limit", s.amountLimit);
    // This and the debug directory look in the filter's own tree first, then in the global one,
    // and last fall back to 0 or an empty string.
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
    // Taken as read; dynamicContrastGridCells raises anything below 1 to 1.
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

// A result from 2000000 pixels serves a source of 8000000, which is large, but not one of 5000000.
bool dynamicContrastReusable(std::int64_t cachedPixels, std::int64_t pixels) {
    return cachedPixels >= pixels || (pixels >= kLargeSourcePixels && cachedPixels >= kEnoughPixels);
}

// Drops the fraction, so 2.1 and 2.9 are the same mode and also give the same mode field in the
// cache key.
int DynamicContrastTuning::mode() const { return truncToInt(filteringMode); }

// A parameter that the lookup knows wins over the setting, after conversion from its own scale;
// one that it does not know leaves the setting as it is, unscaled.
DynamicContrastTuning resolveDynamicContrastTuning(const DynamicContrastSettings& s,
                                                   const ParameterValueLookup& parameterValue) {
    // The lookup itself may be empty; then every parameter counts as not given.
    const auto value = [&](const char* name) { return parameterValue ? parameterValue(name) : std::nullopt; };
    // Above 100 % the power grows without bound; below it is the fraction.
    const auto curvePower = [](float v) {
        // 50 gives 0.5, 100 gives 1 and 150 gives 1 / 0.5 = 2. From 200 on the floor of 0.0001
        // avoids a division by zero and holds the power at about 10000.
        const float p = v * 0.01f;
        return p >= 1.0f ? 1.0f / std::max(2.0f - p, 0.0001f) : p;
    };
    DynamicContrastTuning t;
    const auto grid = value("Grid size");
    t.gridSize = grid ? truncToInt(*grid) : s.gridSize;
    const auto mode = value("Filtering Mode");
    t.filteringMode = mode ? *mode * 0.1f : s.filteringMode;
    const auto saturation = value("Saturation");
    // The parameter is a percentage of the limit: 50 with a limit of 0.8 gives 0.4.
    t.saturationAmount = saturation ? *saturation * s.saturationLimit * 0.01f : s.saturationAmount;
    const auto smoothing = value("Histogram smoothing");
    t.sigmaAmplitude = smoothing ? *smoothing * 0.01f : s.sigmaAmplitude;
    const auto shadows = value("Shadows");
    t.shadowsPower = shadows ? curvePower(*shadows) : s.shadowsPower;
    const auto highlights = value("Highlights");
    t.highlightsPower = highlights ? curvePower(*highlights) : s.highlightsPower;
    const auto correction = value("Histogram correction");
    if (correction) {
        // Zero is neutral and gives a power of 1. -50 gives 0.5, 50 gives 1 / 0.5 = 2, and from
        // 100 on the floor holds the result at about 10000.
        const float c = *correction * 0.01f;
        t.histCorrectionPower = c >= 0.0f ? 1.0f / std::max(1.0f - c, 0.0001f) : c + 1.0f;
    } else {
        t.histCorrectionPower = s.histCorrectionPower;
    }
    return t;
}

// ---- geometry and key

GridCells dynamicContrastGridCells(int width, int height, int gridSize) {
    // The longer side gets g cells and the shorter one its share, rounded and at least 1, which
    // keeps cells near square: 6000 by 4000 with g = 8 gives 8 / 6000 * 4000 = 5.33, so 8 by 5.
    const int g = std::max(1, gridSize);
    if (width <= 0 || height <= 0) return {1, 1};
    if (width < height)
        return {std::max(1, truncToInt(roundf(static_cast<float>(g) / static_cast<float>(height) *
                                              static_cast<float>(width)))),
                g};
    return {g, std::max(1, truncToInt(roundf(static_cast<float>(g) / static_cast<float>(width) *
                                             static_cast<float>(height))))};
}

// Finds the input area that an output area depends on: out widened on each side by half a cell
// plus radius * sigma cells, scaled by k and cut to the image.
_Rect<int> dynamicContrastInRect(const _Rect<int>& out, _Size<int> baseSize, GridCells cells, float sigma, float radius,
                                 float k, _Size<int> imageSize) {
    const float cellW = static_cast<float>(baseSize.width) / static_cast<float>(cells.x);
    const float cellH = static_cast<float>(baseSize.height) / static_cast<float>(cells.y);
    // The margins are negative for positive inputs, so adding one moves the start outwards and
    // subtracting it twice widens the area. Cells 100 wide with radius 2, sigma 0.5 and k = 1 give
    // mx = -150; an out from 200 to 300 then becomes 50 to 450.
    const std::int64_t mx = truncToInt(-(cellW * 0.5f + radius * sigma * cellW) * k);
    const std::int64_t my = truncToInt(-(cellH * 0.5f + radius * sigma * cellH) * k);
    // Sums are made in 64 bits so that a wide margin cannot overflow before the cut to the image.
    const std::int64_t x = out.x + mx, y = out.y + my;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + out.width - 2 * mx, imageSize.width);
    const std::int64_t y1 = std::min<std::int64_t>(y + out.height - 2 * my, imageSize.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return {0, 0, 0, 0};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// Hashes the pixels and then the parameters in the record, so a change in either gives another
// key. The saturation amount is not among them: changing it alone keeps the key.
std::string dynamicContrastKey(const PixelRGB<float>* pixels, std::size_t count, const DynamicContrastTuning& t,
                               float shadowsCorrectionAmount, GridCells cells, int bins) {
    static_assert(sizeof(PixelRGB<float>) == 12);
    // Nine fields of four bytes fill the record without a gap, so no unset byte reaches the hash.
    // A further field needs a larger record and its own offset.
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

}  // namespace vusk
