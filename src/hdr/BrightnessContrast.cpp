/*
 * Finds the brightness and contrast that bring a merge closest to its reference photograph, and
 * applies a weakened form of them to an image. The search compares two small grids of largest
 * channels. Both the search and the final correction run values through BrightnessContrastCurves,
 * so they share one tone model. The estimate is returned as (contrast, brightness) while
 * applyBrightnessContrast takes brightness first, so a caller has to swap the two.
 */
#include "hdr/BrightnessContrast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include "core/MemoryManager.h"
#include "filters/GuidedBrightnessHelpers.h"
#include "filters/PixelLoops.h"
#include "filters/ToneHelpers.h"
#include "frame/Globals.h"
#include "frame/Log.h"
#include "hdr/HDRMath.h"
#include "raw/RawAutoEstimates.h"
#include "raw/SlopeBisection.h"

namespace vusk {

namespace {

constexpr int kMaxGridColumns = 256;
constexpr float kSearchStep = 0.01f;
constexpr float kBrightnessLow = -0.75f;
constexpr float kContrastHigh = 0.75f;
// The applied correction is a fifth of the estimate, over a standing contrast.
constexpr float kAppliedShare = 0.2f;
constexpr float kStandingContrast = 0.1f;

float contrastPower(float c) {
    const float g = 1.0f + std::fabs(c);
    return c > 0.0f ? g : 1.0f / g;
}

}  // namespace

// The power tables read exponent, so it must stay declared before them in the struct. A brightness
// of -0.5 gives 0.65 for darken and about 1.54 for brighten; |b| must stay below 1 / 0.7, where
// the exponent reaches 0.
BrightnessContrastCurves::BrightnessContrastCurves(float b, float c)
    : brightness(b),
      exponent(1.0f - 0.7f * std::fabs(b)),
      darken(exponent, defaultLutSize(), defaultLutInterpolate()),
      brighten(1.0f / exponent, defaultLutSize(), defaultLutInterpolate()),
      contrast(contrastPower(c), defaultLutSize(), defaultLutInterpolate()) {}

float BrightnessContrastCurves::tone(float x) const {
    const float y = brightnessCurve(x, brightness < 0.0f ? darken : brighten);
    return contrastCurveWith(y, [this](float v) { return contrast.pow(v); });
}

double brightnessContrastError(const float* source, const float* target, int gw, int gh,
                               const BrightnessContrastCurves& curves) {
    const std::int64_t cells = static_cast<std::int64_t>(gw) * std::max(gh, 0);
    double sum = 0.0;
    for (std::int64_t i = 0; i < cells; ++i) {
        const float d = hdr::clamp01(curves.tone(source[i])) - target[i];
        sum += d * d;
    }
    return sum / static_cast<double>(cells);
}

std::pair<float, float> autoBrightnessContrast(std::shared_ptr<_ImageData<PixelRGB<float>>> reference,
                                               std::shared_ptr<_ImageData<PixelRGB<float>>> merged) {
    if (!reference || !merged || reference->size() != merged->size() || merged->width() <= 0 || merged->height() <= 0) {
        LogError("[HDR] autoBrightnessContrast: the reference and the merged image differ in size or are empty");
        return {0.0f, 0.0f};
    }
    const int gw = std::min({kMaxGridColumns, merged->width(), reference->width()});
    // The product is taken in 64 bits and the quotient truncated, so a very wide image can end up
    // without rows: 256 * 10 / 4000 is 0, and then no grid is built.
    const int gh = static_cast<int>(static_cast<std::int64_t>(gw) * merged->height() / merged->width());
    const std::uint64_t bytes = static_cast<std::uint64_t>(gw) * static_cast<std::uint64_t>(gh) * sizeof(float);
    const PoolBlock referenceGrid(bytes, true), mergedGrid(bytes, true);
    if (gh > 0) {
        tbb::task_group_context context;
        tbb::parallel_invoke(
            [&] {
                buildMaxChannelGrid(reference->data(), referenceGrid.as<float>(), reference->width(),
                                    reference->height(), gw, gh);
            },
            [&] {
                buildMaxChannelGrid(merged->data(), mergedGrid.as<float>(), merged->width(), merged->height(), gw, gh);
            },
            context);
    }
    float autoBrightness = 0.0f;
    float autoContrast = 0.0f;
    // The estimates are captured by reference, so each evaluation builds its curves from the
    // values they hold at that moment.
    auto error = [&] {
        const BrightnessContrastCurves curves(autoBrightness, autoContrast);
        return brightnessContrastError(mergedGrid.as<float>(), referenceGrid.as<float>(), gw, gh, curves);
    };
    // Contrast is still 0 during this search; the next one keeps the brightness found here and
    // varies contrast alone.
    bisectOnSlope(kBrightnessLow, 0.0f, kSearchStep, &autoBrightness, error);
    bisectOnSlope(0.0f, kContrastHigh, kSearchStep, &autoContrast, error);
    LogComment("autoBrightness, %f", autoBrightness);
    LogComment("autoContrast, %f", autoContrast);
    return {autoContrast, autoBrightness};
}

void applyBrightnessContrast(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float brightness, float contrast) {
    if (!image) return;
    // An estimate of brightness -0.5 and contrast 0.5 is applied as -0.1 and 0.2.
    const BrightnessContrastCurves curves(kAppliedShare * brightness, kAppliedShare * contrast + kStandingContrast);
    const int width = image->width();
    PixelRGB<float>* px = image->data();
    forEachRow(image->height(), [&](int y) {
        PixelRGB<float>* row = px + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) row[x] = {curves.tone(row[x].r), curves.tone(row[x].g), curves.tone(row[x].b)};
    });
}

}  // namespace vusk
