#include "effects/face/FeatureTone.h"

#include <algorithm>

#include "effects/face/RetouchBlend.h"
#include "faces/FaceMasks.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// The S-curve stretch of the exposure gain.
constexpr float kSCurveScale = 0.9f;
// Fraction of the face width that softens the eyes.
constexpr float kEyeEdgeFraction = 0.02f;

// Moves every pixel whose mask is above 0 toward retouch(p); the others are
// not written.
template <typename Retouch>
void applyMasked(const FaceSource& source, const FaceImage& destination, const MaskSource& mask, Retouch retouch) {
    if (!sameSize(source, destination, mask)) return;
    const PixelRGB<float>* src = source->data();
    PixelRGB<float>* dst = destination->data();
    const float* m = mask->data();
    forEachPixelIndex(source->width(), source->height(), [&](std::int64_t i) {
        if (!(m[i] > 0.0f)) return;
        const PixelRGB<float> p = src[i];
        dst[i] = blendToward(p, retouch(p), m[i]);
    });
}

// The mask-weighted mean of (r + g + b) / 3, summed in pixel order on this
// thread. Undefined (not finite) when the mask is 0 everywhere; it is then
// never used, as no pixel is written.
float maskedMeanGrey(const _ImageData<PixelRGB<float>>& image, const MaskImage& mask) {
    const PixelRGB<float>* p = image.data();
    const float* m = mask.data();
    float sum = 0.0f, weight = 0.0f;
    const unsigned long long n = image.area();
    for (unsigned long long i = 0; i < n; ++i) {
        sum += (p[i].r + p[i].g + p[i].b) * m[i];
        weight += m[i];
    }
    return sum * (1.0f / (3.0f * weight));
}

float contrastAbout(float v, float g, float s) { return (v - g) * s + g; }

}  // namespace

void applyMaskedContrast(FaceSource source, FaceImage destination, MaskSource mask, float strength) {
    if (!sameSize(source, destination, mask)) return;
    const float g = maskedMeanGrey(*source, *mask);
    applyMasked(source, destination, mask, [&](const PixelRGB<float>& p) {
        return PixelRGB<float>{contrastAbout(p.r, g, strength), contrastAbout(p.g, g, strength),
                               contrastAbout(p.b, g, strength)};
    });
}

void applyMaskedDarkening(FaceSource source, FaceImage destination, MaskSource mask, float strength) {
    if (!sameSize(source, destination, mask)) return;
    const float g = maskedMeanGrey(*source, *mask);
    applyMasked(source, destination, mask, [&](const PixelRGB<float>& p) {
        return PixelRGB<float>{std::min(contrastAbout(p.r, g, strength), p.r),
                               std::min(contrastAbout(p.g, g, strength), p.g),
                               std::min(contrastAbout(p.b, g, strength), p.b)};
    });
}

void applyMaskedExposure(FaceSource source, FaceImage destination, MaskSource mask, float strength) {
    const float gain = 1.0f + strength;
    applyMasked(source, destination, mask, [&](const PixelRGB<float>& p) { return sCurveGain(p, gain, kSCurveScale); });
}

void applyMaskedSaturationDarkening(FaceSource source, FaceImage destination, MaskSource mask, float strength) {
    applyMasked(source, destination, mask, [&](const PixelRGB<float>& p) {
        const float y = luma(p);
        const float cr = (p.r - y) * 0.713f * strength;
        const float cb = (p.b - y) * 0.565f * strength;
        return PixelRGB<float>{std::min(y + 1.403f * cr, p.r), std::min(y - 0.344f * cb - 0.714f * cr, p.g),
                               std::min(y + 1.77f * cb, p.b)};
    });
}

FaceMask createEyesMask(const FaceList& faces, _Size<int> size) {
    auto mask = zeroMask(size);
    for (const FaceRecord& face : faces) {
        const int radius = std::max(1, static_cast<int>(kEyeEdgeFraction * static_cast<float>(face.faceRect.width)));
        drawSoftPolygons(mask, PolygonPair(face.eyes()), radius);
    }
    return mask;
}

void retouchEyebrows(FaceSource source, FaceImage destination, const FaceList& faces, float strength) {
    if (!source) return;
    applyMaskedDarkening(source, std::move(destination), createEyebrowsMask(faces, source->size()), strength);
}

void retouchEyeTone(FaceSource source, FaceImage destination, const FaceList& faces, float contrast, float exposure) {
    if (!source) return;
    const FaceMask mask = createEyesMask(faces, source->size());
    FaceSource current = source;
    if (exposure > 0.0f) {
        applyMaskedExposure(current, destination, mask, exposure);
        current = destination;
    }
    // The mean grey is that of the exposed eyes of all faces together.
    if (contrast > 1.0f) applyMaskedContrast(current, destination, mask, contrast);
}

void retouchLips(FaceSource source, FaceImage destination, const FaceList& faces, float darkening, float saturation) {
    if (!source) return;
    const FaceMask mask = createLipsMask(faces, source->size());
    if (darkening > 1.0f) applyMaskedDarkening(source, destination, mask, darkening);
    // From the source as well: in place it sees the darkened lips.
    if (saturation > 0.0f) applyMaskedSaturationDarkening(source, destination, mask, saturation);
}

}  // namespace vusk
