/*
 * Lightens the skin under the eyes and builds the widened eye mask for sharpening.
 * reduceDarkCircles compares a blurred copy of the source with a brightness reference that
 * meanBrightnessInMask takes from the unblurred source, once per side of each face. Pixels that do
 * not qualify are left as they are, so the caller has to fill the destination beforehand.
 * createEyesSharpenMask works on landmarks alone: scaleSelectedPoints widens each eye outline, and
 * the outlines are then drawn softly into one mask.
 */
#include "effects/face/DarkCircles.h"

#include <algorithm>

#include "color/FilterHelpers.h"
#include "color/SCurve.h"
#include "effects/face/RetouchBlend.h"
#include "faces/FaceMasks.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// The blur that measures the skin under the eyes, per pixel of image width.
constexpr float kBlurPerWidth = 0.004f;
// The S-curve stretch of the brightening.
constexpr float kSCurveScale = 0.8f;
// Only clearly inside pixels of a face side measure its brightness.
constexpr float kSideThreshold = 0.5f;
// Fraction of the face width that softens the widened eyes.
constexpr float kSharpenEdgeFraction = 0.04f;

}  // namespace

void reduceDarkCircles(FaceSource source, FaceImage destination, const FaceList& faces, float amount) {
    if (!source || !destination || source->size() != destination->size() || source->area() == 0) return;
    const int w = source->width(), h = source->height();
    const _Size<int> size = source->size();
    _ImageData<PixelRGB<float>> blurred(size, source->colorProfileType());
    // The blurred copy only decides which pixels are dark and by how much, so fine texture does
    // not switch the brightening on and off. The blur grows with the image: 1000 pixels of width
    // give 4.
    gaussianApproxBlurIpp(blurred.data(), source->data(), w, h, static_cast<float>(w) * kBlurPerWidth);
    const PixelRGB<float>* s = source->data();
    const PixelRGB<float>* b = blurred.data();
    PixelRGB<float>* dst = destination->data();
    for (const FaceRecord& face : faces) {
        const std::array<std::shared_ptr<MaskImage>, 2> sides = createFaceSideMasks(face, size);
        const std::array<Polygon, 2> eyes = face.eyes();
        for (std::size_t k = 0; k < 2; ++k) {
            // Without a qualifying pixel in the side mask the reference is 0, and no pixel of
            // non-negative blurred luma falls below it.
            const float ref = meanBrightnessInMask(source, sides[k]);
            const std::shared_ptr<MaskImage> under = createUnderEyeMask(face, size, eyes[k]);
            const float refLin = applyInverseSCurve(ref);
            const float* u = under->data();
            forEachPixelIndex(w, h, [&](std::int64_t i) {
                if (!(u[i] > 0.0f)) return;
                const float lb = luma(b[i]);
                if (!(lb < ref)) return;
                // With a reference of 0.6, a blurred luma of 0.4 and amount 1 the gain is 0.2 *
                // 0.5 + 1 = 1.1.
                const float gain = (ref - lb) * amount * 0.5f + 1.0f;
                const PixelRGB<float> p = s[i];
                const PixelRGB<float> n = sCurveGain(p, gain, kSCurveScale);
                const float ratio = refLin / applyInverseSCurve(luma(n));
                // Not above 0, or undefined for a black pixel: no weight.
                const float weight = (ratio > 0.0f ? std::min(ratio, 1.0f) : 0.0f) * u[i];
                // The blend starts from the source pixel, not from what the destination holds:
                // where under-eye masks overlap, the later one replaces the earlier result instead
                // of adding to it.
                dst[i] = blendToward(p, n, weight);
            });
        }
    }
}

float meanBrightnessInMask(std::shared_ptr<const _ImageData<PixelRGB<float>>> image,
                           std::shared_ptr<const MaskImage> mask) {
    if (!image || !mask || image->size() != mask->size()) return 0.0f;
    const PixelRGB<float>* p = image->data();
    const float* m = mask->data();
    float sum = 0.0f;
    unsigned long long count = 0;
    const unsigned long long n = image->area();
    for (unsigned long long i = 0; i < n; ++i) {
        if (!(m[i] > kSideThreshold)) continue;
        sum += p[i].g * 0.33333334f + p[i].r * 0.33333334f + p[i].b * 0.33333334f;
        ++count;
    }
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

FaceMask createEyesSharpenMask(const FaceList& faces, _Size<int> size) {
    auto mask = zeroMask(size);
    for (const FaceRecord& face : faces) {
        std::array<Polygon, 2> eyes = face.eyes();
        for (Polygon& eye : eyes) {
            // Lids and corners share no index, so each group is scaled about its own mean from
            // points the other call has not moved.
            scaleSelectedPoints(eye, {1, 2, 4, 5}, 2.3f, 3.0f);
            scaleSelectedPoints(eye, {0, 3}, 2.0f, 2.0f);
        }
        // A face 410 pixels wide gives 16.4, cut to 16; one 20 pixels wide gives 0, raised to 1.
        int radius = static_cast<int>(kSharpenEdgeFraction * static_cast<float>(face.faceRect.width));
        if (radius < 2) radius = 1;
        drawSoftPolygons(mask, PolygonPair(eyes), radius);
    }
    return mask;
}

void scaleSelectedPoints(Polygon& polygon, const std::vector<int>& indices, float fx, float fy) {
    std::vector<int> chosen;
    for (int index : indices)
        if (index >= 0 && static_cast<std::size_t>(index) < polygon.size()) chosen.push_back(index);
    Polygon points;
    for (int index : chosen) points.push_back(polygon[static_cast<std::size_t>(index)]);
    scalePolygon(points, fx, fy);
    // points[k] belongs to chosen[k], so the scaling must keep the number and order of the points.
    for (std::size_t k = 0; k < chosen.size(); ++k) polygon[static_cast<std::size_t>(chosen[k])] = points[k];
}

}  // namespace vusk
