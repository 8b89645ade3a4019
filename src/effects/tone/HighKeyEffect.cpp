#include "effects/tone/HighKeyEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/MemoryManager.h"
#include "core/WorkCounts.h"
#include "effects/EffectChecks.h"
#include "effects/PreviewScale.h"
#include "effects/tone/HighKeyCurves.h"
#include "filters/BoxFilter.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kGlow[] = "Glow";
constexpr char kStandard[] = "Standard High Key";
constexpr char kDynamic[] = "Dynamic High Key";
constexpr char kSaturation[] = "Saturation";
constexpr char kBlacks[] = "Blacks";
constexpr char kContrast[] = "Contrast";
constexpr char kRad[] = "Rad";
constexpr char kEps[] = "Eps";
constexpr char kGlowBlur[] = "GlowBlur";
constexpr char kGlowContrast[] = "GlowContrast";

// Keeps the blacks ratio finite for black pixels: 1/65535, one 16-bit step.
constexpr float kRatioFloor = 1.5259022e-5f;
// The glow's box radius per unit of "GlowBlur" and picture width: 0.1/4096.
constexpr float kGlowBoxPerWidth = 2.4414063e-5f;
// The luma smoothing's radius per unit of "Rad" and picture width.
constexpr float kGuidedPerWidth = 0.05625f;

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// A pixel from its luma, its two colour differences and a saturation factor;
// the weights undo the luma's own so that s = 1 gives the pixel back.
PixelRGB<float> recombine(float y, float dr, float db, float s) {
    return {y + 1.000339f * s * dr, y - 0.509082f * s * dr - 0.19436f * s * db, y + 1.00005f * s * db};
}

Parameter slider(const char* name, float min, float max, float def, bool hidden = false) {
    return Parameter(name, min, max, def, hidden, [](float x) { return x; });
}

}  // namespace

HighKeyRadii highKeyRadii(float glowBlur, float rad, float width, float scale) {
    // The products in this order: the radii are pinned to their float values.
    return {static_cast<int>(glowBlur * kGlowBoxPerWidth * scale * width), rad * kGuidedPerWidth * width * scale};
}

float highKeySigma(float eps, float amount) { return 0.04f * (eps + 1.5f * std::fabs(amount)); }

HighKeyEffect::HighKeyEffect()
    : Effect(effect_id::VUSKHighKeyEffect),
      standardCurves_(std::make_unique<CurveCache>()),
      gainCurves_(std::make_unique<CurveCache>()),
      contrastCurves_(std::make_unique<CurveCache>()),
      glowContrastCurves_(std::make_unique<CurveCache>()),
      blacksCurves_(std::make_unique<CurveCache>()) {
    setParametersDefault();
}

HighKeyEffect::~HighKeyEffect() = default;

std::vector<Parameter> HighKeyEffect::defaultParameters() const {
    return {slider(kAmount, 0, 100, 0),
            slider(kGlow, 0, 100, 25),
            slider(kStandard, 0, 100, 50),
            slider(kDynamic, 0, 100, 25),
            slider(kSaturation, 0, 100, 50),
            slider(kBlacks, 0, 100, 40),
            slider(kContrast, 0, 100, 30),
            slider(kRad, 0, 200, 140, true),
            slider(kEps, 0, 200, 138, true),
            slider(kGlowBlur, 0, 300, 230, true),
            slider(kGlowContrast, -100, 100, -60, true)};
}

bool HighKeyEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const EffectParameters& p = parameters();
    const float amount = mapParameterValue(p, kAmount, 0.0f, 1.0f, 0.5f);
    const float glow = mapParameterValue(p, kGlow, 0.0f, 1.0f, 0.3f);
    const float standard = mapParameterValue(p, kStandard, 0.0f, 1.0f, 0.21f);
    const float dynamic = mapParameterValue(p, kDynamic, 0.0f, 1.34f, 0.8f);
    const float saturation = mapParameterValue(p, kSaturation, 0.0f, 1.0f, 0.7f);
    const float blacks = mapParameterValue(p, kBlacks, -1.0f, 1.0f, 0.0f);
    const float contrast = mapParameterValue(p, kContrast, 0.0f, 0.95f, 0.5f);
    const float rad = getParameterValue(p, kRad) * 0.01f;
    const float eps = getParameterValue(p, kEps) * 0.01f;
    const float glowBlur = getParameterValue(p, kGlowBlur) * 3.0f;
    const float glowContrast = getParameterValue(p, kGlowContrast) * 0.01f;
    const float sigma = highKeySigma(eps, amount);
    const float scale = previewScaleOf(ctx);

    const ImageDataRGBf& source = *ctx.inImage;
    const int w = source.width();
    const int h = source.height();
    const std::int64_t n = static_cast<std::int64_t>(w) * h;
    if (n <= 0) return true;
    // The output may be the input's storage: every output float is written
    // once, from the input float of its own index read just before, the
    // toned picture and the smoothed luma.
    const PixelRGB<float>* in = source.data();
    float* out = reinterpret_cast<float*>(ctx.outImage->data());
    static_assert(sizeof(PixelRGB<float>) == 3 * sizeof(float));

    const auto counted = [owner = static_cast<const void*>(this)](float (*formula)(float, float)) {
        return [owner, formula](float k) {
            work_counts::bump(Work::CurveBuild, owner);
            return tabulateHighKeyCurve(formula, k);
        };
    };
    const auto standardCurve = fetchCurve(*standardCurves_, standard, counted(highKeyStandardCurve));
    const auto contrastCurve = fetchCurve(*contrastCurves_, contrast, counted(highKeyContrastCurve));
    const auto glowCurve = fetchCurve(*glowContrastCurves_, glowContrast, counted(powerSCurve));
    const auto gainCurve = fetchCurve(*gainCurves_, 1.0f - (1.0f - 0.65f * amount), counted(highKeyGainCurve));
    const auto blacksCurve = fetchCurve(*blacksCurves_, blacks, counted(highKeyBlacksCurve));

    // The blacks and the contrast: the toned pixel and its luma.
    const auto toned = [&](const PixelRGB<float>& px, float* toneLuma) {
        const float l = luma(px);
        const float b = highKeyCurveLookup(*blacksCurve, l);
        const float ratio = (clamp01(b) + kRatioFloor) / (clamp01(l) + kRatioFloor);
        const PixelRGB<float> t{ratio * px.r, ratio * px.g, ratio * px.b};
        const float lt = luma(t);
        const float c = highKeyCurveLookup(*contrastCurve, clamp01(lt));
        *toneLuma = c;
        return recombine(c, t.r - lt, t.b - lt, saturation);
    };

    // The toned picture, whose box mean is the glow, and its luma, smoothed
    // in its own plane.
    PoolBlock tonedBlock(static_cast<std::uint64_t>(n) * sizeof(PixelRGB<float>));
    PixelRGB<float>* tonedImage = tonedBlock.as<PixelRGB<float>>();
    PoolBlock smoothLumaBlock(static_cast<std::uint64_t>(n) * sizeof(float));
    float* smoothLuma = smoothLumaBlock.as<float>();
    forEachPixelIndex(w, h, [&](std::int64_t i) { tonedImage[i] = toned(in[i], &smoothLuma[i]); });
    const HighKeyRadii radii = highKeyRadii(glowBlur, rad, static_cast<float>(w), scale);
    fastGuidedFilter(smoothLuma, smoothLuma, static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                     std::max(radii.guided, 0.0f), sigma);

    // Floats [first, first + count) of the output from their glow means:
    // what a pixel's channels share is worked out once for the pixel.
    const float* original = reinterpret_cast<const float*>(in);
    const auto finish = [&](std::int64_t first, const float* glowMeans, std::int64_t count) {
        const std::int64_t end = first + count;
        for (std::int64_t i = first / 3; 3 * i < end; ++i) {
            const PixelRGB<float> px = tonedImage[i];
            const float gain = highKeyCurveLookup(*gainCurve, clamp01(smoothLuma[i]));
            const float y = luma(px);
            const PixelRGB<float> lifted = recombine(y * gain, px.r - y, px.b - y, 1.0f);
            const float src[3] = {px.r, px.g, px.b};
            const float up[3] = {lifted.r, lifted.g, lifted.b};
            for (int c = 0; c < 3; ++c) {
                const std::int64_t f = 3 * i + c;
                if (f < first || f >= end) continue;
                const float dyn = src[c] + dynamic * (up[c] - src[c]);
                const float s = highKeyCurveLookup(*standardCurve, clamp01(dyn));
                const float g = highKeyCurveLookup(*glowCurve, clamp01(glowMeans[f - first]));
                const float screen = 1.0f - (1.0f - g) * (1.0f - s);
                const float t = s + glow * (screen - s);
                const float orig = original[f];
                out[f] = orig + amount * (t - orig);
            }
        }
    };
    const int glowBox = std::max(radii.glowBox, 0);
    if (glowBox <= mostBoxRadius(w, h)) {
        boxFilterRuns(tonedImage, w, h, glowBox, finish);
    } else {
        // A radius the box filter refuses (its guard message) leaves no glow.
        boxFilterRuns(tonedImage, w, h, glowBox, finish);
        const std::vector<float> none(3 * static_cast<std::size_t>(w), 0.0f);
        forEachRow(h, [&](int row) { finish(3 * static_cast<std::int64_t>(row) * w, none.data(), 3 * w); });
    }
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HighKeyEffect, vusk::effect_id::VUSKHighKeyEffect)
