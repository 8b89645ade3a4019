/*
 * Sharpens the luma of the eyes through a soft mask. sharpenEyes builds the mask for all faces and
 * hands over to sharpenWithEdgeMap, which makes the edge map, blurs the picture into the
 * destination and then replaces that blur pixel by pixel with the result. The destination is thus
 * also the blur buffer, and the steps before the loop cannot be reordered freely. Nothing is kept
 * between calls.
 */
#include "effects/face/EyeSharpening.h"

#include <algorithm>
#include <cmath>

#include "color/Curve.h"
#include "color/FilterHelpers.h"
#include "color/SCurve.h"
#include "core/MemoryManager.h"
#include "effects/face/DarkCircles.h"
#include "effects/face/RetouchBlend.h"
#include "filters/EdgeMask.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Widths up to this many pixels blur with the radius as given.
constexpr int kReferenceWidth = 1024;
// The curve is linear above this knee.
constexpr float kDehaloKnee = 0.85f;
// 1 / 0.35: masking 0.35 weighs the change by the shaped edge strength alone.
constexpr float kMaskingWeight = 2.857143f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Hands a pool block back however the loop below ends.
struct PoolPlane {
    // The pool counts in bytes, hence the factor. Copying is deleted because two holders would
    // free the same block.
    explicit PoolPlane(std::uint64_t floats) : block(MemoryManager::instance()->allocate(floats * sizeof(float))) {}
    ~PoolPlane() { MemoryManager::instance()->free(block); }
    PoolPlane(const PoolPlane&) = delete;
    PoolPlane& operator=(const PoolPlane&) = delete;
    float* data() { return reinterpret_cast<float*>(block); }
    unsigned char* block;
};

}  // namespace

float dehaloCurve(float x, float d) {
    // The damping grows with the size of the difference: for d = 0.5, x = 0.05 gives a = 0.4 and y
    // = 0.03, and from |x| = 0.125 on y is 0.
    const float a = std::clamp(std::fabs(16.0f * x) * d, 0.0f, 1.0f);
    const float y = x * (1.0f - a);
    // Negative differences end here with the first damping only, and the logarithm below never
    // sees 0 or less.
    if (y <= 0.0f) return y;
    const float l = std::clamp(0.1f * std::log(y), 0.0f, 1.0f);
    // For y up to 1 the logarithm is clamped to 0, which leaves y * (1 - d): 0.03 becomes 0.015 at
    // d = 0.5.
    return y + (l - y) * d;
}

float sharpenEdgeWeight(float edge, float masking) {
    const float e = applySCurveGain(edge, 2.0f - 0.6f * masking, 0.9f, 0.5f);
    // At masking 0.175 the factor is 0.5, so a shaped edge of 0.2 weighs 1 - 0.8 * 0.5 = 0.6.
    return 1.0f + (e - 1.0f) * masking * kMaskingWeight;
}

std::shared_ptr<_ImageData<float>> computeEdgeMap(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    if (!image) return {};
    const int w = image->width(), h = image->height();
    auto edges = std::make_shared<_ImageData<float>>(image->size(), MASK_DATA);
    // An empty image returns its empty map before any pool memory is taken.
    if (w <= 0 || h <= 0) return edges;
    PoolPlane plane(image->area());
    float* lumaPlane = plane.data();
    const PixelRGB<float>* src = image->data();
    forEachPixelIndex(w, h, [&](std::int64_t i) { lumaPlane[i] = luma(src[i]); });
    buildEdgeMask(lumaPlane, edges->data(), static_cast<std::size_t>(w), static_cast<std::size_t>(h), 0.0f);
    return edges;
}

float sharpenBlurRadius(int width, float radius) {
    if (width <= 0) return radius;
    // Radius 1 stays 1 at a width of 800 and becomes 4 at 4096.
    return static_cast<float>(width) * radius / static_cast<float>(std::min(width, kReferenceWidth));
}

void sharpenWithEdgeMap(FaceSource source, FaceImage destination, float amount, float radius, float masking,
                        float dehalo, MaskSource mask) {
    if (!sameSize(source, destination, mask) || source->area() == 0) return;
    const int w = source->width(), h = source->height();
    // In place the blur overwrites the pixels the loop reads: read a copy.
    std::shared_ptr<const _ImageData<PixelRGB<float>>> pixels = source;
    if (source.get() == destination.get()) pixels = source->copy({});
    // The edge map has to come before the blur, which in place overwrites the source it is made
    // from.
    const std::shared_ptr<_ImageData<float>> edges = computeEdgeMap(source);

    gaussianBlurRgbIpp(destination->data(), pixels->data(), w, h, sharpenBlurRadius(w, radius));
    grfx::curve_ext_t curve([dehalo](float x) { return dehaloCurve(x, dehalo); });
    curve.knee = kDehaloKnee;
    curve.updateExtension();

    const PixelRGB<float>* s = pixels->data();
    PixelRGB<float>* dst = destination->data();
    const float* e = edges->data();
    const float* m = mask->data();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        // The destination still holds the blur here; both values are read before the pixel is
        // written at the end of the loop body.
        const PixelRGB<float> p = s[i], blurred = dst[i];
        // The part above 1, itself limited to 1, is set aside and added back at the end: 1.3 is
        // sharpened as 1 and regains 0.3.
        const PixelRGB<float> excess{clamp01(p.r - 1.0f), clamp01(p.g - 1.0f), clamp01(p.b - 1.0f)};
        const float sr = clamp01(p.r), sg = clamp01(p.g), sb = clamp01(p.b);
        const float weight = sharpenEdgeWeight(e[i], masking);
        const float ys = clamp01(luma(sr, sg, sb));
        const float yb = clamp01(luma(clamp01(blurred.r), clamp01(blurred.g), clamp01(blurred.b)));
        const float q = curve.evaluate(ys - yb);
        // The difference acts as a relative gain on the luma: q = 0.015 with amount 10 turns 0.5
        // into 0.575.
        const float yn = clamp01((q * amount + 1.0f) * ys);
        // Both chroma values come from the unsharpened pixel, so recombining them with the new
        // luma changes brightness and keeps the colour difference.
        const float cb = 0.5f * sb - (0.1687f * sr + 0.3313f * sg);
        const float cr = 0.5f * sr - 0.4187f * sg - 0.0813f * sb;
        const PixelRGB<float> sharpened{clamp01((yn + 1.402f * cr - sr) * weight + sr) + excess.r,
                                        clamp01((yn - 0.34414f * cb - 0.71414f * cr - sg) * weight + sg) + excess.g,
                                        clamp01((yn + 1.772f * cb - sb) * weight + sb) + excess.b};
        dst[i] = blendToward(p, sharpened, m[i]);
    });
}

void sharpenEyes(FaceSource source, FaceImage destination, const FaceList& faces, float amount, float radius,
                 float masking, float dehalo) {
    // The size is read for the mask before sharpenWithEdgeMap can check its arguments.
    if (!source) return;
    sharpenWithEdgeMap(source, std::move(destination), amount, radius, masking, dehalo,
                       createEyesSharpenMask(faces, source->size()));
}

}  // namespace vusk
