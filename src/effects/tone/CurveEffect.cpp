#include "effects/tone/CurveEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <array>
#include <boost/variant/get.hpp>
#include <cmath>
#include <cstddef>
#include <string>

#include "color/CurveLUT.h"
#include "core/Guard.h"
#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

CurveEffect::CurveEffect() : Effect(effect_id::VUSKCurveEffect) { setParametersDefault(); }

CurveEffect::CurveEffect(const std::vector<Parameter>& parameters) : CurveEffect() { setParameters(parameters); }

std::vector<Parameter> CurveEffect::defaultParameters() const {
    const auto identity = [](float v) { return v; };
    std::vector<Parameter> list;
    for (const char* name : {"RGB", "R", "G", "B"}) list.emplace_back(name, 0.0f, 100.0f, 50.0f, false, identity);
    return list;
}

std::vector<float> CurveEffect::buildChannelTable(std::vector<float> list, std::uint32_t steps) {
    if (list.size() < 5) return {};
    // Every g below 7/6 has its gamma, beyond the nominal 0..1 too. g of 7/6
    // or more (gamma 0 or negative) and g not a number have none: such a
    // curve is drawn without warp rather than collapsed onto one x.
    const float d = list[0] - 0.5f;
    float gamma = d > 0.0f ? 1.0f - 1.5f * d : 1.0f - 5.0f * d;
    if (!(gamma > 0.0f) || !std::isfinite(gamma)) {
        VUSK_GUARD("curve warp control " + std::to_string(list[0]) + " has no gamma; the curve is not warped");
        gamma = 1.0f;
    }
    CurveControlPoints points;
    for (std::size_t i = 1; i + 1 < list.size(); i += 2) points.emplace_back(list[i], list[i + 1]);
    return buildCurveLUT(points, steps, gamma);
}

bool CurveEffect::processImage(EffectCallContext& ctx) {
    // Taken by position: the colour-cast removal hands in a prepared vector.
    std::array<std::vector<float>, 4> tables;
    for (std::size_t c = 0; c < tables.size(); ++c) {
        const Parameter::OptionalData data = parameters()[c].optionalData();
        tables[c] = buildChannelTable(boost::get<std::vector<float>>(data), kTableSteps);
    }
    const auto& in = ctx.inImage;
    const auto& out = ctx.outImage;
    if (!hasOutputOfInputSize(ctx)) return false;
    const std::size_t count = static_cast<std::size_t>(in->width()) * static_cast<std::size_t>(in->height());
    const PixelRGB<float>* src = in->data();
    PixelRGB<float>* dst = out->data();
    // Named references rather than a structured binding, which clang 14
    // cannot capture in the lambda.
    const std::vector<float>& master = tables[0];
    const std::vector<float>& red = tables[1];
    const std::vector<float>& green = tables[2];
    const std::vector<float>& blue = tables[3];
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t k = range.begin(); k != range.end(); ++k) {
            const PixelRGB<float> p = src[k];
            dst[k] = {interpolateLUT(red, interpolateLUT(master, p.r)),
                      interpolateLUT(green, interpolateLUT(master, p.g)),
                      interpolateLUT(blue, interpolateLUT(master, p.b))};
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::CurveEffect, vusk::effect_id::VUSKCurveEffect)
