// The noise model of a camera at an ISO, looked up in the built-in table and
// handed on to the denoising demosaic paths.
#pragma once

#include <array>
#include <iostream>
#include <span>
#include <string>

#include "color/Curve.h"
#include "raw/NoiseProfileTable.h"

namespace vusk {

struct NoiseProfile {
    // Per channel, the noise of a sample x has the variance a * x + b * b:
    // a the signal-dependent (Poisson) part, b the deviation of the constant
    // (Gaussian) part.
    float a[3] = {0.0001f, 0.0001f, 0.0001f};
    float b[3] = {0.0f, 0.0f, 0.0f};
    // Six sampled curves for the development that receives the profile;
    // empty here.
    std::array<grfx::curve_t, 6> curves{};

    NoiseProfile() = default;
    NoiseProfile(float a0, float a1, float a2, float b0, float b1, float b2);

    // The generalised Anscombe transform of x for channel c: its noise then
    // has a variance close to 1.
    float forwardTransform(float x, int c) const;
    // The closed-form approximation of the unbiased inverse of the forward
    // transform; 0 below 0.5 and for NaN.
    float inverseTransform(float y, int c) const;
};

// The profile of the camera at iso in the given table: the camera is found by
// the canonical form of maker + " " + model, only the middle coefficient of
// each record is used for all three channels, linearly interpolated in ISO
// and clamped at both ends. A camera the table does not hold gets the default
// profile; a found one is reported on the console stream.
NoiseProfile findNoiseProfile(const NoiseProfileTable& table, const std::string& maker, const std::string& model,
                              int iso);
// The same in the built-in table.
NoiseProfile findNoiseProfile(const std::string& maker, const std::string& model, int iso);

// Developer tool: writes the declaration of a table with the profiles of the
// JSON noise-profile database at path to out. A file that does not parse is
// reported on err and gives the empty table; a missing key, a value that does
// not convert or fewer than three coefficients throw the property-tree
// reader's error and write nothing. Given cameras, the table keeps only
// those keys, and each listed camera the database lacks is named on err.
// Returns false when the file did not parse or a listed camera is missing.
bool generateNoiseProfileSource(const std::string& path, std::ostream& out = std::cout, std::ostream& err = std::cerr,
                                std::span<const char* const> cameras = {});

}  // namespace vusk
