#include "effects/develop/HDRBasicCommonEffectRaw.h"

#include <algorithm>

#include "effects/develop/RawDevelopEffect.h"
#include "effects/tone/BlackWhiteEffect.h"
#include "effects/tone/DynBrightnessEffectHDR.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The members' places.
constexpr int kBlackWhite = 2;

}  // namespace

HDRBasicCommonEffectRaw::HDRBasicCommonEffectRaw()
    : EffectsArray<3>(effect_id::VUSKHDRBasicCommonEffectRawID,
                      makeMembers<RawDevelopEffect, DynBrightnessEffectHDR, BlackWhiteEffect>()) {}

bool HDRBasicCommonEffectRaw::processImage(EffectCallContext& ctx) {
    // In place the developed image may be the picture the steps write: the
    // whites and blacks measure their level on it before the first step,
    // when they will run.
    auto& blackWhite = static_cast<BlackWhiteEffect&>(member(kBlackWhite));
    if (ctx.inImage && ctx.inImage == ctx.outImage && _ctx && _ctx->inImageDeveloped &&
        _ctx->inImageDeveloped->data() == ctx.outImage->data()) {
        const bool runs = std::any_of(blackWhite.parameters().list.begin(), blackWhite.parameters().list.end(),
                                      [&](const Parameter& own) {
                                          const Parameter* p = findParameter(parameters(), own.name());
                                          return p && p->value() != own.defaultValue();
                                      });
        if (runs) blackWhite.measureDevelopedLevel();
    }
    return EffectsArray<3>::processImage(ctx);
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HDRBasicCommonEffectRaw, vusk::effect_id::VUSKHDRBasicCommonEffectRawID)
