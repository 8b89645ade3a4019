// The denoise of the filters area registers the tiled filters through this
// hook before each run, since it may not reach this area itself.
#include "filters/HIFilterDenoise.h"
#include "gpu/HIFilters.h"

namespace vusk {

namespace {

void registerForDenoise() { registerHIFilters(false); }

[[maybe_unused]] const bool kHooked = (setHIFilterRegistration(registerForDenoise), true);

}  // namespace

}  // namespace vusk
