// The operations that change a layer's whole mask at once: the linear and the
// radial gradient, composed from the base mask so that a gradient sent again
// while its handles are dragged replaces the previous one, and feather and
// density, applied to the mask with the unprocessed mask kept as the base and
// taken back before the next change.
#pragma once

#include "retouch/MaskOperations.h"

namespace vusk {

// From 1 on one side of a line to 0 on the other, added to the base mask
// (taken from it when inverted). point is normalised, halfWidth a fraction of
// the reference height, angle in radians. Leaves lastOperationSucceeded alone.
class AppendGradientOperation : public BaseBrushOperation {
public:
    AppendGradientOperation(float halfWidth, _Point<float> point, float angle, bool invert)
        : halfWidth_(halfWidth), point_(point), angle_(angle), invert_(invert) {}
    void execute(std::shared_ptr<BaseBrushContext> context) override;

private:
    const float halfWidth_;
    const _Point<float> point_;
    const float angle_;
    const bool invert_;
};

// 0 inside an inner ellipse rising to 1 outside an outer one (the reverse when
// inverted), added to the base mask. Radii are fractions of the shorter
// reference side; aspect divides the first axis.
class AppendRadialGradientOperation : public BaseBrushOperation {
public:
    AppendRadialGradientOperation(_Point<float> centre, float angle, float innerRadius, float outerRadius, float aspect,
                                  bool invert)
        : centre_(centre),
          angle_(angle),
          innerRadius_(innerRadius),
          outerRadius_(outerRadius),
          aspect_(aspect),
          invert_(invert) {}
    void execute(std::shared_ptr<BaseBrushContext> context) override;

private:
    const _Point<float> centre_;
    const float angle_;
    const float innerRadius_;
    const float outerRadius_;
    const float aspect_;
    const bool invert_;
};

class FeatherAndDensityOperation : public BrushOperation {
protected:
    static bool hasFeather(const BrushContext& context) { return context.feather != 0.0f; }
    static bool hasDensity(const BrushContext& context) { return !isFloatEqual(context.density, 100.0f); }
    static bool hasFeatherOrDensity(const BrushContext& context) { return hasFeather(context) || hasDensity(context); }
};

// Saves the mask as the base mask, then blurs it by the feather radius and
// lifts it by the density. Also run directly on temporary preview contexts.
class ApplyFeatherAndDensityOperation : public FeatherAndDensityOperation {
public:
    void apply(BrushContext* context) override;
};

// Takes the mask back from the base mask while feather and density are applied.
class UnapplyFeatherAndDensityOperation : public FeatherAndDensityOperation {
public:
    void apply(BrushContext* context) override;
};

}  // namespace vusk
