#include "effects/tone/CurveEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <array>
#include <boost/variant/get.hpp>
#include <cstddef>

#include "color/CurveLUT.h"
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
    // g of 7/6 or more would make the gamma 0 or negative; stored presets and
    // hosts may send anything, so g keeps to its nominal range.
    const float d = clampUnit(list[0]) - 0.5f;
    const float gamma = d > 0.0f ? 1.0f - 1.5f * d : 1.0f - 5.0f * d;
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
    const auto& [master, red, green, blue] = tables;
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
