/*
 * Creates the shared transform pair on first use and reports whether both directions exist.
 */
#include "effects/color/SrgbRoundTrip.h"

#include "frame/Log.h"

namespace vusk {

const SrgbRoundTrip::Pair& SrgbRoundTrip::pair() {
    // Initialised once, even when several threads arrive together. A failed pair is kept, so each
    // later valid() call logs the error again.
    static const Pair shared{PixelColorTransform(createTolvaToSrgbTransform(CmsTransformUse::SharedAcrossThreads)),
                             PixelColorTransform(createSrgbToTolvaTransform(CmsTransformUse::SharedAcrossThreads))};
    return shared;
}

bool SrgbRoundTrip::valid() const {
    const Pair& p = pair();
    const bool made = p.toSrgb.valid() && p.toTolva.valid();
    if (!made) LogError("%s: the sRGB colour transforms cannot be made; its input passes unchanged", effectName_);
    return made;
}

}  // namespace vusk
