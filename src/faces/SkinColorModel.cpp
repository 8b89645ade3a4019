/*
 * Turns a handful of reference colours into a skin weight per pixel. The two readers append
 * colours from a parameter or the settings to a caller's list; computeSkinColorWindow adds probes
 * on the face and reduces the list to a centre hue with offsets and to saturation and lightness
 * ranges. computeSkinColorMask then weighs pixels by their distances from that window, lowers the
 * weight near excluded colours and multiplies in the face skin mask, except for method 3, which
 * copies that mask. Listed colours are on the 0..255 scale and pixels on 0..1, so the list is
 * divided by 255 before the two are compared.
 */
#include "faces/SkinColorModel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <boost/format.hpp>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "color/ColorConversions.h"
#include "core/CpuTimer.h"
#include "frame/Log.h"
#include "io/Image.h"

namespace vusk {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kToDegrees = 180.0f / kPi;
// sin 60 degrees: the probe above the inner eye corners is the apex of the
// equilateral triangle on them.
constexpr float kSin60 = 0.8660254f;
constexpr short kTimerPlaces = 6;
// The last table position SmoothStep uses; interpolation reads entry i + 1, so i itself must stay
// below this.
constexpr int kCurveSteps = static_cast<int>(grfx::curve_t::kSampleCount) - 2;

struct Hsx {
    float h, s, x;
};

// The third component depends on the colour space: value for HSV, lightness for HSL. The hue is
// passed on as the conversion gives it, so callers wrap it, or a difference of two hues, before
// comparing.
Hsx toHsx(float r, float g, float b, int colorSpace) {
    Hsx c{};
    if (colorSpace == 1)
        rgbToHsv(&c.h, &c.s, &c.x, r, g, b);
    else
        rgbToHsl(&c.h, &c.s, &c.x, r, g, b);
    return c;
}

Hsx toHsx(PixelRGB<float> c, int colorSpace) { return toHsx(c.r, c.g, c.b, colorSpace); }

PixelRGB<float> scaled(PixelRGB<float> c, float k) { return {c.r * k, c.g * k, c.b * k}; }

// Falls from near 1 to 0 as d grows and is exactly one half at d = window. At d = 0 it is not
// quite 1: window 0.2 and smoothness 0.1 give 1 / (1 + exp(-2)), about 0.88. The smoothness is a
// divisor and must not be 0.
float logistic(float d, float window, float smoothness) { return 1.0f / (1.0f + std::exp((d - window) / smoothness)); }

// Also false for NaN and infinity, so a broken setting is refused just like a zero width.
bool positive(float v) { return v > 0.0f && std::isfinite(v); }

// The mean of the input's 3 x 3 pixels around (x, y), cut to the image, x 255.
PixelRGB<float> sampleColorPoint(const PixelRGB<float>* input, int w, int h, int x, int y) {
    PixelRGB<float> sum(0.0f);
    int count = 0;
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx) {
            const PixelRGB<float>& p = input[static_cast<std::int64_t>(yy) * w + xx];
            sum = {sum.r + p.r, sum.g + p.g, sum.b + p.b};
            ++count;
        }
    return scaled(sum, 255.0f / static_cast<float>(std::max(count, 1)));
}

_Point<int> midpoint(_Point<int> a, _Point<int> b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Throws on a missing key, where operator[] would quietly insert a 0 and turn an incomplete entry
// into a point at the image edge.
const float& mapValue(const std::map<std::string, float>& m, const char* key) {
    const auto it = m.find(key);
    if (it == m.end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

}  // namespace

float wrapHue(float degrees) {
    // k counts the full turns to take off: 270 gives k = 1 and -90, 180 gives k = 1 and -180, -190
    // gives k = -1 and 170.
    const float k = std::floor((std::floor(degrees / 180.0f) + 1.0f) / 2.0f);
    return degrees - 360.0f * k;
}

void readAdditionalColors(Effect& effect, int verboseLevel, const EffectCallContext& ctx, SkinColorList& out,
                          const std::string& key) {
    Parameter* parameter = findParameter(effect.parameters(), "Additional colors");
    if (!parameter) return;
    const Parameter::OptionalData data = parameter->optionalData();
    const auto* list = boost::get<std::vector<Parameter::EffectParameter>>(&data);
    if (!list) {
        std::cerr << "Invalid optional data! Expected std::vector<Parameter::EffectParameter>. Exception: "
                  << "boost::bad_get: failed value get using boost::get"
                  << "\n";
        return;
    }
    // Works on a copy, which is stored back only after the loop. If an entry throws, the parameter
    // keeps its old data, though colours already appended stay in out.
    std::vector<Parameter::EffectParameter> entries = *list;
    // W and H are the size of the input being sampled, w and h that of the source image in which
    // the points are given. They differ when the effect runs on a scaled input; without a source
    // image the input's own size is used.
    const int W = ctx.inImage ? ctx.inImage->width() : 0, H = ctx.inImage ? ctx.inImage->height() : 0;
    const int w = ctx.image ? ctx.image->width() : W, h = ctx.image ? ctx.image->height() : H;
    for (auto& [name, values] : entries) {
        if (name != key) continue;
        PixelRGB<float> color;
        // A point sampled by an earlier call has its colour stored and takes this branch, so its
        // colour stays the same when the input changes later.
        if (values.count("R") && values.count("G") && values.count("B")) {
            color = {values.at("R"), values.at("G"), values.at("B")};
        } else {
            const float X = mapValue(values, "X"), Y = mapValue(values, "Y");
            // Without an input there is nothing to sample: the entry stays a bare point and a
            // later call can still resolve it.
            if (W <= 0 || H <= 0) continue;
            // A source one pixel wide or high has its only column or row at 0.
            const float x = w > 1 ? static_cast<float>(W - 1) * X / static_cast<float>(w - 1) : 0.0f;
            // Y counts from the bottom and rows from the top, hence the flip. With h = 1001, H =
            // 501 and Y = 200 this is 500 x (1 - 0.2) = row 400.
            const float y = h > 1 ? static_cast<float>(H - 1) * (1.0f - Y / static_cast<float>(h - 1)) : 0.0f;
            // Rounds to the nearest pixel and limits it to 0..size - 1. The test is written as a
            // negation so that NaN also lands on 0, and the upper limit is applied before the
            // cast, which a huge value would overflow.
            const auto pixel = [](float v, int size) {
                const float r = std::round(v);
                if (!(r > 0.0f)) return 0;
                return r >= static_cast<float>(size - 1) ? size - 1 : static_cast<int>(r);
            };
            color = sampleColorPoint(ctx.inImage->data(), W, H, pixel(x, W), pixel(y, H));
            values["R"] = color.r;
            values["G"] = color.g;
            values["B"] = color.b;
            if (verboseLevel >= 1) std::cout << boost::format("Color point: ( %d, %d ). ") % x % y;
        }
        out.push_back(color);
        if (verboseLevel >= 1) std::cout << boost::format("Color: { %d, %d, %d }\n") % color.r % color.g % color.b;
    }
    parameter->setOptionalData(Parameter::OptionalData(entries));
}

void readSettingsColors(const PropertyTree& settings, SkinColorList& out, const std::string& key) {
    const auto child = settings.get_child_optional(key);
    if (!child) return;
    for (const auto& [name, element] : *child) {
        // Array elements in a property tree have empty names; named children are not colours and
        // are skipped. An element that lacks r, g or b throws, since get has no default here.
        if (!name.empty()) continue;
        out.push_back({element.get<float>("r"), element.get<float>("g"), element.get<float>("b")});
    }
}

PixelRGB<float> probeColor(const ColorProbeContext& ctx, _Point<int> p) {
    const int r = ctx.radius;
    // The upper bounds are exclusive, hence the + 1: radius 2 well inside the image covers 5 x 5
    // pixels. The limits keep every index inside the input.
    const int y0 = std::clamp(p.y - r, 0, ctx.height - 1), y1 = std::clamp(p.y + r + 1, 0, ctx.height);
    const int x0 = std::clamp(p.x - r, 0, ctx.width - 1), x1 = std::clamp(p.x + r + 1, 0, ctx.width);
    PixelRGB<float> sum(0.0f);
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::int64_t i = static_cast<std::int64_t>(y) * ctx.width + x;
            const PixelRGB<float>& c = ctx.input[i];
            sum = {sum.r + c.r * 255.0f, sum.g + c.g * 255.0f, sum.b + c.b * 255.0f};
            ++count;
            if (ctx.showIntermediate == 1 && ctx.output) ctx.output[i] = {0.0f, 1.0f, 0.0f};
        }
    if (count == 0) return {-1.0f, -1.0f, -1.0f};
    return scaled(sum, 1.0f / static_cast<float>(count));
}

SkinColorWindow computeSkinColorWindow(const SkinMaskRequest& request, SkinColorList& included) {
    const int verbose = request.verboseLevel;
    // The probes go behind the colours already in the list, so they become the main colour only
    // when the caller supplied none; then the first cheek probe takes that place.
    if (request.useFaceDetection && request.face) {
        const FaceLandmarks& L = *request.face;
        const float relative =
            request.settings ? request.settings->get<float>("color_probe_radius_relative", 0.05f) : 0.05f;
        ColorProbeContext probe;
        // Truncated to whole pixels: a jaw width of 210 at the default 0.05 gives radius 10, a
        // square of 21 x 21 pixels.
        probe.radius = static_cast<int>(request.faceJawWidth * relative);
        probe.width = request.width;
        probe.height = request.height;
        probe.input = request.input;
        probe.showIntermediate = request.showIntermediate;
        probe.output = request.output;
        if (verbose >= 1) std::cout << "r = " << probe.radius << std::endl;
        const int dx = L[42].x - L[39].x, dy = L[42].y - L[39].y;
        // Rows grow downward, so subtracting dx x sin 60 moves up the face. For level corners 40
        // pixels apart the apex lies 20 to the right of landmark 39 and 34 above it.
        const _Point<int> apex(
            L[39].x + static_cast<int>(static_cast<float>(dx) * 0.5f + static_cast<float>(dy) * kSin60),
            L[39].y + static_cast<int>(static_cast<float>(dy) * 0.5f - static_cast<float>(dx) * kSin60));
        // Two probes lie on the cheeks, halfway from an outer eye corner to the mouth corner on
        // the same side; the others lie between the brows and on the bridge of the nose.
        for (const _Point<int> p : {midpoint(L[36], L[48]), midpoint(L[45], L[54]), apex, L[29]})
            included.push_back(probeColor(probe, p));
    }

    // front() needs at least one colour, so a caller without a face to probe must pass a list that
    // is not empty.
    const PixelRGB<float> c = scaled(included.front(), 1.0f / 255.0f);
    Hsx main = toHsx(c, request.colorSpace);
    main.h = wrapHue(main.h);
    if (verbose >= 1)
        std::cout << boost::format("  Main color RGB: {%d, %d, %d}, HSx: {%d, %d, %d}\n") % c.r % c.g % c.b % main.h %
                         main.s % main.x;
    // With a single colour the window has no extent: both hue offsets are 0 and the saturation and
    // lightness ranges are one value each.
    SkinColorWindow window{main.h, 0.0f, 0.0f, main.s, main.s, main.x, main.x};
    if (included.size() >= 2) {
        // Hues are averaged as vectors of length s, because plain averaging fails at the seam: 170
        // and -170 would give 0 instead of a hue near 180. Greyish colours, whose hue means
        // little, hardly pull the result.
        float vx = main.s * std::cos(main.h / kToDegrees), vy = main.s * std::sin(main.h / kToDegrees);
        for (std::size_t k = 1; k < included.size(); ++k) {
            const PixelRGB<float> ck = scaled(included[k], 1.0f / 255.0f);
            if (verbose >= 1) std::cout << boost::format("  Included color RGB: {%d, %d, %d}, ") % ck.r % ck.g % ck.b;
            const Hsx hk = toHsx(ck, request.colorSpace);
            if (verbose >= 2) std::cout << boost::format("HSx: {%d, %d, %d}\n") % hk.h % hk.s % hk.x;
            vx += hk.s * std::cos(hk.h / kToDegrees);
            vy += hk.s * std::sin(hk.h / kToDegrees);
            window.sMin = std::min(window.sMin, hk.s);
            window.sMax = std::max(window.sMax, hk.s);
            window.lMin = std::min(window.lMin, hk.x);
            window.lMax = std::max(window.lMax, hk.x);
        }
        window.hue = wrapHue(std::atan2(vy, vx) / kPi * 180.0f);
        // A second pass is needed because the centre hue is known only once all vectors are
        // summed. The offsets start at 0, so dMin <= 0 <= dMax holds: hues 10 and 30 of equal
        // saturation give centre 20 and offsets -10 and 10.
        for (const PixelRGB<float>& ck : included) {
            const float d = wrapHue(toHsx(ck, request.colorSpace).h - window.hue);
            window.dMin = std::min(window.dMin, d);
            window.dMax = std::max(window.dMax, d);
        }
    }
    if (verbose >= 1)
        for (const PixelRGB<float>& e : request.excluded)
            std::cout << boost::format("  Excluded color RGB: {%d, %d, %d}\n") % e.r % e.g % e.b;
    if (verbose >= 2)
        std::cout << boost::format(
                         " H = %d, D_min = %d, D_max = %d, S_min = %d, S_max = %d\n  L_min = %d, L_max = %d\n") %
                         window.hue % window.dMin % window.dMax % window.sMin % window.sMax % window.lMin % window.lMax;
    return window;
}

SmoothStep::SmoothStep(float window, float softness)
    : scale_(1.0f / ((10.0f * softness + 1.0f) * window + 1.0f)),
      threshold_(scale_ * window),
      curve_([this, softness](float x) { return 1.0f / (1.0f + std::exp((x / threshold_ - 1.0f) / softness)); }) {}

float SmoothStep::value(float v) const {
    const float t = v * scale_ * static_cast<float>(kCurveSteps);
    int i = 0;
    // Distances past the end of the table stop at its last used entry, and the limit is tested
    // before the cast so that a huge t cannot overflow the int.
    if (t > 0.0f) i = t >= static_cast<float>(kCurveSteps) ? kCurveSteps : static_cast<int>(t);
    const float f = t - static_cast<float>(i);
    const std::vector<float>& T = curve_.values;
    if (i == kCurveSteps) return T[static_cast<std::size_t>(kCurveSteps)];
    return (1.0f - f) * T[static_cast<std::size_t>(i)] + f * T[static_cast<std::size_t>(i) + 1];
}

std::shared_ptr<MaskImage> computeSkinColorMask(const SkinMaskRequest& request, const PixelRGB<float>* pixels) {
    const _Size<int> size(request.width, request.height);
    // Starts at full weight, so each early return below hands back a usable mask that leaves no
    // pixel out.
    auto mask = std::make_shared<MaskImage>(size, 1.0f);
    const std::int64_t n = static_cast<std::int64_t>(size.width) * size.height;
    if (n <= 0) return mask;

    if (request.method == 3) {
        if (!request.faceSkinMask || request.faceSkinMask->size() != size) {
            LogWarning("Skin softener: no face skin mask to copy; the whole image counts as skin");
            return mask;
        }
        std::memcpy(mask->data(), request.faceSkinMask->data(), static_cast<std::size_t>(n) * sizeof(float));
        return mask;
    }

    static const PropertyTree kNoSettings;
    const PropertyTree& settings = request.settings ? *request.settings : kNoSettings;
    const float* w = request.window;
    const float* m = request.smoothness;
    // The settings hold base widths that the request scales: the default 0.5 with an
    // exclusionRange of 0.5 gives a window of 0.25 in RGB distance.
    const float rgbWindow = settings.get<float>("excluded_color_range", 0.5f) * request.exclusionRange;
    const float rgbSmooth = settings.get<float>("excluded_color_smoothness", 0.1f);
    const int exclusionMethod = settings.get<int>("color_exclusion_method", 0);
    const float exWindow[3] = {settings.get<float>("color_exclusion_window.h", 0.1f) * request.exclusionRange,
                               settings.get<float>("color_exclusion_window.s", 0.3f) * request.exclusionRange,
                               settings.get<float>("color_exclusion_window.l", 0.3f) * request.exclusionRange};
    const float smoothScale = request.smoothnessParameter * 0.01f;
    const float exSmooth[3] = {settings.get<float>("color_exclusion_smoothness.h", 0.1f) * smoothScale,
                               settings.get<float>("color_exclusion_smoothness.s", 0.1f) * smoothScale,
                               settings.get<float>("color_exclusion_smoothness.l", 0.1f) * smoothScale};
    bool usable = std::all_of(w, w + 3, positive) && std::all_of(m, m + 3, positive);
    // The exclusion widths matter only when there are excluded colours, and then only those of the
    // chosen exclusion method; a 0 among unused ones does not give up the mask.
    if (!request.excluded.empty()) {
        if (exclusionMethod == 1)
            usable = usable && std::all_of(exWindow, exWindow + 3, positive) &&
                     std::all_of(exSmooth, exSmooth + 3, positive);
        else
            usable = usable && positive(rgbWindow) && positive(rgbSmooth);
    }
    if (!usable) {
        // The logistic and gaussian fall-offs divide by these widths.
        LogWarning("Skin softener: a colour window or smoothness of 0; the whole image counts as skin");
        return mask;
    }

    // A copy, because the window computation appends the face probes; the request stays as it was
    // and can be used again without collecting them twice.
    SkinColorList included = request.included;
    const SkinColorWindow window = computeSkinColorWindow(request, included);
    std::optional<CpuTimer> timer;
    if (request.verboseLevel >= 1) timer.emplace();

    std::optional<SmoothStep> sCurve, lCurve, exSCurve, exLCurve, rgbCurve;
    if (request.method == 4) {
        // SmoothStep takes its softness relative to the window, so dividing by it makes the table
        // follow logistic(d, w, m) with the same m.
        sCurve.emplace(w[1], m[1] / w[1]);
        lCurve.emplace(w[2], m[2] / w[2]);
    }
    if (!request.excluded.empty()) {
        if (exclusionMethod == 1) {
            exSCurve.emplace(exWindow[1], exSmooth[1] / exWindow[1]);
            exLCurve.emplace(exWindow[2], exSmooth[2] / exWindow[2]);
        } else {
            rgbCurve.emplace(rgbWindow, rgbSmooth / rgbWindow);
        }
    }
    std::vector<Hsx> excludedHsx;
    std::vector<PixelRGB<float>> excludedUnit;
    // Converted once here rather than for every pixel; both lists share the index k in the loop
    // below.
    for (const PixelRGB<float>& e : request.excluded) {
        excludedUnit.push_back(scaled(e, 1.0f / 255.0f));
        excludedHsx.push_back(toHsx(excludedUnit.back(), request.colorSpace));
    }
    const float* skin =
        request.faceSkinMask && request.faceSkinMask->size() == size ? request.faceSkinMask->data() : nullptr;
    float* out = mask->data();
    // Ranges run in parallel without locks: each pixel writes only its own out[i], and everything
    // else shared is only read.
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, n), [&](const tbb::blocked_range<std::int64_t>& range) {
        for (std::int64_t i = range.begin(); i != range.end(); ++i) {
            const PixelRGB<float> c = pixels[i];
            Hsx p = toHsx(c, request.colorSpace);
            p.h = wrapHue(p.h);
            const float a = wrapHue(p.h - (window.hue + window.dMax));
            const float b = wrapHue((window.hue + window.dMin) - p.h);
            const float dH = a > 0.0f && b > 0.0f ? std::min(a, b) / 180.0f : 0.0f;
            // 0 inside the range, else the distance to the nearer end: for a range of 0.3 to 0.5,
            // saturation 0.6 gives 0.1 and 0.2 gives 0.1 as well.
            const float dS = std::max({0.0f, p.s - window.sMax, window.sMin - p.s});
            const float dL = std::max({0.0f, p.x - window.lMax, window.lMin - p.x});
            float v = 1.0f;
            switch (request.method) {
                case 1: v = logistic(dS, w[1], m[1]) * logistic(dH * p.s, w[0], m[0]) * logistic(dL, w[2], m[2]); break;
                case 2: {
                    // The smoothness serves as the standard deviation and the window widths are
                    // not used, so a pixel with no distance gets exactly 1, unlike with the
                    // logistic methods. The hue distance is weighted by saturation, so it vanishes
                    // for grey.
                    const float qs = dS / m[1], qh = dH * p.s / m[0], ql = dL / m[2];
                    v = std::exp(-0.5f * (qs * qs + qh * qh + ql * ql));
                    break;
                }
                case 4: v = sCurve->value(dS) * lCurve->value(dL) * logistic(dH * p.s, w[0], m[0]); break;
                default: break;
            }
            // Drops the window's weight so that the mask shows only the excluded colours and the
            // face skin mask.
            if (request.showIntermediate == 2) v = 1.0f;
            for (std::size_t k = 0; k < excludedUnit.size(); ++k) {
                if (rgbCurve) {
                    const PixelRGB<float>& e = excludedUnit[k];
                    const float d =
                        std::sqrt((c.r - e.r) * (c.r - e.r) + (c.g - e.g) * (c.g - e.g) + (c.b - e.b) * (c.b - e.b));
                    // The curve is highest at the excluded colour itself. With window 0.25 and
                    // smoothness 0.1 it is about 0.92 there, so the weight falls to about 0.08 of
                    // its value; several excluded colours multiply.
                    v *= 1.0f - rgbCurve->value(d);
                } else {
                    const Hsx& e = excludedHsx[k];
                    const float q = exSCurve->value(std::fabs(p.s - e.s)) * exLCurve->value(std::fabs(p.x - e.x)) *
                                    logistic(std::fabs(wrapHue(p.h - e.h)) / 180.0f * p.s, exWindow[0], exSmooth[0]);
                    v *= 1.0f - q;
                }
            }
            if (skin) v *= skin[i];
            out[i] = v;
        }
    });
    if (timer) std::cout << "Mask: " << timer->format(kTimerPlaces);
    return mask;
}

}  // namespace vusk
