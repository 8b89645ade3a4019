#include "effects/color/SrgbRoundTrip.h"

#include "frame/Log.h"

namespace vusk {

SrgbRoundTrip::SrgbRoundTrip(const char* effectName)
    : toSrgb_(createTolvaToSrgbTransform(CmsTransformUse::SharedAcrossThreads)),
      toTolva_(createSrgbToTolvaTransform(CmsTransformUse::SharedAcrossThreads)) {
    if (!valid()) LogError("%s: the sRGB colour transforms cannot be made; its input passes unchanged", effectName);
}

}  // namespace vusk
