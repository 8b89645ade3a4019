/*
 * Applies the tone steps of the raw development to float RGB pixels in place: exposure,
 * highlights, shadows, contrast and tone curves. The guided steps share one path: a lightness
 * plane is taken from the pixels, smoothed into a second scratch plane and used to look up a gain,
 * so the gain follows regions while each pixel keeps its own detail. setLuminance turns a new luma
 * into a pixel by scaling its distance from gray. The two applyHighlightRecovery overloads leave
 * the image in a changed domain between first and last step, so a pair must be run to its end with
 * the same amount and level.
 */
#include "filters/DevelopToneBase.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "color/ColorConversions.h"
#include "core/MemoryManager.h"
#include "filters/GuidedFilter.h"
#include "filters/ToneHelpers.h"

namespace vusk {

namespace {

// Added to both lumas before they are divided, so a black pixel still gives a finite ratio; black
// to black gives 1.
constexpr float kLumaEpsilon = 1.5259022e-05f;  // 1/65535

}  // namespace

PixelRGB<float> setLuminance(const PixelRGB<float>& in, float targetLuma) {
    const float Y = developLuma(in);
    const float dr = in.r - Y, dg = in.g - Y, db = in.b - Y;
    const float T = targetLuma;

    // s is the ratio of target to present luma with both capped at 1, that is (T + e) / (Y + e).
    // The constants in the last two cases are 1 + e, and 1 / (1 + e) with e / (1 + e), worked out
    // beforehand.
    float s;
    if (Y > 1.0f && T > 1.0f)
        s = 1.0f;
    else if (Y < 1.0f && T < 1.0f)
        s = (clampUnit(T) + kLumaEpsilon) / (clampUnit(Y) + kLumaEpsilon);
    else if (T > Y)
        s = 1.0000153f / (clampUnit(Y) + kLumaEpsilon);
    else
        s = clampUnit(T) * 0.99998474f + 1.5258789e-05f;

    const float chroma = 0.9f * s * std::sqrt(dr * dr + dg * dg + db * db);
    const float c = clampUnit(chroma);
    // When darkening, s is below 1 and the min picks s itself. When brightening, c pulls the
    // factor back toward 1: Y = 0.25 and T = 0.5 give s near 2, differences of length 0.2 give c =
    // 0.36, and f is 1.64.
    const float f = std::min(s + (1.0f - s) * c, s);
    // The luma weights add up to 1, so the weighted sum of dr, dg and db is 0 and the result has
    // luma T whatever f is.
    return {T + f * dr, T + f * dg, T + f * db};
}

float contrastSCurve(float x, float k) {
    // The part of x outside 0..1 is set aside in e and added back at the end: x = 1.2 gives e =
    // 0.2 and y = 1, and returns 1.2.
    float e;
    if (x > 1.0f)
        e = x - 1.0f;
    else
        e = std::min(x, 0.0f);
    if (std::isnan(x)) e = 0.0f;
    const float y = x - e;
    // k = 1 gives p = 2 and k = -1 gives p = 0.5, so x = 0.25 goes to 0.125 or to about 0.354. The
    // upper half is the lower one turned about (0.5, 0.5), where both meet for any p.
    const float p = k > 0.0f ? std::fabs(k) + 1.0f : 1.0f / (std::fabs(k) + 1.0f);
    if (y >= 0.5f) return e - 0.5f * std::pow(2.0f - 2.0f * y, p) + 1.0f;
    return 0.5f * std::pow(2.0f * y, p) + e;
}

namespace {

constexpr float kRadiusPerWidth = 0.0224609375f;  // 23/1024

// In pixels, not rounded: an image 1024 wide gives 23 at radiusScale 1. Growing with the width, it
// covers the same share of the picture at any size.
float guidedRadius(int width, float radiusScale) { return static_cast<float>(width) * kRadiusPerWidth * radiusScale; }

// Two scratch planes of the pool, handed back on every path.
class ScratchPlanes {
public:
    explicit ScratchPlanes(std::size_t n)
        : a_(reinterpret_cast<float*>(MemoryManager::instance()->allocate(n * sizeof(float)))) {
        // The destructor does not run for an object whose constructor throws, so the first plane
        // has to be released here.
        try {
            b_ = reinterpret_cast<float*>(MemoryManager::instance()->allocate(n * sizeof(float)));
        } catch (...) {
            MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(a_));
            throw;
        }
    }
    ~ScratchPlanes() {
        MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(a_));
        MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(b_));
    }
    // A copy would hand the same two planes back twice.
    ScratchPlanes(const ScratchPlanes&) = delete;
    ScratchPlanes& operator=(const ScratchPlanes&) = delete;
    float* a() const { return a_; }
    float* b() const { return b_; }

private:
    float* a_ = nullptr;
    float* b_ = nullptr;
};

// Indices run concurrently in no fixed order, so f may write only what belongs to its own index.
// The call returns when all are done, which lets the next step read the whole plane.
template <typename F>
void forEachIndex(std::size_t n, F&& f) {
    tbb::parallel_for(std::size_t(0), n, f);
}

inline float atLeastZero(float v) { return v > 0.0f ? v : 0.0f; }  // undefined as 0

inline void raiseToZero(PixelRGB<float>& p) {
    p.r = atLeastZero(p.r);
    p.g = atLeastZero(p.g);
    p.b = atLeastZero(p.b);
}

// The exponent goes to 0 as x nears 1, so the gain meets 1 without a jump. With k = 0.325, x =
// 0.25 gives 0.25^-0.244, about 1.40; a negative k gives gains below 1. The first test is negated
// so that NaN also takes the black value.
float shadowGain(float x, float k) {
    if (!(x >= kSmallestNormalFloat)) return 50.0f;
    if (x >= 1.0f) return 1.0f;
    return std::pow(x, (x - 1.0f) * k);
}

// This curve and the two below are built on the first call, which may come from inside a parallel
// loop; the language lets one thread build a local static while the others wait.
const grfx::curve_t& squareRootCurve() {
    static const grfx::curve_t curve([](float x) { return std::sqrt(x); });
    return curve;
}
const grfx::curve_t& compressCurve() {
    static const grfx::curve_t curve([](float x) { return brightnessCurve(x, 0.9f); });
    return curve;
}
const grfx::curve_t& expandCurve() {
    static const grfx::curve_t curve([](float x) { return brightnessCurve(x, -0.9f); });
    return curve;
}

void mapChannels(PixelRGB<float>& p, const grfx::curve_t& c) {
    p.r = c.lookup(p.r);
    p.g = c.lookup(p.g);
    p.b = c.lookup(p.b);
}

void scale(PixelRGB<float>& p, float s) {
    p.r *= s;
    p.g *= s;
    p.b *= s;
}

std::size_t pixelCountOf(const _ImageData<PixelRGB<float>>& image) { return static_cast<std::size_t>(image.area()); }

}  // namespace

// The two contrast curves depend on nothing but their sign and are only
// read: every tone base shares one pair, each made by the first run that
// reads it.
const grfx::curve_ext_t& DevelopToneBase::contrastCurve(bool up) {
    if (up) {
        static const grfx::curve_ext_t upCurve([](float x) { return contrastSCurve(x, 1.0f); });
        return upCurve;
    }
    static const grfx::curve_ext_t downCurve([](float x) { return contrastSCurve(x, -1.0f); });
    return downCurve;
}

DevelopToneBase::DevelopToneBase()
    : colorLut(std::make_shared<DevelopLut>()), toneLut(std::make_shared<DevelopLut>()) {}

float DevelopToneBase::maxLevel(const float* pixelData, std::size_t pixelCount) {
    // pixelCount counts pixels, so the scan covers three floats for each. The comparison below
    // also yields 1 when m is NaN.
    const float m = parallelMinMax(pixelData, pixelCount * 3).second;
    return m > 1.0f ? m : 1.0f;
}

void DevelopToneBase::applyHighlights(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float topLevel,
                                      float radiusScale, bool preserveColor) const {
    const float a = settings.highlights;
    // a == a fails only for NaN, which is treated like 0.
    if (a == 0.0f || !(a == a)) return;
    const auto curve = makeHighlightsCurve(a);
    applyHighlightCurveGuided(image->data(), image->width(), image->height(), radiusScale, topLevel, preserveColor,
                              curve);
}

void DevelopToneBase::applyShadows(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float radiusScale) const {
    const float a = settings.shadows;
    if (a == 0.0f || !(a == a)) return;
    // Halved here and multiplied by 0.65 in the callee, the slider ends up as k = 0.325 a, the
    // same factor as in makeShadowsCurve.
    applyShadowCurveGuided(image->data(), image->width(), image->height(), a * 0.5f, radiusScale);
}

void DevelopToneBase::recoverOverRange(PixelRGB<float>* pixels, std::size_t count) const {
    const float a = settings.contrast;
    if (a == 0.0f || std::isnan(a)) return;
    const grfx::curve_t& curve = contrastCurve(a >= 0.0f);
    const float w = std::fabs(a);
    // The target is t + excess, and w moves c that share of the way. With w = 0.5, c = 1.5 has the
    // target 1 + 0.5 and stays, c = 3 has the target 2 and becomes 2.5, and c = -0.2 has the
    // target 0 and becomes -0.1.
    const auto blend = [&](float c) {
        const float excess = std::clamp(c - 1.0f, 0.0f, 1.0f);
        const float base = std::clamp(c, 0.0f, 1.0f);
        const float t = curve.lookup(base);
        return (t + excess - c) * w + c;
    };
    for (std::size_t i = 0; i < count; ++i) {
        PixelRGB<float>& p = pixels[i];
        const float r = blend(p.r), g = blend(p.g), b = blend(p.b);
        p = {r, g, b};
    }
}

std::shared_ptr<grfx::curve_t> makeHighlightsCurve(float amount) {
    const float k = amount * -0.65f;
    return std::make_shared<grfx::curve_t>([k](float x) {
        // The gain is (1 - x)^(0.65 * amount * x): for amount 1, x = 0.5 gives about 0.80. The cap
        // keeps the base above 0, which with a negative amount would give an infinite gain.
        const float xc = x < 0.9999f ? x : 0.9999f;  // undefined as 0.9999 too
        return std::pow(1.0f - xc, -(xc * k));
    });
}

std::shared_ptr<grfx::curve_t> makeShadowsCurve(float amount) {
    const float k = 1.0f - (1.0f - amount * 0.325f);
    return std::make_shared<grfx::curve_t>([k](float x) { return shadowGain(x, k); });
}

void applyHighlightCurveGuided(PixelRGB<float>* pixels, int width, int height, float radiusScale, float level,
                               bool preserveColor, const std::shared_ptr<grfx::curve_t>& curve) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (n == 0) return;
    const float inv = 1.0f / level;
    ScratchPlanes planes(n);
    float* A = planes.a();
    float* B = planes.b();
    forEachIndex(n, [&](std::size_t i) {
        const PixelRGB<float>& p = pixels[i];
        // Midpoint of the largest and smallest channel, divided by level so that the curve is read
        // on the normalised scale.
        A[i] = (std::max({p.r, p.g, p.b}) + std::min({p.r, p.g, p.b})) * 0.5f * inv;
    });
    fastGuidedFilter(A, B, width, height, guidedRadius(width, radiusScale), 0.06f);
    const grfx::curve_t& c = *curve;
    forEachIndex(n, [&](std::size_t i) {
        const PixelRGB<float> v{pixels[i].r * inv, pixels[i].g * inv, pixels[i].b * inv};
        const float gain = c.lookup(B[i]);
        // The gain scales the distance to white, not the channel: 0.5 becomes 0.6 at gain 0.8 and
        // 0 at gain 2. Gains below 1 therefore brighten, and a channel at 1 stays there.
        PixelRGB<float> out{(v.r - 1.0f) * gain + 1.0f, (v.g - 1.0f) * gain + 1.0f, (v.b - 1.0f) * gain + 1.0f};
        // Here the curve result supplies only the luma; the chroma comes from the pixel before the
        // gain.
        if (preserveColor) out = setLuminance(v, developLuma(out));
        scale(out, level);
        // Gains above 1 can push dark channels below 0: 0.2 at gain 2 gives -0.6.
        raiseToZero(out);
        pixels[i] = out;
    });
}

namespace {

// Both luma steps: the smoothed luma B drives a gain curve applied through
// setLuminance wherever B lies above the threshold; channels end at least 0.
void applyGuidedLumaGain(PixelRGB<float>* pixels, int width, int height, float radiusScale, float sigma,
                         float threshold, const grfx::curve_t& curve) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (n == 0) return;
    ScratchPlanes planes(n);
    float* A = planes.a();
    float* B = planes.b();
    forEachIndex(n, [&](std::size_t i) { A[i] = atLeastZero(developLuma(pixels[i])); });
    fastGuidedFilter(A, B, width, height, guidedRadius(width, radiusScale), sigma);
    forEachIndex(n, [&](std::size_t i) {
        PixelRGB<float>& p = pixels[i];
        // The smoothed luma picks the gain, but the gain multiplies the pixel's own luma, so local
        // detail survives.
        if (B[i] > threshold) p = setLuminance(p, atLeastZero(developLuma(p)) * curve.lookup(B[i]));
        raiseToZero(p);
    });
}

}  // namespace

void applyLumaCurveGuided(PixelRGB<float>* pixels, int width, int height, float radiusScale, float amount,
                          const std::shared_ptr<grfx::curve_t>& curve) {
    // amount sets only the smoothing strength (0.5 gives 1.25 * 0.13 = 0.1625); the strength of
    // the gain lies entirely in curve.
    applyGuidedLumaGain(pixels, width, height, radiusScale, (std::fabs(amount) * 0.5f + 1.0f) * 0.13f, 1.5259022e-05f,
                        *curve);
}

void applyShadowCurveGuided(PixelRGB<float>* pixels, int width, int height, float amount, float radiusScale) {
    // Tested before the sizes are cast, since a negative one would become a huge std::size_t.
    if (width <= 0 || height <= 0) return;
    const float k = 1.0f - (1.0f - amount * 0.65f);
    const grfx::curve_t curve([k](float x) { return shadowGain(x, k); });
    applyGuidedLumaGain(pixels, width, height, radiusScale, (std::fabs(amount) * 2.5f + 1.0f) * 0.04f,
                        kSmallestNormalFloat, curve);
}

void applyHighlightRecovery(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float level, float radiusScale,
                            float amount, bool firstStep, bool lastStep, const std::shared_ptr<grfx::curve_t>& curve) {
    // Leaves the image unscaled on both calls. For other amounts the sign decides whether the
    // channels are also compressed, so a last call with another sign would not match the first.
    if (amount == 0.0f) return;
    const float inv = 1.0f / level;
    PixelRGB<float>* px = image->data();
    const std::size_t n = pixelCountOf(*image);
    if (firstStep) {
        forEachIndex(n, [&](std::size_t i) {
            scale(px[i], inv);
            if (amount < 0.0f) mapChannels(px[i], compressCurve());
        });
    }
    // The pixels are already divided by level, so the guided step gets 1. It runs on both calls,
    // whatever the flags.
    applyHighlightCurveGuided(px, image->width(), image->height(), radiusScale, 1.0f, true, curve);
    if (lastStep) {
        forEachIndex(n, [&](std::size_t i) {
            if (amount < 0.0f) mapChannels(px[i], expandCurve());
            scale(px[i], level);
        });
    }
}

void applyHighlightRecovery(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float radiusScale, float amount,
                            bool firstStep, bool lastStep, const std::shared_ptr<grfx::curve_t>& curve) {
    const float a = amount * 0.5f;
    if (a == 0.0f) return;
    PixelRGB<float>* px = image->data();
    const std::size_t n = pixelCountOf(*image);
    if (firstStep) forEachIndex(n, [&](std::size_t i) { mapChannels(px[i], squareRootCurve()); });
    applyLumaCurveGuided(px, image->width(), image->height(), radiusScale, a, curve);
    if (lastStep) {
        // The guided step leaves no channel below 0, so squaring cannot turn a negative value
        // positive.
        forEachIndex(n, [&](std::size_t i) {
            PixelRGB<float>& p = px[i];
            p = {p.r * p.r, p.g * p.g, p.b * p.b};
        });
    }
}

void applyCurveHuePreserving(float& r, float& g, float& b, const grfx::curve_ext_t& curve) {
    // The middle channel keeps its proportion between the mapped extremes.
    const auto between = [&](float hi, float lo, float mid, float& hiOut, float& loOut) {
        hiOut = curve.evaluate(hi);
        loOut = curve.evaluate(lo);
        // With hi, mid and lo at 0.8, 0.4 and 0.2 and mapped ends of 0.9 and 0.1, the middle
        // becomes 0.1 + 0.8 * 0.2 / 0.6, about 0.37.
        return loOut + (hiOut - loOut) * (mid - lo) / (hi - lo);
    };
    // Each branch that calls between has hi strictly above lo, so the division is never by 0; gray
    // pixels reach the one branch without a division.
    if (r >= g) {
        if (g > b) {  // r >= g > b
            float R, B;
            const float G = between(r, b, g, R, B);
            r = R, g = G, b = B;
        } else if (b > r) {  // b > r >= g
            float B, G;
            const float R = between(b, g, r, B, G);
            r = R, g = G, b = B;
        } else if (b > g) {  // r >= b > g
            float R, G;
            const float Bm = between(r, g, b, R, G);
            r = R, g = G, b = Bm;
        } else {  // r >= g == b (b not above g): b follows g
            r = curve.evaluate(r);
            g = curve.evaluate(g);
            b = g;
        }
    } else {
        if (r >= b) {  // g > r >= b
            float G, B;
            const float R = between(g, b, r, G, B);
            r = R, g = G, b = B;
        } else if (b > g) {  // b > g > r
            float B, R;
            const float G = between(b, r, g, B, R);
            r = R, g = G, b = B;
        } else {  // g >= b > r
            float G, R;
            const float Bm = between(g, r, b, G, R);
            r = R, g = G, b = Bm;
        }
    }
}

void applyDevelopCurves(PixelRGB<float>* pixels, std::size_t count,
                        const std::vector<std::shared_ptr<grfx::curve_ext_t>>& curves) {
    // at throws std::out_of_range when there are fewer than two curves, before any pixel has
    // changed.
    const grfx::curve_ext_t& first = *curves.at(0);
    const grfx::curve_ext_t& second = *curves.at(1);
    for (std::size_t i = 0; i < count; ++i) {
        PixelRGB<float>& p = pixels[i];
        // This also turns NaN into 0, so the comparisons that order the channels work on real
        // numbers.
        raiseToZero(p);
        applyCurveHuePreserving(p.r, p.g, p.b, first);
        p = {second.evaluate(p.r), second.evaluate(p.g), second.evaluate(p.b)};
    }
}

void applyDevelopExposure(const DevelopToneSettings& settings, PixelRGB<float>* pixels, std::size_t count) {
    // The two add up in stops: 1.5 and -0.5 double each channel, while opposite values cancel and
    // leave the pixels untouched.
    const float stops = settings.exposure + settings.exposureOffset;
    if (stops == 0.0f) return;
    const float gain = std::exp2(stops);
    for (std::size_t i = 0; i < count; ++i) scale(pixels[i], gain);
}

void applyCurvePerChannel(const grfx::curve_ext_t& curve, PixelRGB<float>* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        PixelRGB<float>& p = pixels[i];
        p = {curve.evaluate(p.r), curve.evaluate(p.g), curve.evaluate(p.b)};
    }
}

// colour is a copy, so raising its channels leaves the caller's value alone. The result is not
// clamped after the conversion back.
void transferChroma(PixelRGB<float>& pixel, PixelRGB<float> colour) {
    raiseToZero(pixel);
    raiseToZero(colour);
    float L, a, b, cl, ca, cb;
    tolvaRgbToLab(&L, &a, &b, pixel.r, pixel.g, pixel.b);
    tolvaRgbToLab(&cl, &ca, &cb, colour.r, colour.g, colour.b);
    labToTolvaRgb(&pixel.r, &pixel.g, &pixel.b, L, ca, cb);
}

}  // namespace vusk
