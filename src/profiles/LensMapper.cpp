/*
 * Turns the calibration frames of a lens profile into correction models fitted to one image, then
 * moves points and answers vignetting gains with them. The constructor has interpolateLensModel
 * choose and blend two frames around the shooting values, and fitToImage put the blend on the
 * image's pixel scale. A mapper built for vignetting keeps that model in the same member that
 * otherwise holds the distortion model, so vignettingGain fits the first kind and mapPoint the
 * second. The mapping methods are const and use what the constructor prepared.
 */
#include "profiles/LensMapper.h"

#include <algorithm>
#include <cmath>

namespace vusk {

namespace {

const LensModelParams& modelOf(const LensPersModel& frame, LensModelKind kind) {
    switch (kind) {
        case LensModelKind::Vignette: return frame.vignette;
        case LensModelKind::Distortion: return frame.distortion;
        case LensModelKind::ChromaticAberration: break;
    }
    return frame.chromaticAberration[1];  // green decides between aberration frames
}

// Blends the stored numbers of two models; the output keeps its own flag and
// gets the series of the reciprocal of its blended radial polynomial.
void blendModels(const LensModelParams& lower, const LensModelParams& upper, float w, LensModelParams& out) {
    // w is the share of the lower model: 1 gives the lower one, 0 the upper one.
    const auto mix = [w](float a, float b) { return w * a + (1.0f - w) * b; };
    out.fx = mix(lower.fx, upper.fx);
    out.fy = mix(lower.fy, upper.fy);
    out.cx = mix(lower.cx, upper.cx);
    out.cy = mix(lower.cy, upper.cy);
    out.k1 = mix(lower.k1, upper.k1);
    out.k2 = mix(lower.k2, upper.k2);
    out.k3 = mix(lower.k3, upper.k3);
    out.p1 = mix(lower.p1, upper.p1);
    out.p2 = mix(lower.p2, upper.p2);
    out.magnification = mix(lower.magnification, upper.magnification);
    out.fitError = mix(lower.fitError, upper.fitError);
    // 1 / (1 + k1 t + k2 t^2 + k3 t^3) up to t^4, so the gain needs no division.
    const float k1 = out.k1, k2 = out.k2, k3 = out.k3;
    // The constant term 1 is not stored; vignettingGain adds it. With k1 = 0.1 and the others 0
    // the terms are -0.1, 0.01, -0.001 and 0.0001.
    out.inverse = {-k1, k1 * k1 - k2, -(k1 * k1 * k1 - 2.0f * k1 * k2 + k3),
                   k2 * k2 + k1 * k1 * k1 * k1 + 2.0f * k1 * k3 - 3.0f * k1 * k1 * k2};
}

// Where a frame's matched value lies against the target, for the choice
// among frames of one focal length.
struct Target {
    // While inactive, the frames of one focal length are told apart by fit error alone.
    bool active = false;
    bool logScale = false;  // focus distances compare by ratio
    float value = 0.0f;
    float (*of)(const LensPersModel&) = nullptr;

    // On the logarithmic scale 1 and 4 lie equally far from 2.
    float distance(float v) const { return logScale ? std::fabs(std::log(value) - std::log(v)) : std::fabs(value - v); }
};

// Prefers the value nearest to the target from below or at it; one above stands in only until a
// lower one turns up. For a target of 5.6, the values 8, 4, 5 in that order replace each other,
// and a following 11 is ignored.
void refineLower(const LensPersModel*& lower, const LensPersModel& fr, const Target& t, LensModelKind kind) {
    const float frError = modelOf(fr, kind).fitError;
    if (!t.active) {
        if (modelOf(*lower, kind).fitError > frError) lower = &fr;
        return;
    }
    const float v = t.of(fr), T = t.value, vl = t.of(*lower);
    // Among frames exactly on the target the smaller fit error wins.
    if (v == T && modelOf(*lower, kind).fitError > frError) {
        lower = &fr;
        return;
    }
    if (v >= T) {
        if (v < vl && vl > T) {
            lower = &fr;
            return;
        }
        if (v > T) return;
    }
    if (vl > T || t.distance(v) < t.distance(vl)) lower = &fr;
}

void refineUpper(const LensPersModel*& upper, const LensPersModel& fr, const Target& t, LensModelKind kind) {
    const float frError = modelOf(fr, kind).fitError;
    if (!t.active) {
        if (modelOf(*upper, kind).fitError > frError) upper = &fr;
        return;
    }
    const float v = t.of(fr), T = t.value, vu = t.of(*upper);
    if (v == T && modelOf(*upper, kind).fitError > frError) {
        upper = &fr;
        return;
    }
    if (v <= T) {
        if (v > vu && vu < T) {
            upper = &fr;
            return;
        }
        if (v < T) return;
    }
    if (vu < T || t.distance(v) < t.distance(vu)) upper = &fr;
}

// ln(hi / x) / ln(hi / lo): the share of the lower value at x, in single precision.
float logWeight(float lo, float hi, float x) { return (std::log(hi) - std::log(x)) / (std::log(hi) - std::log(lo)); }

}  // namespace

// Answers false and leaves the outputs alone when no frame has a usable model of the kind. out0
// must be set for vignetting and distortion; for aberration a null output is skipped.
bool interpolateLensModel(const LensProfile& profile, LensModelKind kind, float focalLen, float focusDist,
                          float aperture, LensModelParams* out0, LensModelParams* out1, LensModelParams* out2) {
    const float F = focalLen, D = focusDist, A = aperture;
    const LensPersModel* lower = nullptr;
    const LensPersModel* upper = nullptr;
    for (const auto& frame : profile.frames) {
        const LensPersModel& fr = *frame;
        if (!fr.hasModel(kind)) continue;
        // Both tests include equality, so a frame exactly at F can become lower and upper at once.
        // Without a focus distance, ties take the nearest focus for lower and the farthest for
        // upper.
        if (fr.focLen <= F && (!lower || fr.focLen > lower->focLen ||
                               (D == 0.0f && fr.focLen == lower->focLen && fr.focDist < lower->focDist)))
            lower = &fr;
        if (fr.focLen >= F && (!upper || fr.focLen < upper->focLen ||
                               (D == 0.0f && fr.focLen == upper->focLen && fr.focDist > upper->focDist)))
            upper = &fr;
    }
    if (!lower && !upper) return false;

    if (!lower || !upper) {
        // Outside the calibrated focal lengths the closest one is used for both ends, so nothing
        // is extrapolated.
        lower = upper = lower ? lower : upper;
    } else {
        Target target;
        // Vignetting is matched by aperture, the other kinds by focus distance; a value of 0
        // leaves the target inactive.
        if (kind == LensModelKind::Vignette && A > 0.0f) {
            target = {true, false, A, [](const LensPersModel& f) { return f.aperture; }};
        } else if (kind != LensModelKind::Vignette && D > 0.0f) {
            target = {true, true, D, [](const LensPersModel& f) { return f.focDist; }};
        }
        for (const auto& frame : profile.frames) {
            const LensPersModel& fr = *frame;
            if (!fr.hasModel(kind)) continue;
            // Replacements share the focal length already chosen, so this pass cannot move the
            // bracket around F.
            if (fr.focLen == lower->focLen) refineLower(lower, fr, target, kind);
            if (fr.focLen == upper->focLen) refineUpper(upper, fr, target, kind);
        }
    }

    float w = 0.5f;
    // Between 24 and 70, a focal length of 35 gives the lower frame a share of about 0.65. The
    // positive checks keep the logarithms finite.
    if (lower->focLen < upper->focLen && lower->focLen > 0.0f && F > 0.0f)
        w = logWeight(lower->focLen, upper->focLen, F);
    const bool sameFocalLength = lower->focLen == upper->focLen && lower->focLen == F;
    if (kind == LensModelKind::Vignette) {
        // The strict comparisons also keep the divisor above zero. Apertures 4 and 8 around 5.6
        // give a lower share of 0.6, averaged with the focal-length share unless both frames sit
        // exactly at F.
        if (lower->aperture < A && upper->aperture > A) {
            const float wa = (upper->aperture - A) / (upper->aperture - lower->aperture);
            w = sameFocalLength ? wa : static_cast<float>((static_cast<double>(wa) + w) / 2.0);
        }
    } else if (D > 0.0f && lower->focDist > 0.0f && lower->focDist < D && upper->focDist > D) {
        const float wd = logWeight(lower->focDist, upper->focDist, D);
        // Focus distance counts for a fifth when focal lengths differ: shares of 0.5 by focus and
        // 0.65 by focal length give 0.62.
        w = sameFocalLength ? wd : static_cast<float>(0.2 * wd + 0.8 * w);
    }

    switch (kind) {
        case LensModelKind::Vignette: blendModels(lower->vignette, upper->vignette, w, *out0); break;
        case LensModelKind::Distortion: blendModels(lower->distortion, upper->distortion, w, *out0); break;
        case LensModelKind::ChromaticAberration: {
            LensModelParams* outs[3] = {out0, out1, out2};
            for (int c = 0; c < 3; ++c)
                if (outs[c]) blendModels(lower->chromaticAberration[c], upper->chromaticAberration[c], w, *outs[c]);
            break;
        }
    }
    return true;
}

// An image 6000 wide and 4000 high, taken at 50 with an equivalent of 75, gets S = 6000 for a
// sensor factor of 1.5 and 9000 for a factor of 1. The caller must rule out a zero focal length or
// sensor factor.
void fitToImage(LensModelParams& model, float sensorFormatFactor, float focalLen, float focalLen35mm, int width,
                int height) {
    // The ratio of the focal lengths is the crop factor of the camera that
    // took the image: S is its long side on the calibration sensor's scale.
    const float S = static_cast<float>(std::max(width, height)) * (focalLen35mm / focalLen) / sensorFormatFactor;
    model.centerX = static_cast<float>(width) * model.cx;
    model.centerY = static_cast<float>(height) * model.cy;
    model.scaleX = S * model.fx;
    model.scaleY = S * model.fy;
    model.invScaleX = 1.0f / model.scaleX;
    model.invScaleY = 1.0f / model.scaleY;
}

LensMapper::LensMapper(std::shared_ptr<LensProfile> profile, float focalLen, float focalLen35mm, float focusDist,
                       float aperture, bool vignetteOnly, int width, int height) {
    if (!profile) return;
    // Degenerate shooting values would divide by zero in the fit; such an
    // image is left uncorrected.
    if (!(focalLen > 0.0f) || !(focalLen35mm > 0.0f) || !(profile->sensorFormatFactor > 0.0f) || width <= 0 ||
        height <= 0)
        return;
    // A reset model has zero scales and coefficients: mapPoint keeps the point, vignettingGain
    // answers 1, and the scaleX tests below switch off aberration and fisheye mapping.
    const auto fit = [&](LensModelParams& m) {
        fitToImage(m, profile->sensorFormatFactor, focalLen, focalLen35mm, width, height);
        // A model without a usable scale maps nothing rather than to NaN.
        if (!std::isfinite(m.invScaleX) || !std::isfinite(m.invScaleY) || m.scaleX == 0.0f || m.scaleY == 0.0f)
            m = LensModelParams{};
    };
    bool distortionFound = false;
    if (vignetteOnly) {
        interpolateLensModel(*profile, LensModelKind::Vignette, focalLen, focusDist, aperture, &model);
        fit(model);
    } else {
        distortionFound =
            interpolateLensModel(*profile, LensModelKind::Distortion, focalLen, focusDist, aperture, &model);
        fit(model);
        caEnabled = interpolateLensModel(*profile, LensModelKind::ChromaticAberration, focalLen, focusDist, aperture,
                                         &channelModels[0], &channelModels[1], &channelModels[2]);
        for (auto& m : channelModels) fit(m);
        // Aberration needs a positive focus distance, even when frames were found; NaN switches it
        // off too.
        if (!(focusDist > 0.0f)) caEnabled = false;
        // mapChannelPoint divides by the green scale, so it must not be zero.
        caEnabled = caEnabled && channelModels[1].scaleX != 0.0f;
    }
    // Without a distortion model even a fisheye lens keeps every point.
    isFisheye = profile->isFisheye && distortionFound && model.scaleX != 0.0f;
}

void LensMapper::mapPoint(float& x, float& y, float scale) const {
    const LensModelParams& m = model;
    if (isFisheye) {
        const float u = (x - m.centerX) / scale, v = (y - m.centerY) / scale;
        const float rho = std::sqrt(u * u + v * v);
        // At the centre the division by rho below would be 0 / 0.
        if (rho == 0.0f) {
            x = m.centerX;
            y = m.centerY;
            return;
        }
        // Here u and v are still in pixels, so the geometric mean of the two scales serves as the
        // focal length that gives the angle from the axis. With both scales 1000 and no
        // coefficients, an offset of 1000 becomes about 785.
        const float theta = std::atan2(rho, std::sqrt(m.scaleX * m.scaleY));
        const float theta2 = theta * theta;
        const float g = theta * (1.0f + m.k1 * theta2 + m.k2 * theta2 * theta2) / rho;
        x = g * m.scaleX * u * scale + m.centerX;
        y = g * m.scaleY * v * scale + m.centerY;
        return;
    }
    // No coefficients (no profile, no usable frame): the point stays exactly.
    if (m.k1 == 0.0f && m.k2 == 0.0f && m.k3 == 0.0f && m.p1 == 0.0f && m.p2 == 0.0f) return;
    const float u = (x - m.centerX) / m.scaleX / scale, v = (y - m.centerY) / m.scaleY / scale;
    const float r2 = u * u + v * v;
    // Radial polynomial plus the shared part of the tangential terms. With only k1 = 0.1 set, u =
    // 0.5 and v = 0 give t = 1.025 and move u to 0.5125.
    const float t = 1.0f + r2 * (m.k1 + r2 * (m.k2 + r2 * m.k3)) + 2.0f * m.p2 * u + 2.0f * m.p1 * v;
    x = (m.p2 * r2 + t * u) * m.scaleX * scale + m.centerX;
    y = (m.p1 * r2 + t * v) * m.scaleY * scale + m.centerY;
}

void LensMapper::mapChannelPoint(float& x, float& y, int channel) const {
    if (!caEnabled || channel == 1 || channel < 0 || channel > 2) return;  // green is the reference
    const LensModelParams& g = channelModels[1];
    const LensModelParams& m = channelModels[channel];
    // The point is normalised with green's centre and scale but mapped back with the channel's
    // own, so differences between the two fits also shift the result.
    const float nx = (x - g.centerX) / g.scaleX, ny = (y - g.centerY) / g.scaleY;
    const float r2 = nx * nx + ny * ny;
    const float t = 1.0f + r2 * (m.k1 + r2 * (m.k2 + r2 * m.k3)) + 2.0f * m.p2 * nx + 2.0f * m.p1 * ny;
    x = (m.p2 * r2 + t * nx) * m.magnification * m.scaleX + m.centerX;
    y = (m.p1 * r2 + t * ny) * m.magnification * m.scaleY + m.centerY;
}

float LensMapper::vignettingGain(float x, float y) const {
    const LensModelParams& m = model;
    const float u = (x - m.centerX) * m.invScaleX, v = (y - m.centerY) * m.invScaleY;
    const float r2 = u * u + v * v;
    const auto& c = m.inverse;
    // Horner form of the reciprocal series. For k1 = 0.1 and r2 = 0.25 it gives about 0.9756,
    // matching 1 / 1.025; the cut-off series drifts from the true reciprocal as the polynomial's
    // terms grow.
    return 1.0f + r2 * (c[0] + r2 * (c[1] + r2 * (c[2] + r2 * c[3])));
}

}  // namespace vusk
