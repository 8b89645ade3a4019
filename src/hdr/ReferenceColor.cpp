/*
 * Blends a merged image toward a reference pixel by pixel, in two passes over the same buffer. The
 * first pulls channels toward the reference by saturation and dims them where the reference is
 * dark; the second reads that result and pulls further where the reference is dark but the merge
 * bright. The amount scales the second pass only.
 */
#include "hdr/ReferenceColor.h"

#include <cmath>
#include <cstdint>

#include "color/ColorConversions.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"
#include "hdr/HDRMath.h"

namespace vusk {

namespace {

constexpr float kBaseIso = 100.0f;
constexpr float kIsoScale = 3.90625e-5f;  // 1 / 25600
constexpr float kIsoGain = 1.5f;
constexpr float kColorLimit = 2.0f;

// y scaled by 0.75 + 0.25 m, m the reference's largest channel.
inline float modulate(float y, float m) { return (y * m - y) * 0.25f + y; }

}  // namespace

float referenceColorAmount(int colorDepth, float iso) {
    if (colorDepth <= 8) return 1.0f;
    float a = 0.0f;
    // ISO 6500 gives sqrt(6400 / 25600) = 0.5, so a is 0.75 and the result 0.375.
    if (iso > 0.0f && iso > kBaseIso) a = std::sqrt((iso - kBaseIso) * kIsoScale) * kIsoGain;
    return hdr::clamp01(a * 0.5f);
}

void transferReferenceColor(std::shared_ptr<_ImageData<PixelRGB<float>>> reference,
                            std::shared_ptr<_ImageData<PixelRGB<float>>> merged, float amount) {
    if (!reference || !merged || reference->size() != merged->size()) {
        LogError("[HDR] transferReferenceColor: the reference and the merged image differ in size");
        return;
    }
    const int width = reference->width();
    const int height = reference->height();
    const PixelRGB<float>* x = reference->data();
    PixelRGB<float>* m = merged->data();

    forEachRow(height, [&](int y) {
        const std::int64_t row = static_cast<std::int64_t>(y) * width;
        for (int col = 0; col < width; ++col) {
            const std::int64_t i = row + col;
            float hX, sX, vX, hM, sM, vM;
            rgbToHsv(&hX, &sX, &vX, x[i].r, x[i].g, x[i].b);
            rgbToHsv(&hM, &sM, &vM, m[i].r, m[i].g, m[i].b);
            // The larger saturation is the weight, so a pixel grey in both images keeps the
            // merge's colour before the dimming.
            const float s = sM > sX ? sM : sX;
            const float top = hdr::maxChannel(x[i].r, x[i].g, x[i].b);
            auto pass = [&](float mc, float xc) {
                return hdr::clampTo(modulate(mc + (xc - mc) * s, top), kColorLimit);
            };
            m[i] = {pass(m[i].r, x[i].r), pass(m[i].g, x[i].g), pass(m[i].b, x[i].b)};
        }
    });

    forEachPixelIndex(width, height, [&](std::int64_t i) {
        // Starting at 1 leaves at least a quarter of amount for each pixel. Reference 0.2 and
        // merge 0.8 give 0.8^4 * 0.8 / 0.2 = 1.64, hence a weight of 0.41 times amount.
        float t = 1.0f;
        const float xs[3] = {x[i].r, x[i].g, x[i].b};
        const float ms[3] = {m[i].r, m[i].g, m[i].b};
        for (int c = 0; c < 3; ++c) {
            // Keeps zero out of the division below.
            if (xs[c] > 0.0f) {
                const float d = 1.0f - xs[c];
                t = std::max(t, d * d * d * d * ms[c] / xs[c]);
            }
        }
        t = hdr::clamp01(t * 0.25f) * amount;
        m[i] = {ms[0] + (xs[0] - ms[0]) * t, ms[1] + (xs[1] - ms[1]) * t, ms[2] + (xs[2] - ms[2]) * t};
    });
}

}  // namespace vusk
