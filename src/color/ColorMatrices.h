// Matrices shared by the colour transforms.
#pragma once

#include <array>
#include <cstddef>

namespace vusk {

// Linear TolvaRGB (ProPhoto primaries) to linear sRGB, rows giving the outputs.
inline constexpr std::array<float, 9> kTolvaToSrgbMatrix{
    2.033699f, -0.727523f, -0.308183f,  //
    -0.228732f, 1.231791f, -0.000867f,  //
    -0.008519f, -0.153235f, 1.161342f,
};

}  // namespace vusk
