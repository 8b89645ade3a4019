#include "effects/detail/MicroStructureEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "color/Curve.h"
#include "color/FilterHelpers.h"
#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "filters/SmoothingPyramid.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kSoftness[] = "Softness";
// The base's spatial sigma per pixel of width and unit softness (100 / 1024).
constexpr float kSigmaPerPixel = 0.09765625f;
constexpr float kRangeSigma = 0.06f;
constexpr float kE = 2.7182817f;
// Gradient magnitudes reach full edge strength at 1 / (16 * 0.8).
constexpr float kEdgeGain = 16.0f * 0.8f;
// Keeps the luma ratio finite on black pixels; the float nearest 1/65535.
constexpr float kLumaFloor = 1.5259022e-5f;

float greenFirstLuma(const PixelRGB<float>& p) { return 0.587f * p.g + 0.299f * p.r + 0.114f * p.b; }

// exp(-2x) on [0, 1], flat at exp(-2) beyond; built once for the process.
const grfx::curve_t& expTable() {
    static const grfx::curve_t table([](float x) { return std::exp(-2.0f * x); });
    return table;
}

}  // namespace

float microStructureSigma(float s, float scale, int width) {
    const float sigma = s * kSigmaPerPixel * scale * static_cast<float>(width);
    // `!(sigma >= 1)` sends NaN to the floor too.
    return !(sigma >= 1.0f) ? 1.0f : sigma;
}

std::shared_ptr<_ImageData<float>> computeMicroStructureGain(const _ImageData<PixelRGB<float>>& developed, float sigma,
                                                             float scale) {
    const int W = developed.width(), H = developed.height();
    const auto n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    const PixelRGB<float>* D = developed.data();
    // Three planes besides the picture: the grey, the base (then the edge
    // strength and its blur in its place) and the result, which holds the
    // boosted detail until each pixel's gain replaces it.
    PoolBlock grey(n * sizeof(float));
    float* g = grey.as<float>();
    forEachPixelIndex(W, H, [&](std::int64_t i) { g[i] = greenFirstLuma(D[i]); });

    // Level 0 is handed in, so the pyramid only builds level 1, the base.
    const float sigmaS[2] = {1.0f, sigma};
    const float sigmaR[2] = {1.0f, kRangeSigma};
    float* levels[2] = {g, nullptr};
    buildSmoothingPyramid(g, levels, sigmaS, sigmaR, 2, W, H, false, 1);
    const PoolPlane basePlane(levels[1]);
    float* b = basePlane.get();

    auto gain = std::make_shared<_ImageData<float>>(developed.size(), MASK_DATA);
    float* G = gain->data();
    float* detail = G;
    const grfx::curve_t& T = expTable();
    forEachPixelIndex(W, H, [&](std::int64_t i) {
        const float base = b[i];
        const float t1 = clampUnit(T.lookup((kE * base) * (kE * base)));
        const float t2 = clampUnit(T.lookup((1.25f * kE * (base - 0.5f)) * (1.25f * kE * (base - 0.5f))));
        const float t3 = clampUnit(T.lookup((kE * (base - 1.0f)) * (kE * (base - 1.0f))));
        const float m = std::max({t1, t2, t3});
        detail[i] = clampUnit(base + (g[i] - base) * (1.0f + 4.0f * m));
    });

    // The edge strength goes where the base was, which no longer is needed,
    // and is blurred there.
    float* E = b;
    forEachRow(H, [&](int y) {
        const float* row = g + static_cast<std::size_t>(y) * W;
        const float* up = y > 0 ? row - W : row;
        const float* down = y + 1 < H ? row + W : row;
        for (int x = 0; x < W; ++x) {
            const float gx = row[x + 1 < W ? x + 1 : x] - row[x > 0 ? x - 1 : x];
            const float gy = up[x] - down[x];
            E[static_cast<std::size_t>(y) * W + x] = clampUnit(std::sqrt(gx * gx + gy * gy) * kEdgeGain);
        }
    });
    float* F = E;
    gaussianApproxBlurIpp(F, E, W, H, static_cast<float>(W) * 0.5f * scale / 1024.0f + 1.0f);

    forEachPixelIndex(W, H, [&](std::int64_t i) {
        // Strong edges keep their own luma.
        const float v = clampUnit(detail[i] + F[i] * (g[i] - detail[i]));
        const float ratio = (std::max(v, 0.0f) + kLumaFloor) / (std::max(g[i], 0.0f) + kLumaFloor);
        const float Y = clampUnit(greenFirstLuma(D[i]));
        const float Y2 = Y * Y;
        // Highlights fade back to no change.
        G[i] = Y2 * Y2 * (1.0f - ratio) + ratio;
    });
    return gain;
}

MicroStructureEffect::MicroStructureEffect() : CachedDetailEffect(effect_id::VUSKMicroStructureEffect) {
    setParametersDefault();
}

std::vector<Parameter> MicroStructureEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kSoftness, 0.0f, 100.0f, 50.0f, false, identity)};
}

bool MicroStructureEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f, 0.5f);
    if (a == 0.0f || std::isnan(a)) {
        if (ctx.inImage->data() != ctx.outImage->data())
            std::copy_n(ctx.inImage->data(), ctx.inImage->area(), ctx.outImage->data());
        return true;
    }
    const float s = mapParameterValue(parameters(), kSoftness, 0.03f, 0.2f, 0.1f);
    const int W = ctx.inImage->width(), H = ctx.inImage->height();
    const float scale = regionScale(ctx);
    const float sigma = microStructureSigma(s, scale, W);
    const ConstImageRGBf developed = developedOrInput(ctx, _ctx.get());

    const auto gain = resultFor(MicroStructureGainKey{regionKeyOf(ctx), s}, [developed, sigma, scale] {
        return computeMicroStructureGain(*developed, sigma, scale);
    });

    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const float* G = gain->data();
    forEachPixelIndex(W, H, [&](std::int64_t i) {
        const float k = (G[i] - 1.0f) * a + 1.0f;
        out[i] = {in[i].r * k, in[i].g * k, in[i].b * k};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::MicroStructureEffect, vusk::effect_id::VUSKMicroStructureEffect)
