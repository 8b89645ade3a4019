/*
 * Renders the output from the full-size source, reading each pixel at a position shifted back by
 * the clone-to-stamp vector. Output pixels are mapped through the call's region to unit
 * coordinates of the source, where the shift and the bounds test take place, so the result does
 * not depend on the output's resolution.
 */
#include "effects/detail/CloneAndStampEffect.h"

#include "effects/EffectChecks.h"
#include "filters/NormalisedSamplers.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr float kPercent = 0.01f;

// Both ends count as inside. A NaN coordinate fails the comparisons and so selects the undisplaced
// read.
bool insideUnitSquare(float u, float v) { return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f; }

}  // namespace

CloneAndStampEffect::CloneAndStampEffect() : Effect(effect_id::VUSKCloneAndStampEffect) { setParametersDefault(); }

std::vector<Parameter> CloneAndStampEffect::defaultParameters() const {
    std::vector<Parameter> list;
    // The order matters: processImage takes the values by index, 0 and 1 for the clone point, 2
    // and 3 for the stamp point.
    for (const char* name : {"cpx", "cpy", "spx", "spy"})
        list.emplace_back(name, 0.0f, 100.0f, 0.0f, false, [](float x) { return x; });
    return list;
}

bool CloneAndStampEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const auto full = ctx.image ? ctx.image->imageData({}, {}, true) : nullptr;
    const _Size<int> sourceSize = ctx.image ? ctx.image->size() : _Size<int>{};
    if (!full || full->area() == 0 || sourceSize.width <= 0 || sourceSize.height <= 0) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const Parameters& p = parameters();
    // With cpx 20 and spx 60, dx is 0.4, so the output at u = 0.6 reads the source at 0.2, the
    // clone point.
    const float dx = p[2].value() * kPercent - p[0].value() * kPercent;
    const float dy = p[3].value() * kPercent - p[1].value() * kPercent;

    const int wo = ctx.outImage->width(), ho = ctx.outImage->height();
    const float ws = static_cast<float>(sourceSize.width), hs = static_cast<float>(sourceSize.height);
    const auto& region = ctx.rect;
    // The buffer's own size bounds the reads, should it differ from the size the source reports.
    const int fw = full->width(), fh = full->height();
    const PixelRGB<float>* source = full->data();
    forEachRow(ho, [&](int y) {
        const float v = (static_cast<float>(y) / static_cast<float>(ho) * static_cast<float>(region.height) +
                         static_cast<float>(region.y)) /
                        hs;
        PixelRGB<float>* row = ctx.outImage->row(y);
        for (int x = 0; x < wo; ++x) {
            // For x 250 of 500, a region starting at 1000 and 2000 wide, and a source 4000 wide, u
            // is (0.5 x 2000 + 1000) / 4000 = 0.5.
            const float u = (static_cast<float>(x) / static_cast<float>(wo) * static_cast<float>(region.width) +
                             static_cast<float>(region.x)) /
                            ws;
            const float du = u - dx, dv = v - dy;
            row[x] = insideUnitSquare(du, dv) ? sampleBilinearUnit(du, dv, fw, fh, source)
                                              : sampleBilinearUnit(u, v, fw, fh, source);
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::CloneAndStampEffect, vusk::effect_id::VUSKCloneAndStampEffect)
