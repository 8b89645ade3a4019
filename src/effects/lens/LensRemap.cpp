/*
 * Turns one output row at a time into corrected pixels by following each sample position back into
 * the source. remapRow undoes the canvas transform, sends the point through mapPointChain, which
 * uses distortPoint for the lens part, samples the channels and writes colour and coverage. The
 * exported point functions run the same inlined code, so positions worked out outside the row loop
 * agree with those the loop samples. The settings record must be filled before the first row, the
 * transform through setTransform; the one thing rows write in common is allCovered.
 */
#include "effects/lens/LensRemap.h"

#include <cfloat>
#include <cmath>

#include "core/StopFlag.h"
#include "filters/PointSamplers.h"
#include "profiles/SimpleLensModel.h"

namespace vusk {

namespace {

// The curve read at t, the last segment continued beyond its end.
float radialCurveAt(const grfx::curve_t& curve, float t) {
    // Needs at least two samples. The index stops at n - 2: with 5 samples t = 3.6 mixes samples 3
    // and 4 as 0.4 and 0.6, and t = 5 gives 2 * sample 4 - sample 3. A negative t extends the
    // first segment the same way.
    const int n = static_cast<int>(curve.values.size());
    int i = 0;
    if (t > 0.0f) i = t > static_cast<float>(n - 2) ? n - 2 : static_cast<int>(t);
    const float phi = t - static_cast<float>(i);
    return (1.0f - phi) * curve.values[i] + phi * curve.values[i + 1];
}

float length(_Point<float> p) { return std::sqrt(p.x * p.x + p.y * p.y); }

// Takes (dx, dy, f) as a point in space, turns it by M and projects it back onto the plane at
// distance f. The identity matrix gives q back.
[[gnu::always_inline]] inline void applyPerspective(const Matrix3f& M, _Point<float>& q, _Point<float> c, float f) {
    const float dx = q.x - c.x, dy = q.y - c.y;
    const float den = (M[2][0] * dx + M[2][1] * dy) / f + M[2][2];
    q.x = (M[0][0] * dx + M[0][1] * dy + M[0][2] * f) / den + c.x;
    q.y = (M[1][0] * dx + M[1][1] * dy + M[1][2] * f) / den + c.y;
}

_Point<float> scaledAbout(_Point<float> c, _Point<float> p, float factor) {
    return {c.x + (p.x - c.x) * factor, c.y + (p.y - c.y) * factor};
}

}  // namespace

// Assigning transform directly would leave canvasToSource at its former value, and remapRow reads
// only the latter.
void LensRemapSettings::setTransform(const ImageTransformSettings& t) {
    transform = t;
    AffineTransform crop = t.crop.getAffineTransform();
    crop.invert();  // a singular map is applied unchanged, as the point mapping does
    if (t.transformKind == 1) {
        AffineTransform extra = t.affineTransform();
        extra.invert();
        crop.append(extra);
    }
    canvasToSource = crop;
}

void applyRadialCurveToPoint(float originX, float originY, _Point<float>& point, const grfx::curve_t& curve,
                             _Point<float> centre) {
    // The origin shifts point and centre alike, so only their difference counts.
    (void)originX;
    (void)originY;
    // Distances are measured in units of the centre's own length, the way to a corner. With centre
    // (300, 400) the unit is 500; a point at (600, 400) lies at 0.6 and, with 12 samples, reads
    // sample 6. A value of 5 there moves it 5 * 0.6 = 3 pixels outward.
    const float norm = length(centre);
    if (!(norm > 0.0f) || !isUsableRadialCurve(curve)) return;
    const _Point<float> u{(point.x - centre.x) / norm, (point.y - centre.y) / norm};
    const float v = radialCurveAt(curve, length(u) * static_cast<float>(curve.values.size() - 2));
    point.x += v * u.x;
    point.y += v * u.y;
}

namespace {

[[gnu::always_inline]] inline float curveGain(const grfx::curve_t& curve, float norm, _Point<float> point,
                                              _Point<float> centre) {
    // Neither norm nor curve is checked here: the callers do that, remapRow once per row. A sample
    // of 0.5 gives gain 2, and a sample of 0 gives 1 instead of a division by zero.
    const float r = length({point.x - centre.x, point.y - centre.y}) / norm;
    const float v = radialCurveAt(curve, r * static_cast<float>(curve.values.size() - 2));
    return v == 0.0f ? 1.0f : 1.0f / v;
}

}  // namespace

float radialCurveGain(float originX, float originY, _Point<float> point, const grfx::curve_t& curve,
                      _Point<float> centre) {
    (void)originX;
    (void)originY;
    const float norm = length(centre);
    if (!(norm > 0.0f) || !isUsableRadialCurve(curve)) return 1.0f;
    return curveGain(curve, norm, point, centre);
}

namespace {

[[gnu::always_inline]] inline bool distortPoint(float oX, float oY, _Point<float>& point,
                                                const LensCorrection* lensMapper,
                                                const LensCorrectionData::EmbeddedLensProfile* embeddedProfile,
                                                _Point<float> centre, float k, float autoK, float autoS, bool autoOn,
                                                float modelScale) {
    // At most one automatic correction applies: the embedded curve, else the lens mapper, else the
    // simple model if autoK is positive. The manual polynomial below then works on its result.
    if (autoOn) {
        if (embeddedProfile && isUsableRadialCurve(embeddedProfile->distortion)) {
            applyRadialCurveToPoint(oX, oY, point, embeddedProfile->distortion, centre);
        } else if (lensMapper) {
            // The profile's model works in the raw sensor frame.
            float x = point.x + oX, y = point.y + oY;
            lensMapper->mapPoint(x, y, modelScale);
            point = {x - oX, y - oY};
        } else if (autoK > 0.0f) {
            simpleLensModelPoint(static_cast<int>(2.0f * centre.x), static_cast<int>(2.0f * centre.y), autoK, autoS,
                                 point.x, point.y, &point.x, &point.y);
        }
    }
    // Each axis is divided by its own half size, so the borders lie at 1 and a corner has r2 = 2.
    // With k = 0.1 the middle of the right border moves to 1.1 half widths.
    const float nx = (point.x - centre.x) / centre.x, ny = (point.y - centre.y) / centre.y;
    // k = -0.2 puts the limit at 1.67: corners are refused, the middles of the borders are not.
    const float r2 = nx * nx + ny * ny;
    // Beyond this radius a negative coefficient folds the image back on itself.
    if (k < 0.0f && r2 > (-1.0f / 3.0f) / k) return false;
    point.x = (nx * k * r2 + nx + 1.0f) * centre.x;
    point.y = (ny * k * r2 + ny + 1.0f) * centre.y;
    return true;
}

[[gnu::always_inline]] inline void mapPointChain(const LensRemapSettings& s, _Point<float> q, _Point<float>& red,
                                                 _Point<float>& green, _Point<float>& blue) {
    q.x += s.offX * s.W;
    q.y += s.offY * s.H;
    q.x = s.c.x + s.sFit * s.fx * (q.x - s.c.x);
    q.y = s.c.y + s.sFit * s.fy * (q.y - s.c.y);
    // A zero angle leaves the point where it is: its projection is skipped.
    if (s.tiltV) applyPerspective(s.Rx, q, s.c, s.f);
    if (s.tiltH) applyPerspective(s.Ry, q, s.c, s.f);
    if (s.rotated) applyPerspective(s.Rz, q, s.c, s.f);
    // The return value is not used: a point refused by the polynomial goes on with what the
    // automatic step made of it.
    distortPoint(s.o.x, s.o.y, q, s.lensMapper, s.embeddedProfile, s.c, s.k, s.autoK, s.autoS, s.autoOn, s.sFit);
    red = green = blue = q;
    if (!s.caOn && !s.caAmounts) return;
    // caModel may be set only together with lensMapper. The mapper takes raw sensor coordinates,
    // hence o is added before and removed after. Without caModel red and blue are scaled about the
    // centre and green stays.
    if (s.caModel) {
        red = {red.x + s.o.x, red.y + s.o.y};
        green = {green.x + s.o.x, green.y + s.o.y};
        blue = {blue.x + s.o.x, blue.y + s.o.y};
        s.lensMapper->mapChannelPoint(red.x, red.y, 0);
        s.lensMapper->mapChannelPoint(green.x, green.y, 1);
        s.lensMapper->mapChannelPoint(blue.x, blue.y, 2);
        red = {red.x - s.o.x, red.y - s.o.y};
        green = {green.x - s.o.x, green.y - s.o.y};
        blue = {blue.x - s.o.x, blue.y - s.o.y};
    } else {
        red = scaledAbout(s.c, red, s.fR);
        blue = scaledAbout(s.c, blue, s.fB);
    }
    red = scaledAbout(s.c, red, s.kR);
    blue = scaledAbout(s.c, blue, s.kB);
}

}  // namespace

bool applyLensDistortion(float oX, float oY, _Point<float>& point, const LensCorrection* lensMapper,
                         const LensCorrectionData::EmbeddedLensProfile* embeddedProfile, _Point<float> centre, float k,
                         float autoK, float autoS, bool autoOn, float modelScale) {
    return distortPoint(oX, oY, point, lensMapper, embeddedProfile, centre, k, autoK, autoS, autoOn, modelScale);
}

// Expects a point already taken through canvasToSource; unlike remapRow it does not apply that
// map.
void mapOutputPoint(const LensRemapSettings& s, _Point<float> q, _Point<float>& red, _Point<float>& green,
                    _Point<float>& blue) {
    mapPointChain(s, q, red, green, blue);
}

// Tries about 2000 scales and compares squared distances; on a tie the smaller scale stays. With k
// = 0.1 and no automatic correction the middle of a side border gives about 0.922, since 0.922 *
// (1 + 0.1 * 0.85) is 1. The result does not depend on s.sFit.
double findFitScale(const LensRemapSettings& s, _Point<float> P) {
    double best = DBL_MAX;
    double result = 1.0;
    for (float t = 0.0f; t < 2.0f; t += 0.001f) {
        _Point<float> v = scaledAbout(s.c, P, t);
        double e = DBL_MAX;
        if (distortPoint(s.o.x, s.o.y, v, s.lensMapper, s.embeddedProfile, s.c, s.k, s.autoK, s.autoS, s.autoOn,
                         1.0f)) {
            const float dx = v.x - P.x, dy = v.y - P.y;
            e = dx * dx + dy * dy;
        }
        if (e < best) {
            best = e;
            result = t;
        }
    }
    return result;
}

void remapRow(const LensRemapSettings& s, int y) {
    // sampleOffsets must not be empty, as the means divide by its size.
    const float invN = 1.0f / static_cast<float>(s.sampleOffsets.size());
    // The vignetting curve of the row, chosen once; null for the profile's mapper.
    const grfx::curve_t* vignette = nullptr;
    if (s.embeddedProfile && isUsableRadialCurve(s.embeddedProfile->vignetting))
        vignette = &s.embeddedProfile->vignetting;
    else if (!s.vignetteMapper && s.vignetteCurve && isUsableRadialCurve(*s.vignetteCurve))
        vignette = s.vignetteCurve;
    const float norm = length(s.c);
    const bool curveUsable = vignette && norm > 0.0f;
    const std::int64_t rowStart = static_cast<std::int64_t>(y) * s.w;
    for (int x = 0; x < s.w; ++x) {
        if (isStopRequested(s.stopFlag)) return;
        float r = 0.0f, g = 0.0f, b = 0.0f, weight = 0.0f;
        _Point<float> red, green, blue;
        for (const _Point<float>& offset : s.sampleOffsets) {
            // With a region 100 wide starting at 50 and 200 output pixels, x = 10 and offset 0.5
            // land at 50 + 10.5 * 100 / 200 = 55.25.
            const _Point<float> p{
                s.region.x + (static_cast<float>(x) + offset.x) * s.region.width / static_cast<float>(s.w),
                s.region.y + (static_cast<float>(y) + offset.y) * s.region.height / static_cast<float>(s.h)};
            const AffineTransform& t = s.canvasToSource;  // applied inline: this runs per pixel
            mapPointChain(s, {t.a * p.x + t.b * p.y + t.tx, t.c * p.x + t.d * p.y + t.ty}, red, green, blue);
            const float rx = red.x * s.bx, ry = red.y * s.by;
            const float gx = green.x * s.bx, gy = green.y * s.by;
            const float bxp = blue.x * s.bx, byp = blue.y * s.by;
            if (!s.caOn && !s.caAmounts) {
                // One position for all three channels: one sample serves them.
                float wg;
                const auto v = sampleBilinearWeighted(s.pixels, s.pixelsWidth, s.pixelsHeight, gx, gy, wg);
                r += v.r;
                g += v.g;
                b += v.b;
                weight += wg;
            } else if (s.onlyAberration) {
                // Here the weight counts 1 whatever the position, so no fill is mixed in and the
                // mask stays full.
                r += sampleBilinear(s.pixels, s.pixelsWidth, s.pixelsHeight, rx, ry).r;
                g += sampleBilinear(s.pixels, s.pixelsWidth, s.pixelsHeight, gx, gy).g;
                b += sampleBilinear(s.pixels, s.pixelsWidth, s.pixelsHeight, bxp, byp).b;
                weight += 1.0f;
            } else {
                float wr, wg, wb;
                r += sampleBilinearWeighted(s.pixels, s.pixelsWidth, s.pixelsHeight, rx, ry, wr).r;
                g += sampleBilinearWeighted(s.pixels, s.pixelsWidth, s.pixelsHeight, gx, gy, wg).g;
                b += sampleBilinearWeighted(s.pixels, s.pixelsWidth, s.pixelsHeight, bxp, byp, wb).b;
                weight += std::max(wr, std::max(wg, wb));
            }
        }
        const float coverage = weight * invN;
        const PixelRGB<float> mean{r * invN, g * invN, b * invN};
        // Fully covered pixels take the samples exactly, without a blend's rounding.
        const PixelRGB<float> colour = coverage == 1.0f ? mean
                                                        : PixelRGB<float>{s.fill.r + (mean.r - s.fill.r) * coverage,
                                                                          s.fill.g + (mean.g - s.fill.g) * coverage,
                                                                          s.fill.b + (mean.b - s.fill.b) * coverage};
        s.mask[rowStart + x] = coverage;
        // Only false is stored here, so the order between rows does not matter. Partly covered
        // pixels leave the flag set.
        if (!(coverage > 0.0f)) s.allCovered.store(false, std::memory_order_relaxed);

        float gain = 1.0f;
        if (curveUsable)
            gain = curveGain(*vignette, norm, green, s.c);
        else if (s.vignetteMapper && !vignette)
            gain = s.vignetteMapper->vignettingGain(green.x + s.o.x, green.y + s.o.y);
        // The amount scales the distance from 1: gain 2 with amount 0.5 gives 1.5.
        gain = (gain - 1.0f) * s.vignetteAmount + 1.0f;
        s.output[rowStart + x] = {colour.r * gain, colour.g * gain, colour.b * gain};
    }
}

}  // namespace vusk
