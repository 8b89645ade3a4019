#include "analysis/AutoColorTemperature.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "color/WhiteBalance.h"
#include "color/ColorConversions.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"

namespace vusk {

namespace {

constexpr float kMinLuminance = 0.05f;
constexpr float kOutlierFactor = 3.0f;
constexpr double kConvergence = 0.1;
constexpr float kMinDaylight = 5000.0f;
constexpr float kMaxDaylight = 9000.0f;
constexpr float kMaxTint = 5.0f;
constexpr float kTargetTemperature = 6500.0f;
constexpr float kTargetTint = 0.0f;

double sumOf(const std::vector<float>& values) {
    double s = 0.0;
    for (float v : values) s += v;
    return s;
}

double sumOf(const std::vector<std::int32_t>& mask) {
    double s = 0.0;
    for (std::int32_t m : mask) s += m;
    return s;
}

// Mean of the counted entries after dropping, pass by pass, every entry above
// three times the mean, until that threshold settles. Each pass removes
// entries or leaves the threshold where it was, so it ends; a mean that
// cannot be formed (nothing counted) yields NaN at once.
float robustChannelMean(std::vector<std::int32_t> mask, std::vector<float> values) {
    double prev = 1.0;
    for (;;) {
        const double counted = sumOf(mask);
        if (!(counted > 0.0)) return std::nanf("");
        const float mean = static_cast<float>(sumOf(values) / counted);
        if (!std::isfinite(mean)) return std::nanf("");
        const float threshold = kOutlierFactor * mean;
        if (std::fabs(static_cast<double>(threshold) - prev) <= kConvergence) return mean;
        tbb::parallel_for(std::size_t(0), values.size(), [&](std::size_t i) {
            if (values[i] > threshold || std::isnan(values[i])) {
                mask[i] = 0;
                values[i] = 0.0f;
            }
        });
        prev = threshold;
    }
}

}  // namespace

bool estimateAutoTemperatureTint(PixelRGB<float>* pixels, std::size_t count, const PixelRGB<float>* reference,
                                 std::size_t referenceCount) {
    std::vector<std::int32_t> mask(referenceCount, 0);
    std::vector<float> X(referenceCount, 0.0f), Y(referenceCount, 0.0f), Z(referenceCount, 0.0f);
    tbb::parallel_for(std::size_t(0), referenceCount, [&](std::size_t i) {
        const PixelRGB<float>& p = reference[i];
        float x, y, z;
        rgbToXyz(&x, &y, &z, p.r, p.g, p.b);
        // A pixel with an infinite or undefined channel would make every mean
        // undefined; it is not counted.
        if (y > kMinLuminance && std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
            mask[i] = 1;
            X[i] = x;
            Y[i] = y;
            Z[i] = z;
        }
    });
    // A reference too dark to measure has no estimate.
    if (!(sumOf(mask) > 0.0)) return false;

    const float mX = robustChannelMean(mask, std::move(X));
    const float mY = robustChannelMean(mask, std::move(Y));
    const float mZ = robustChannelMean(std::move(mask), std::move(Z));
    if (std::isnan(mX) || std::isnan(mY) || std::isnan(mZ)) return false;

    const float s = 1.0f / (mX + mY + mZ);
    float temperature = 0.0f, tint = 0.0f;
    xyToTemperatureTint(mX * s, mY * s, &temperature, &tint);
    if (std::fabs(tint) > kMaxTint) tint = std::copysign(kMaxTint, tint);

    // A cast within daylight is left alone, whatever its tint.
    if (temperature >= kMinDaylight && temperature <= kMaxDaylight) return false;

    float gL, gM, gS;
    whiteBalanceCat02Gains(temperature, tint, kTargetTemperature, kTargetTint, &gL, &gM, &gS);
    tbb::parallel_for(std::size_t(0), count, [&](std::size_t i) {
        PixelRGB<float>& p = pixels[i];
        applyWhiteBalanceCat02(&p.r, &p.g, &p.b, gL, gM, gS);
    });
    return true;
}

void getDefaultTemperatureTint(std::shared_ptr<Image> image, float& temperature, float& tint) {
    const SarvikExifData defaults;
    temperature = defaults.WBTemperature;
    tint = defaults.WBTint;
    if (!image) return;
    if (const auto metadata = image->metadata()) {
        temperature = metadata->cameraRecord.WBTemperature;
        tint = metadata->cameraRecord.WBTint;
    }
}

void getTemperatureTintForPickedPoint(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, ImageMetadata& metadata,
                                      _Point<int> point, float* temperature, float* tint) {
    const float asShotTemperature = metadata.cameraRecord.WBTemperature;
    const float asShotTint = metadata.cameraRecord.WBTint;
    const PixelRGB<float> picked = image->at(point.x, point.y);
    // Without a camera profile to develop the point through, the pixel is
    // taken as rendered at the as-shot white.
    getTemperatureTintForPixel(picked.r, picked.g, picked.b, asShotTemperature, asShotTint, temperature, tint);
}

}  // namespace vusk
