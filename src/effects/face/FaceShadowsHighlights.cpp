#include "effects/face/FaceShadowsHighlights.h"

namespace vusk {

void applyFaceShadowsHighlights(FaceSource, FaceImage, MaskSource, float, float, float, float) {}

}  // namespace vusk
