// The tone-curve tool: a master curve for all three channels and one curve
// per channel, each drawn as a few control points.
//
// The points travel in the optional data of the parameters "RGB", "R", "G"
// and "B" (their float values are unused), as a list of floats
// [g, x1, y1, x2, y2, ...]: g warps the x axis (0.5 no warp, towards 1 more
// room for the highlights, towards 0 for the shadows), then the points in
// 0..1. A list of fewer than 5 floats is the identity.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/Effect.h"

namespace vusk {

class CurveEffect : public Effect {
public:
    // Entries of a channel table less one.
    static constexpr std::uint32_t kTableSteps = 10000;

    CurveEffect();
    explicit CurveEffect(const std::vector<Parameter>& parameters);
    ~CurveEffect() override = default;

    // Every pixel goes through the master table, then its channel's table.
    // Optional data that is not a list of floats throws boost::bad_get
    // before the output is touched.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    std::vector<Parameter> defaultParameters() const override;

    // The table of one control list, or an empty table (the identity) for a
    // list of fewer than 5 floats. An unpaired last float is ignored; a warp
    // control g of 7/6 or more, or not a number, leaves the x axis unwarped
    // (with a guard message).
    static std::vector<float> buildChannelTable(std::vector<float> list, std::uint32_t steps);
};

}  // namespace vusk
