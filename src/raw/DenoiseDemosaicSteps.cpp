#include "raw/DenoiseDemosaicSteps.h"

#include <algorithm>

#include "core/ImageData.h"
#include "filters/HIFilterDenoise.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"
#include "io/ImageMetadata.h"
#include "profiles/LensCorrectionData.h"
#include "raw/GreenEquilibrate.h"
#include "raw/RawAutoLensCA.h"
#include "raw/RawImageDevelop.h"

namespace vusk::denoise_demosaic {

namespace {
constexpr float kQuarterStrength = 0.0046f;  // colour denoise per unit of noise level
constexpr float kLumaStrength = 0.0003f;     // luma denoise per unit of noise level
// The rows a demosaiced row depends on, either side: the green balance reads
// three rows out and skips four at the plane's edges, the green refinement
// reads two, the colour differences one. Even, so every band keeps the
// mosaic's row phase.
constexpr int kBandMargin = 8;
}  // namespace

float* QuarterPlanes::ownPlane() {
    owned_.push_back(std::make_unique<FilterBuffer<float>>(size()));
    return owned_.back()->get();
}

QuarterPlanes::QuarterPlanes(int halfWidth, int halfHeight) : hw(halfWidth), hh(halfHeight) {
    for (float*& plane : source) plane = ownPlane();
    for (float*& plane : denoised) plane = ownPlane();
    guide = ownPlane();
}

QuarterPlanes::QuarterPlanes(int halfWidth, int halfHeight, float* sources, float* denoisedPlanes, float* guidePlane)
    : hw(halfWidth), hh(halfHeight) {
    for (int k = 0; k < 4; ++k) {
        source[k] = sources + k * size();
        denoised[k] = denoisedPlanes + k * size();
    }
    guide = guidePlane ? guidePlane : ownPlane();
}

void denoiseQuarterPlanes(QuarterPlanes& planes, float noiseLevel,
                          const std::shared_ptr<ImageProcessingStatus>& status) {
    const float* p[4] = {planes.source[0], planes.source[1], planes.source[2], planes.source[3]};
    if (!(noiseLevel > 0.0f)) {
        // Strength 0 keeps every coefficient: the transform there and back
        // would only add float rounding, at about a quarter of the CPU.
        forEachRow(planes.hh, [&](int y) {
            const std::size_t begin = static_cast<std::size_t>(y) * planes.hw;
            for (int k = 0; k < 4; ++k) std::copy_n(p[k] + begin, planes.hw, planes.denoised[k] + begin);
            checkCanceled(status);
        });
        return;
    }
    float* guide = planes.guide;
    forEachRow(planes.hh, [&](int y) {
        const std::size_t begin = static_cast<std::size_t>(y) * planes.hw;
        for (std::size_t i = begin; i < begin + planes.hw; ++i) {
            const float lo = std::min(std::min(p[0][i], p[1][i]), std::min(p[2][i], p[3][i]));
            const float hi = std::max(std::max(p[0][i], p[1][i]), std::max(p[2][i], p[3][i]));
            guide[i] = (lo + hi) * 0.5f;
        }
        checkCanceled(status);
    });
    float* q[4] = {planes.denoised[0], planes.denoised[1], planes.denoised[2], planes.denoised[3]};
    denoiseWithHIFilter(p, guide, q, 4, planes.hw, planes.hh, noiseLevel * kQuarterStrength, status, false);
}

std::unique_ptr<FilterBuffer<float>> denoiseLuma(const float* luma, int width, int height, float noiseLevel,
                                                 const std::shared_ptr<ImageProcessingStatus>& status) {
    auto denoised = std::make_unique<FilterBuffer<float>>(static_cast<std::size_t>(width) * height);
    float* destination = denoised->get();
    denoiseWithHIFilter(&luma, luma, &destination, 1, width, height, noiseLevel * kLumaStrength, status, false);
    return denoised;
}

namespace {

// Both banded forms: with out, each band is demosaiced straight into it and
// the finished rows above the band, which its margin overwrites, are kept
// aside and put back; without, into a band buffer whose finished rows go to
// take.
void demosaicBands(int width, int height, int redX, int redY, int bandRows, const MosaicRowsFill& fill,
                   const DemosaicRowsTake* take, PixelRGB<float>* out,
                   const std::shared_ptr<ImageProcessingStatus>& status, bool upward = false) {
    if (width <= 0 || height <= 0) return;
    bandRows = std::max(2, bandRows + (bandRows & 1));
    // A band and its margins, or the whole plane when that is smaller.
    const int span = std::min(height, bandRows + 2 * kBandMargin);
    const std::size_t w = static_cast<std::size_t>(width);
    FilterBuffer<float> plane(w * span), greens((w + 1) / 2 * span);
    FilterBuffer<PixelRGB<float>> buffer(w * (out ? kBandMargin : span));
    // The same bands either way; only their order changes.
    const int last = (height - 1) / bandRows * bandRows;
    for (int y0 = upward ? last : 0; upward ? y0 >= 0 : y0 < height; y0 += upward ? -bandRows : bandRows) {
        const int y1 = std::min(height, y0 + bandRows);
        const int top = std::max(0, y0 - kBandMargin), bottom = std::min(height, y1 + kBandMargin);
        PixelRGB<float>* const rows = out ? out + static_cast<std::size_t>(top) * w : buffer.get();
        const std::size_t above = out ? static_cast<std::size_t>(y0 - top) * w : 0;
        std::copy_n(rows, above, buffer.get());
        fill(plane.get(), top, bottom);
        greenEquilibrateOverwriting(plane.get(), rows, width, bottom - top, redX, (redY + top) & 1, status,
                                    greens.get());
        if (out)
            std::copy_n(buffer.get(), above, rows);
        else
            (*take)(rows + (y0 - top) * w, y0, y1);
        checkCanceled(status);
    }
}

}  // namespace

void greenEquilibrateInBands(int width, int height, int redX, int redY, int bandRows, const MosaicRowsFill& fill,
                             const DemosaicRowsTake& take, const std::shared_ptr<ImageProcessingStatus>& status,
                             bool upward) {
    demosaicBands(width, height, redX, redY, bandRows, fill, &take, nullptr, status, upward);
}

void greenEquilibrateBandsInto(int width, int height, int redX, int redY, int bandRows, const MosaicRowsFill& fill,
                               PixelRGB<float>* out, const std::shared_ptr<ImageProcessingStatus>& status) {
    demosaicBands(width, height, redX, redY, bandRows, fill, nullptr, out, status);
}

void startLensEstimate(const PixelRGB<float>* pixels, int width, int height, const float gains[3],
                       const SarvikExifData& exif, LensCorrectionData& record,
                       const std::shared_ptr<ImageProcessingStatus>& status, const char* cancelComment) {
    try {
        auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{width, height}, TOLVA_RGB);
        const float inverse[3] = {1.0f / gains[0], 1.0f / gains[1], 1.0f / gains[2]};
        PixelRGB<float>* target = image->data();
        forEachPixelIndex(width, height, [&](std::int64_t i) {
            target[i] = {pixels[i].r * inverse[0], pixels[i].g * inverse[1], pixels[i].b * inverse[2]};
        });
        checkCanceled(status);
        RawImageDevelop develop;
        develop.settings.temperature = exif.WBTemperature;
        develop.settings.tint = exif.WBTint;
        develop.develop(image, image, image, exif, 1.0f, _Rect<int>{}, false);
        record.autoDetected.ca = detectRawAutoLensCA(image, status);
    } catch (const ImageProcessingStatus::cancelException&) {
        if (cancelComment) LogComment("%s", cancelComment);
        throw;
    }
}

}  // namespace vusk::denoise_demosaic
