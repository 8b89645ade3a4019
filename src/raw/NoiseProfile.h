// The noise coefficients of a camera at an ISO, handed on to the denoising
// demosaic paths.
#pragma once

#include <string>
#include <vector>

namespace vusk {

struct NoiseProfile {
    // Per channel: variance = a * signal + b.
    float a[3] = {0.0001f, 0.0001f, 0.0001f};
    float b[3] = {0.0f, 0.0f, 0.0f};
    // Six sampled curves; empty in the default profile.
    std::vector<float> curves[6];
};

// The built-in profile of the camera at iso; the default profile for a camera
// the table does not hold (the table has no entries yet).
NoiseProfile findNoiseProfile(const std::string& maker, const std::string& model, int iso);

}  // namespace vusk
