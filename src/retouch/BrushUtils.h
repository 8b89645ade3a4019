// The drawing core of every brush: pointer positions of a stroke become round,
// soft-edged dabs composited into a context's masks. The stroke mask A keeps
// the largest coverage any dab of the stroke left at a pixel, the base mask B
// is the mask before the stroke, and the mask C is B combined with A by the
// brush mode. Finishing makes C the new base; cancelling restores C from B.
// Positions are normalised canvas coordinates; on a working context they and
// the dab are mapped into its pixel grid.
#pragma once

#include <memory>
#include <vector>

#include "core/AffineTransform.h"
#include "core/MaskImage.h"
#include "retouch/BrushContext.h"

namespace vusk::BrushUtils {

struct DabGeometry {
    float innerRadius, outerRadius, opacity;
};

// Entries of the fall-off table, indexed by the distance over the outer radius.
inline constexpr int kFalloffEntries = 1024;

// Stamps the dabs due at position, reports the changed rectangle through out
// and the callback; false (the context's result cleared) when nothing was drawn.
bool processStroke(_Point<float> position, BrushSetting setting, BaseBrushContext* context, _Rect<int>& out);
void processFinishStroke(BaseBrushContext* context);
bool processCancelStroke(BaseBrushContext* context, _Rect<int>& out);
// The dab positions due, advancing the context's last stroke point.
std::vector<_Point<float>> generateStrokeBrushes(_Point<float> position, BrushSetting setting,
                                                 BaseBrushContext* context);
// The dab at the context's scale; empty when none can be made.
std::shared_ptr<MaskImage> getStrokeBrushDab(BrushSetting setting, BaseBrushContext* context);
// Rebuilds the context's dab when its radii or opacity changed; true when rebuilt.
bool updateBrushDab(BrushSetting setting, BaseBrushContext* context);
// Empty for radii that give no finite dab.
std::shared_ptr<MaskImage> createBrushDab(BrushSetting setting, BaseBrushContext* context);
DabGeometry brushDabGeometry(BrushSetting setting, const BaseBrushContext* context);
// Canvas pixels to the context's pixel grid: the identity on a full-resolution
// context, the crop, region and scale of its settings on a working one.
AffineTransform canvasToGrid(const BaseBrushContext& context);

}  // namespace vusk::BrushUtils
