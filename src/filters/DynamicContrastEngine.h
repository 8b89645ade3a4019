// Local contrast by histogram equalisation on a coarse grid.
//
// The image is divided into a few cells along each side; a weighted HSL
// lightness histogram is gathered in a gaussian window around every cell
// centre, clipped, smoothed along the tonal axis, raised to a correction
// power and accumulated into a cumulative distribution (cdf). Every pixel's
// lightness is then replaced by the bilinear blend of the four neighbouring
// cells' cdfs, the result is rescaled so that about as many values exceed 1 as
// did in the source, blended with the input by the strength, and the shadows
// are optionally lifted.
//
// The grid of cdfs and the rescaling divider are the expensive parts. An
// engine keeps both in its own two caches, keyed by a digest of the pixels
// they were computed from and of the values that shape them, so that preview
// regions, repeated runs and several effect objects share them. Each effect
// class that equalises this way owns one engine (its caches are separate from
// other classes'); the settings come from that effect's own settings tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "core/Types.h"
#include "filters/ResultCache.h"
#include "frame/Settings.h"

namespace vusk {

// The settings keys of the equalisation, with their defaults.
struct DynamicContrastSettings {
    float amountLimit = 0.9f;               // "amount_limit"
    int verbose = 0;                        // "verbose_level"
    std::string debugDir;                   // "debug_output_dir"
    int bins = 512;                         // "histogram_bins_number"
    float shadowsCorrectionAmount = 0.25f;  // "shadows_correction_amount"
    int showIntermediate = 0;               // "show_intermediate_result"
    float histWeightSigma = 1.0f;           // "hist_weight_sigma_relative"
    float histWindowRadius = 3.0f;          // "hist_window_r_relative"
    int histMethod = 1;                     // "hist_method"
    bool trimPdfs = true;                   // "trim_pdfs"
    float pdfThreshold = 1.5f;              // "pdf_threshold"
    bool zeroBorder = true;                 // "hist_filter_zero_border"
    float saturationL = 0.08f;              // "saturation_correction_L"
    float saturationDL = 0.02f;             // "saturation_correction_dL"
    std::uint64_t cdfCacheLimit = 4;        // "cdf_cache_size_limit"
    std::uint64_t normCacheLimit = 4;       // "norm_cache_size_limit"
    // Used where the matching tuning parameter is absent.
    int gridSize = 15;                  // "heq_grid_size"
    float filteringMode = 2.0f;         // "histogram_filtering_mode"
    float saturationAmount = 0.12f;     // "saturation_correction_amount"
    float saturationLimit = 0.5f;       // "saturation_correction_limit"
    float sigmaAmplitude = 0.3f;        // "histogram_filter_sigma_amplitude"
    float shadowsPower = 1.0f;          // "histogram_filter_curve_power_shadows"
    float highlightsPower = 2.0f;       // "histogram_filter_curve_power_highlights"
    float histCorrectionPower = 0.75f;  // "hist_correction_power"

    // Reads every key from the effect's tree; "verbose_level" and
    // "debug_output_dir" default to the global tree's values. A missing key or
    // a value that does not convert gives the default.
    static DynamicContrastSettings read(const PropertyTree& effectTree, const PropertyTree& globalTree);
};

// The values that the expert parameters can take over from the settings.
struct DynamicContrastTuning {
    int gridSize = 15;
    float filteringMode = 2.0f;
    float saturationAmount = 0.12f;
    float sigmaAmplitude = 0.3f;
    float shadowsPower = 1.0f;
    float highlightsPower = 2.0f;
    float histCorrectionPower = 0.75f;

    // The filtering mode as the algorithm selects it (truncated).
    int mode() const;
};

// The raw value of the parameter of that name, or nothing when the effect
// has no such parameter.
using ParameterValueLookup = std::function<std::optional<float>(const char* name)>;

// Each tuning value from its parameter when present ("Grid size",
// "Filtering Mode", "Saturation", "Histogram smoothing", "Shadows",
// "Highlights", "Histogram correction"), otherwise from the settings.
DynamicContrastTuning resolveDynamicContrastTuning(const DynamicContrastSettings& settings,
                                                   const ParameterValueLookup& parameterValue);

struct GridCells {
    int x = 1;
    int y = 1;
    bool operator==(const GridCells&) const = default;
};

// The grid of a base image of width x height: the longer side gets gridSize
// cells, the other side proportionally fewer (at least 1). A grid size below
// 1 counts as 1; a side that is not positive gives 1 x 1.
GridCells dynamicContrastGridCells(int width, int height, int gridSize);

// The input rectangle that computing out needs: out grown by half a cell and
// the histogram window's radius (sigma * radius cells) on every side, the
// margins scaled by pixelsPerBasePixel, clipped to imageSize. All zero when
// nothing of it lies inside the image.
_Rect<int> dynamicContrastInRect(const _Rect<int>& out, _Size<int> baseSize, GridCells cells, float sigma, float radius,
                                 float pixelsPerBasePixel, _Size<int> imageSize);

// Whether a cdf grid or divider computed on cachedPixels may serve a source
// of pixels: computed on at least as many, or, for a source above 6005000
// pixels, on at least 1500000.
bool dynamicContrastReusable(std::int64_t cachedPixels, std::int64_t pixels);

// The cache key: lower-case hex SHA3-256 of the pixels' band digests
// (core/BufferDigest.h) followed by the 36-byte little-endian record of the
// values that shape the cdfs.
std::string dynamicContrastKey(const PixelRGB<float>* pixels, std::size_t count, const DynamicContrastTuning& tuning,
                               float shadowsCorrectionAmount, GridCells cells, int bins);

// One cdf of bins floats per cell, row-major.
using CdfGrid = std::vector<std::vector<float>>;

struct CdfResult {
    std::shared_ptr<const CdfGrid> cdfs;
    // The source's largest channel value, at least 2^-16.
    float maxL = 0.0f;
    // Source channel values above 1 per input pixel.
    float highLRatio = 0.0f;
};

// ---- single steps, exposed for reuse and tests

// The k-th largest of [first, last), ties counted one by one; the smallest of
// them when there are fewer than k. k below 1 counts as 1. NaN values take no
// part; a range without other values gives 0.
float kthLargest(const float* first, const float* last, int k);

// In-place centred moving average of window 2r + 1. Outside samples count as
// zeros with zeroBorder, otherwise only the inside samples are averaged.
void movingAverage(float* first, float* last, std::int64_t r, bool zeroBorder);

// Clips the histogram at mean + threshold * standard deviation and spreads
// the clipped mass evenly over all bins. Returns the clipped mass.
float trimPdf(std::vector<float>& histogram, float threshold, int verbose);

// Filters, corrects by exponent and accumulates a histogram into a cdf that
// ends at 1. A histogram whose total is 0 or not finite gives the identity
// ramp (bin i holds (i + 1) / bins), so such a cell leaves lightness as it is.
struct CdfShaping {
    int mode = 1;
    float sigmaAmplitude = 0.3f;
    float shadowsPower = 1.0f;
    float highlightsPower = 2.0f;
    float correctionPower = 0.75f;
    bool zeroBorder = true;
};
void histogramsToCdfs(CdfGrid& histograms, int bins, const CdfShaping& shaping);
// The shaping a run's tuning and settings give.
CdfShaping cdfShapingOf(const DynamicContrastTuning& tuning, const DynamicContrastSettings& settings);

// The grid of cdfs of a source image; n is the input's pixel count (the
// denominator of the high-value ratio). binScratch, when given, is room for
// one 32-bit value per source pixel, which the histograms take instead of
// pool memory.
CdfResult computeDynamicContrastCdfs(const ImageDataRGBf& source, std::int64_t n, GridCells cells,
                                     const DynamicContrastTuning& tuning, const DynamicContrastSettings& settings,
                                     std::uint32_t* binScratch = nullptr);

// Maps output pixel (column c, row r) to a position u = c * sx + ox,
// v = r * sy + oy in [0, 1] of the whole base image.
struct BasePositionMap {
    float sx = 0, ox = 0, sy = 0, oy = 0;
};
BasePositionMap dynamicContrastPositionMap(_Rect<int> region, _Size<int> baseSize, int width, int height);

// Remaps every pixel's lightness through the cdfs and corrects the saturation
// of pixels near white that got darker; writes output in [0, 1] in units of
// the source's largest value. view 12, 13 and 14 write the remapped lightness,
// the saturation and the corrected saturation as grey.
struct TonePass {
    BasePositionMap position;
    GridCells cells;
    int bins = 512;
    float saturationL = 0.08f;
    float saturationDL = 0.02f;
    float saturationAmount = 0.12f;
    int view = 0;
    // Optional, one value per input pixel, 0 away from faces and 1 inside.
    // Face modes 1 to 29 keep the input's saturation inside faces, mode 20
    // also keeps the lightness from falling there; other modes ignore it.
    const float* faceMask = nullptr;
    int faceMode = 0;
    // Asked once per band of rows when set: a stop throws
    // ImageProcessingStatus::cancelException, the output part-written.
    const ImageProcessingStatus* status = nullptr;
};
void applyDynamicContrastTone(const ImageDataRGBf& input, ImageDataRGBf& output, const CdfResult& cdfs,
                              const TonePass& pass);

// output = (amount / divider) * output + (1 - amount) * input, per channel.
void blendDynamicContrast(ImageDataRGBf& output, const ImageDataRGBf& input, float amount, float divider);

// The weight of the equalised result at smoothed luminance a: 1 between
// black + edge and white - edge, easing to 0 over edge at both thresholds, 0
// outside them. Without an edge (0, or not finite) it is 1 from black to
// white inclusive; a NaN luminance gives 0.
float dynamicContrastThresholdWeight(float a, float black, float white, float edge);

// Fades output back to input where the input's luma, guided-filtered with
// radius, lies beyond the thresholds. With restoreMask (one value per pixel)
// the input also comes back in proportion to the mask, exactly where it is 1.
struct ThresholdBlend {
    float black = 0.0f;
    float white = 1.0f;
    float edge = 0.075f;
    float radius = 1.0f;
    const float* restoreMask = nullptr;
};
void thresholdBlendDynamicContrast(ImageDataRGBf& output, const ImageDataRGBf& input, const ThresholdBlend& blend);

// The shadows lift: a gamma gain on a guided-filtered luma, applied to the
// part of the image in [0, 1] (the excess above 1 is kept aside and added
// back). widthScale is the base width over the region's width.
void liftDynamicContrastShadows(const std::shared_ptr<ImageDataRGBf>& image, float gamma, float widthScale,
                                int verbose);
// The same lift in place where clampedLuma already holds the luma of every
// pixel with its channels clamped to [0, 1]; the lift smooths it in place.
// scratch, when given, is room for the smoothing's rings of coefficients
// (dynamicContrastLiftBlockBytes counts them after the luma plane), which the
// smoothing takes instead of pool memory.
void liftDynamicContrastShadowsByLuma(PixelRGB<float>* image, float* clampedLuma, float* scratch, int width, int height,
                                      float gamma, float widthScale, int verbose);
// The gain of a run's shadows lift at amount: 0 lifts nothing.
float dynamicContrastLiftGamma(const DynamicContrastSettings& settings, float amount);
// The bytes of a plane of width x height floats and the rings of
// coefficients of its guided filter at radius: what the plane's smoothing in
// place takes with the rings in the same block, after the plane.
std::uint64_t dynamicContrastSmoothingBytes(int width, int height, float radius);
// The bytes of the one pool block a run in place that lifts the shadows of a
// width x height picture takes: the lift's luma plane, which holds the
// histograms' bin of each source pixel before it, and the rings of
// coefficients of the lift's smoothing. widthScale as the lift takes it.
std::uint64_t dynamicContrastLiftBlockBytes(int width, int height, float widthScale);
void dynamicContrastShadowsCorrection(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height,
                                      float gamma, float sigmaScale, float widthScale);

// One run of the equalisation on an effect's images.
struct DynamicContrastRun {
    std::shared_ptr<const ImageDataRGBf> input;
    // Of the input's size; may be the input itself (a run in place, which
    // copies the input only when the divider must be measured on the toned
    // picture).
    std::shared_ptr<ImageDataRGBf> output;
    // A reduced copy of the whole base image; may be null.
    std::shared_ptr<const ImageDataRGBf> secondInput;
    // The part of the base image that input shows.
    _Rect<int> region{};
    _Size<int> baseSize{};
    float amount = 0.0f;
    DynamicContrastTuning tuning;
    DynamicContrastSettings settings;
    // Of the input's size, may be null; see TonePass.
    std::shared_ptr<const _ImageData<float>> faceMask;
    int faceMode = 0;
    // The caller's stop, asked between the steps and per band of the passes
    // over the picture (not inside the cached steps, whose other waiters
    // were not stopped); may be null.
    std::shared_ptr<ImageProcessingStatus> status;
};

class DynamicContrastEngine {
public:
    struct CdfCacheData {
        _Size<int> size;  // of the histogram source the cdfs were computed on
        std::shared_ptr<const CdfGrid> cdfs;
        float max_l = 0.0f;
        float high_l_ratio = 0.0f;
        std::mutex mutex;  // guards the fields above against in-place updates
    };
    struct NormCacheData {
        _Size<int> size;
        float divider = 0.0f;
        std::mutex mutex;
    };

    // Each grid of cdfs computed counts as Work::Computation of the engine.
    DynamicContrastEngine() = default;
    ~DynamicContrastEngine();
    DynamicContrastEngine(const DynamicContrastEngine&) = delete;
    DynamicContrastEngine& operator=(const DynamicContrastEngine&) = delete;

    ResultCache<CdfCacheData>& cdfCache() { return cdfCache_; }
    ResultCache<NormCacheData>& normCache() { return normCache_; }

    void setCacheSizeLimits(const DynamicContrastSettings& settings);

    // Equalises run.input into run.output: cdfs, tone pass, divider, blend and
    // shadows lift. False, with the output untouched, when a partial region
    // comes without a second input to take the histograms from.
    bool run(const DynamicContrastRun& run);

    // The cdfs for key from the cache or computed on source (and stored);
    // binScratch as computeDynamicContrastCdfs takes it.
    CdfResult obtainCdfs(const std::string& key, const ImageDataRGBf& source, std::int64_t n, GridCells cells,
                         const DynamicContrastTuning& tuning, const DynamicContrastSettings& settings,
                         std::uint32_t* binScratch = nullptr);

    // The divider for key from the cache or measured (and stored). A divider
    // that comes out 0 or not finite is 1. A measure on run.output calls
    // toneOutput first, so a caller can leave the tone pass until it is known
    // whether the divider needs it.
    float normalizationDivider(const std::string& key, const DynamicContrastRun& run, float highLRatio,
                               _Size<int> sourceSize, const std::function<void()>& toneOutput = {});

private:
    ResultCache<CdfCacheData> cdfCache_;
    ResultCache<NormCacheData> normCache_;
};

}  // namespace vusk
