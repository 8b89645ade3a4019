#include "profiles/LensMapper.h"

namespace vusk {

LensMapper::LensMapper(std::shared_ptr<LensProfile>, float, float, float, float, bool, int, int) {}

void LensMapper::mapPoint(float&, float&, float) const {}

void LensMapper::mapChannelPoint(float&, float&, int) const {}

float LensMapper::vignettingGain(float, float) const { return 1.0f; }

bool interpolateLensModel(const LensProfile&, LensModelKind, float, float, float, LensModelParams*, LensModelParams*,
                          LensModelParams*) {
    return false;
}

void fitToImage(LensModelParams&, float, float, float, int, int) {}

}  // namespace vusk
