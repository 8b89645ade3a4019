// Matrices shared by the colour transforms.
#pragma once

#include <array>
#include <cstddef>

namespace vusk {

namespace color_detail {

// m with each row scaled to sum to one, the row's last entry taking up the
// rounding, so that (m0 + m1) + m2 is exactly 1 in single precision: a matrix
// between two linear spaces then keeps white white and black black.
constexpr std::array<float, 9> rowsSummingToOne(const std::array<double, 9>& m) {
    std::array<float, 9> out{};
    for (std::size_t row = 0; row < 3; ++row) {
        const double* r = m.data() + 3 * row;
        const double sum = r[0] + r[1] + r[2];
        const float a = static_cast<float>(r[0] / sum), b = static_cast<float>(r[1] / sum);
        out[3 * row] = a;
        out[3 * row + 1] = b;
        out[3 * row + 2] = 1.0f - (a + b);
    }
    return out;
}

// The inverse of m, in double.
constexpr std::array<double, 9> inverseOf(const std::array<float, 9>& f) {
    std::array<double, 9> m{};
    for (std::size_t i = 0; i < 9; ++i) m[i] = f[i];
    const double det =
        m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
            (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

constexpr bool rowsSumToOne(const std::array<float, 9>& m) {
    return (m[0] + m[1]) + m[2] == 1.0f && (m[3] + m[4]) + m[5] == 1.0f && (m[6] + m[7]) + m[8] == 1.0f;
}

}  // namespace color_detail

// Linear TolvaRGB (ProPhoto primaries) to linear sRGB, rows giving the
// outputs. The coefficients as published have rows summing to 0.998, 1.002
// and 0.9996, which tints white (an 8-bit white came back as 254, 255, 254);
// scaled to sum to one, white and every grey stay neutral.
inline constexpr std::array<float, 9> kTolvaToSrgbMatrix = color_detail::rowsSummingToOne({
    2.033699,
    -0.727523,
    -0.308183,  //
    -0.228732,
    1.231791,
    -0.000867,  //
    -0.008519,
    -0.153235,
    1.161342,
});
static_assert(color_detail::rowsSumToOne(kTolvaToSrgbMatrix));

// Linear sRGB to linear TolvaRGB: the inverse of the matrix above, its rows
// held to sum to one as well, so that white comes back white.
inline constexpr std::array<float, 9> kSrgbToTolvaMatrix =
    color_detail::rowsSummingToOne(color_detail::inverseOf(kTolvaToSrgbMatrix));
static_assert(color_detail::rowsSumToOne(kSrgbToTolvaMatrix));

}  // namespace vusk
