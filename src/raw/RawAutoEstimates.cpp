/*
 * Estimates, in background tasks, how a plain development of the raw data differs from the
 * camera's preview in exposure and in lens distortion. Both tasks develop a reduced image from
 * their own copy of the record, then bring the reference to that image's size before comparing.
 * The exposure fit reduces both images to small brightness grids and searches for the exposure
 * whose re-rendered grid has the least squared error. The lens task leaves its comparison to the
 * lens model and checks for cancellation between its stages. Results reach the caller through the
 * futures stored in the record.
 */
#include "raw/RawAutoEstimates.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <future>

#include <tbb/parallel_invoke.h>

#include "color/ColorConversions.h"
#include "color/ImageDataResample.h"
#include "core/Future.h"
#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"
#include "profiles/DefaultToneCurve.h"
#include "profiles/SimpleLensModel.h"
#include "raw/NoiseProfile.h"
#include "raw/RawImageDevelop.h"
#include "raw/SlopeBisection.h"

namespace vusk {

namespace {

using ConstImage = std::shared_ptr<const _ImageData<PixelRGB<float>>>;

// Caps the cost of the fit: the error is summed over at most 256 x 256 cells, whatever the image
// size, each time it is evaluated.
constexpr int kGridLimit = 256;
constexpr int kGridSmoothRadius = 10;
// In stops to either side of 0, so the gain tried runs from 0.25 to 4.
constexpr float kExposureRange = 2.0f;
// In stops too: the 4-stop interval halved 12 times is about 0.00098, just under this step.
constexpr float kExposureStep = 0.001f;

// A pooled plane of n floats, zero-filled.
struct ZeroPlane : FilterBuffer<float> {
    // The zeros matter: buildMaxChannelGrid only adds to its sums and counts, so leftovers in
    // pooled memory would end up in the means.
    explicit ZeroPlane(std::size_t n) : FilterBuffer<float>(n) { std::fill_n(get(), n, 0.0f); }
};

// The raw data binned to its preview scale and developed plainly at the
// record's as-shot white balance: what both estimates compare with the
// camera's preview. record is the task's own copy, so an earlier estimate in
// it is what the development sees, never the one being computed.
std::shared_ptr<_ImageData<PixelRGB<float>>> developPreview(const SarvikExifData& record, RawImageData& rawData,
                                                            LensCorrectionData* lensCorrection) {
    // The height follows from the rounded width, which keeps the aspect: 6001 x 4000 at scale 4
    // gives w = 1500 and h = 4000 * 1500 / 6001 = 999. The product is formed in 64 bits so that it
    // cannot overflow an int.
    const int W = rawData.width, H = rawData.height;
    const int w = W / rawData.previewScale();
    const int h = static_cast<int>(static_cast<long long>(H) * w / W);
    auto developed = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{w, h}, TOLVA_RGB);
    // The default profile, not one looked up for the camera and ISO.
    const NoiseProfile noiseProfile;
    rawData.getPixelsFromArea({0, 0, W, H}, developed.get(), record.cameraMultipliers[0], record.cameraMultipliers[1],
                              record.cameraMultipliers[2], false, 0.0f, &noiseProfile, nullptr, lensCorrection,
                              &record);
    return developed;
}

// Overwrites image, which is passed for all three image arguments. Only the white balance is taken
// over into the settings; the others keep their defaults, so the result does not depend on a
// user's edits.
void developInPlace(const SarvikExifData& record, const std::shared_ptr<_ImageData<PixelRGB<float>>>& image) {
    RawImageDevelop develop;
    develop.settings.temperature = record.WBTemperature;
    develop.settings.tint = record.WBTint;
    develop.develop(image, image, image, record, 1.0f, {}, false);
}

// The reference at the development's size; empty when the resample fails.
ConstImage matchSize(ConstImage reference, const _ImageData<PixelRGB<float>>& developed) {
    // Equal sizes share the caller's image without a copy; it is const, so neither side can change
    // it.
    if (reference->width() == developed.width() && reference->height() == developed.height()) return reference;
    return resized(*reference, developed.size(), {}, true);
}

}  // namespace

// The gain sits between undoing and reapplying the curve, so it acts like exposure on the scene's
// light and not like brightening the finished picture. k = 2 is one stop up; k = 1 gives v back
// apart from rounding.
float exposeThroughToneCurve(float v, float k) {
    return linearToSrgb(applyDefaultToneCurve(invertDefaultToneCurve(srgbToLinear(v)) * k));
}

// Fits the width first and derives the height, then does it the other way round, and takes the
// second result if either of its sides is smaller. For two 1000 x 1500 images the first try is 256
// x 384, the second 170 x 256, which wins and keeps both sides within the limit.
_Size<int> exposureGridSize(_Size<int> a, _Size<int> b) {
    int gw = std::min({kGridLimit, a.width, b.width});
    int gh = static_cast<int>(static_cast<long long>(gw) * a.height / a.width);
    const int gh2 = std::min({kGridLimit, a.height, b.height});
    const int gw2 = static_cast<int>(static_cast<long long>(gh2) * a.width / a.height);
    if (gw2 < gw || gh2 < gh) {
        gw = gw2;
        gh = gh2;
    }
    return {gw, gh};
}

// The caller must pass grid zeroed, since the sums are added to what it holds. Pixels are read row
// after row without padding.
void buildMaxChannelGrid(const PixelRGB<float>* pixels, float* grid, std::int32_t width, std::int32_t height,
                         std::int32_t gridWidth, std::int32_t gridHeight) {
    const std::size_t cells = static_cast<std::size_t>(gridWidth) * gridHeight;
    const ZeroPlane counts(cells);
    float* count = counts.get();
    // NaN fails both comparisons and counts as 0.
    const auto clamp01 = [](float c) { return c > 1.0f ? 1.0f : (c > 0.0f ? c : 0.0f); };
    for (std::int32_t y = 0; y < height; ++y) {
        // Rows map to cells by integer division: with height 1000 and gridHeight 256, rows 0 to 3
        // fall in grid row 0 and row 4 (1024 / 1000) starts grid row 1.
        const std::size_t row = static_cast<std::size_t>(static_cast<long long>(y) * gridHeight / height) * gridWidth;
        const PixelRGB<float>* p = pixels + static_cast<std::size_t>(y) * width;
        long long acc = 0;  // x * gridWidth, kept incrementally
        for (std::int32_t x = 0; x < width; ++x, acc += gridWidth) {
            // The same mapping as for rows; acc never reaches width * gridWidth, so the cell stays
            // inside its row.
            const std::size_t cell = row + static_cast<std::size_t>(acc / width);
            grid[cell] += std::max({clamp01(p[x].r), clamp01(p[x].g), clamp01(p[x].b)});
            count[cell] += 1.0f;
        }
    }
    // Every cell holds a pixel: the grid is no larger than the image.
    for (std::size_t i = 0; i < cells; ++i) count[i] = grid[i] / count[i];
    // count holds the means by now and serves as the filter's input, leaving grid free to take the
    // smoothed result.
    boxFilter(grid, count, gridWidth, gridHeight, kGridSmoothRadius);
}

double exposureMatchError(const ExposureFitContext& context) {
    // Read through the pointer on each call, which is how the search's current trial value gets
    // here; 1 stop gives k = 2, -2 stops give 0.25.
    const float k = std::exp2(*context.exposure);
    double sum = 0.0, n = 0.0;
    const std::size_t cells = static_cast<std::size_t>(context.gridWidth) * context.gridHeight;
    for (std::size_t i = 0; i < cells; ++i) {
        // Both sides are sRGB-encoded values, so the error is weighed on the display scale and not
        // in linear light.
        const float d = exposeThroughToneCurve(context.developed[i], k) - context.reference[i];
        sum += static_cast<double>(d * d);
        n += 1.0;
    }
    return sum / n;
}

void bisectExposure(const ExposureFitContext& context, float lo, float hi, float step, float* exposure) {
    // The callback takes no argument: it sees a trial value only because exposure and
    // context.exposure are the same address. With two different variables the error would stay
    // constant and the slope would say nothing.
    bisectOnSlope(lo, hi, step, exposure, [&context] { return exposureMatchError(context); });
}

void estimateExposureBias(ConstImage developed, ConstImage reference, float& exposureBias, float& contrast) {
    const _Size<int> grid = exposureGridSize(developed->size(), reference->size());
    const std::size_t cells = static_cast<std::size_t>(grid.width) * grid.height;
    const ZeroPlane gridA(cells), gridB(cells);
    // Each branch writes only its own plane, and the call returns once both are filled, so the
    // search below reads finished grids.
    tbb::parallel_invoke(
        [&] {
            buildMaxChannelGrid(developed->data(), gridA.get(), developed->width(), developed->height(), grid.width,
                                grid.height);
        },
        [&] {
            buildMaxChannelGrid(reference->data(), gridB.get(), reference->width(), reference->height(), grid.width,
                                grid.height);
        });
    float exposure = 0.0f;
    // Filled by position, height before width. The context borrows the local exposure and both
    // planes, so it must not outlive this call.
    const ExposureFitContext context{&exposure, grid.height, grid.width, gridA.get(), gridB.get()};
    bisectExposure(context, -kExposureRange, kExposureRange, kExposureStep, &exposure);
    exposureBias = exposure;
    contrast = 0.0f;
}

void detectRawAutoToneInfo(const SarvikExifData& exif, std::shared_ptr<RawImageData> rawData, ConstImage reference) {
    using Tone = SarvikExifData::AutoDetectedTone;
    if (!reference) {
        exif.autoTone = std::make_shared<Future<Tone>>();
        return;
    }
    // The record is copied before the new future is stored, so the task cannot end up waiting for
    // itself. The shared pointers keep the raw data and the reference alive until the task is
    // done.
    exif.autoTone = startAsync([rawData, record = exif, reference]() mutable {
        auto developed = developPreview(record, *rawData, &record.lensCorrection);
        developInPlace(record, developed);
        Tone tone;
        // A reference that cannot be resampled gives no correction.
        if (ConstImage sized = matchSize(reference, *developed))
            estimateExposureBias(developed, sized, tone.exposureBias, tone.contrast);
        return tone;
    });
}

void detectRawAutoLensDistortion(const SarvikExifData& exif, std::shared_ptr<RawImageData> rawData,
                                 ConstImage reference, std::shared_ptr<ImageProcessingStatus> status) {
    using Distortion = LensCorrectionData::AutoDetected::distortion_t;
    // Unlike the tone task, this one starts even without a reference: it still develops, can still
    // be canceled, and then returns the default distortion.
    exif.lensCorrection.autoDetected.distortion = startAsync([rawData, record = exif, reference, status] {
        const auto throwIfCanceled = [&status] {
            if (status) status->throwIfCanceled();
        };
        // No lens correction is handed over here, whereas the tone task passes the one in its
        // record copy.
        auto developed = developPreview(record, *rawData, nullptr);
        throwIfCanceled();
        developInPlace(record, developed);
        throwIfCanceled();
        Distortion distortion;
        if (!reference) return distortion;
        // A reference that cannot be resampled gives no correction.
        if (ConstImage sized = matchSize(reference, *developed))
            estimateAutoLensCorrectionAmount(developed, sized, &distortion.amount, &distortion.scale, status);
        return distortion;
    });
}

}  // namespace vusk
