#include "raw/NoiseProfile.h"

namespace vusk {

// The built-in table holds no camera yet, so every camera gets the default
// coefficients.
NoiseProfile findNoiseProfile(const std::string&, const std::string&, int) { return NoiseProfile{}; }

}  // namespace vusk
