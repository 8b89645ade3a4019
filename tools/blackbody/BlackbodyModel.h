// Model behind the built-in blackbody colour table (filters/BlackbodyTable.inc).
//
// A row is the colour of an ideal blackbody radiator: Planck's law integrated
// against the CIE 1931 2-degree colour-matching functions (the standard 5 nm
// table, 360..830 nm), taken to linear RGB and scaled so that its largest
// channel is 1. The RGB matrix is the least-squares fit to the anchor rows the
// table must keep; no linear RGB space reproduces all anchors to four decimals
// (the best fit is off by about 0.016), so the remaining difference is
// interpolated between neighbouring anchors in log-ratio space, linearly in
// reciprocal temperature. Anchor rows therefore come out exactly, and the rows
// between them follow the blackbody curve's shape.
//
// Header-only so that the generator program and the tests share one model.
#pragma once

#include <array>
#include <cmath>
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vusk::blackbody {

struct Rgb {
    double r, g, b;
};

struct AnchorRow {
    int kelvin;
    Rgb rgb;
};

// Rows the table keeps verbatim.
inline const std::vector<AnchorRow>& anchorRows() {
    static const std::vector<AnchorRow> rows = {
        {2000, {1.0000, 0.2647, 0.0100}},  {2100, {1.0000, 0.2889, 0.0120}},  {2500, {1.0000, 0.3814, 0.0588}},
        {3000, {1.0000, 0.4870, 0.1411}},  {4000, {1.0000, 0.6636, 0.3583}},  {5000, {1.0000, 0.7992, 0.6045}},
        {5400, {1.0000, 0.8437, 0.7032}},  {6000, {1.0000, 0.9019, 0.8473}},  {6500, {1.0000, 0.9436, 0.9621}},
        {6600, {1.0000, 0.9513, 0.9844}},  {6700, {0.9937, 0.9526, 1.0000}},  {7000, {0.9337, 0.9150, 1.0000}},
        {8000, {0.7874, 0.8187, 1.0000}},  {10000, {0.6268, 0.7039, 1.0000}}, {12000, {0.5431, 0.6389, 1.0000}},
        {17000, {0.4474, 0.5586, 1.0000}}, {22000, {0.4064, 0.5219, 1.0000}}, {32000, {0.3702, 0.4879, 1.0000}},
        {40000, {0.3563, 0.4745, 1.0000}},
    };
    return rows;
}

inline constexpr int kFirstKelvin = 2000;
inline constexpr int kStepKelvin = 100;
inline constexpr int kRowCount = 381;
// Up to this temperature red is the largest channel, above it blue.
inline constexpr int kLastRedRow = 6600;

struct CmfSample {
    int nm;
    double x, y, z;
};

// CIE 1931 2-degree standard observer, 5 nm steps.
inline const std::array<CmfSample, 95>& cie1931() {
    static const std::array<CmfSample, 95> t = {{
        {360, 0.0001299, 3.917e-06, 0.0006061},
        {365, 0.0002321, 6.965e-06, 0.001086},
        {370, 0.0004149, 1.239e-05, 0.001946},
        {375, 0.0007416, 2.202e-05, 0.003486},
        {380, 0.001368, 3.9e-05, 0.006450001},
        {385, 0.002236, 6.4e-05, 0.01054999},
        {390, 0.004243, 0.00012, 0.02005001},
        {395, 0.00765, 0.000217, 0.03621},
        {400, 0.01431, 0.000396, 0.06785001},
        {405, 0.02319, 0.00064, 0.1102},
        {410, 0.04351, 0.00121, 0.2074},
        {415, 0.07763, 0.00218, 0.3713},
        {420, 0.13438, 0.004, 0.6456},
        {425, 0.21477, 0.0073, 1.0390501},
        {430, 0.2839, 0.0116, 1.3856},
        {435, 0.3285, 0.01684, 1.62296},
        {440, 0.34828, 0.023, 1.74706},
        {445, 0.34806, 0.0298, 1.7826},
        {450, 0.3362, 0.038, 1.77211},
        {455, 0.3187, 0.048, 1.7441},
        {460, 0.2908, 0.06, 1.6692},
        {465, 0.2511, 0.0739, 1.5281},
        {470, 0.19536, 0.09098, 1.28764},
        {475, 0.1421, 0.1126, 1.0419},
        {480, 0.09564, 0.13902, 0.8129501},
        {485, 0.05795001, 0.1693, 0.6162},
        {490, 0.03201, 0.20802, 0.46518},
        {495, 0.0147, 0.2586, 0.3533},
        {500, 0.0049, 0.323, 0.272},
        {505, 0.0024, 0.4073, 0.2123},
        {510, 0.0093, 0.503, 0.1582},
        {515, 0.0291, 0.6082, 0.1117},
        {520, 0.06327, 0.71, 0.07824999},
        {525, 0.1096, 0.7932, 0.05725001},
        {530, 0.1655, 0.862, 0.04216},
        {535, 0.2257499, 0.9148501, 0.02984},
        {540, 0.2904, 0.954, 0.0203},
        {545, 0.3597, 0.9803, 0.0134},
        {550, 0.4334499, 0.9949501, 0.008749999},
        {555, 0.5120501, 1, 0.005749999},
        {560, 0.5945, 0.995, 0.0039},
        {565, 0.6784, 0.9786, 0.002749999},
        {570, 0.7621, 0.952, 0.0021},
        {575, 0.8425, 0.9154, 0.0018},
        {580, 0.9163, 0.87, 0.001650001},
        {585, 0.9786, 0.8163, 0.0014},
        {590, 1.0263, 0.757, 0.0011},
        {595, 1.0567, 0.6949, 0.001},
        {600, 1.0622, 0.631, 0.0008},
        {605, 1.0456, 0.5668, 0.0006},
        {610, 1.0026, 0.503, 0.00034},
        {615, 0.9384, 0.4412, 0.00024},
        {620, 0.8544499, 0.381, 0.00019},
        {625, 0.7514, 0.321, 0.0001},
        {630, 0.6424, 0.265, 4.999999e-05},
        {635, 0.5419, 0.217, 3e-05},
        {640, 0.4479, 0.175, 2e-05},
        {645, 0.3608, 0.1382, 1e-05},
        {650, 0.2835, 0.107, 0},
        {655, 0.2187, 0.0816, 0},
        {660, 0.1649, 0.061, 0},
        {665, 0.1212, 0.04458, 0},
        {670, 0.0874, 0.032, 0},
        {675, 0.0636, 0.0232, 0},
        {680, 0.04677, 0.017, 0},
        {685, 0.0329, 0.01192, 0},
        {690, 0.0227, 0.00821, 0},
        {695, 0.01584, 0.005723, 0},
        {700, 0.01135916, 0.004102, 0},
        {705, 0.008110916, 0.002929, 0},
        {710, 0.005790346, 0.002091, 0},
        {715, 0.004109457, 0.001484, 0},
        {720, 0.002899327, 0.001047, 0},
        {725, 0.00204919, 0.00074, 0},
        {730, 0.001439971, 0.00052, 0},
        {735, 0.0009999493, 0.0003611, 0},
        {740, 0.0006900786, 0.0002492, 0},
        {745, 0.0004760213, 0.0001719, 0},
        {750, 0.0003323011, 0.00012, 0},
        {755, 0.0002348261, 8.48e-05, 0},
        {760, 0.0001661505, 6e-05, 0},
        {765, 0.000117413, 4.24e-05, 0},
        {770, 8.307527e-05, 3e-05, 0},
        {775, 5.870652e-05, 2.12e-05, 0},
        {780, 4.150994e-05, 1.499e-05, 0},
        {785, 2.935326e-05, 1.06e-05, 0},
        {790, 2.067383e-05, 7.4657e-06, 0},
        {795, 1.455977e-05, 5.2578e-06, 0},
        {800, 1.025398e-05, 3.7029e-06, 0},
        {805, 7.221456e-06, 2.6078e-06, 0},
        {810, 5.085868e-06, 1.8366e-06, 0},
        {815, 3.581652e-06, 1.2934e-06, 0},
        {820, 2.522525e-06, 9.1093e-07, 0},
        {825, 1.776509e-06, 6.4153e-07, 0},
        {830, 1.251141e-06, 4.5181e-07, 0},
    }};
    return t;
}

// Tristimulus values of a blackbody at kelvin, normalised to Y = 1.
inline std::array<double, 3> blackbodyXyz(double kelvin) {
    constexpr double c2 = 1.4388e-2;  // second radiation constant, m K
    double X = 0, Y = 0, Z = 0;
    for (const CmfSample& s : cie1931()) {
        const double l = s.nm * 1e-9;
        const double radiance = 1.0 / (std::pow(l, 5) * (std::exp(c2 / (l * kelvin)) - 1.0));
        X += radiance * s.x;
        Y += radiance * s.y;
        Z += radiance * s.z;
    }
    return {X / Y, 1.0, Z / Y};
}

using Matrix = std::array<std::array<double, 3>, 3>;

// Index of the channel that is 1 in a row of this temperature.
inline int maxChannel(int kelvin) { return kelvin <= kLastRedRow ? 0 : 2; }

inline double channel(const Rgb& c, int i) { return i == 0 ? c.r : (i == 1 ? c.g : c.b); }

// Least-squares XYZ-to-RGB matrix for the anchors: for each anchor and each
// channel j that is not the largest one k, row_j . xyz - c_j * row_k . xyz = 0,
// weighted by 1 / c_j so small channels count relatively. The overall scale
// is free, so the green-from-Y entry is pinned to its sRGB value.
inline Matrix fitMatrix() {
    constexpr int pinned = 4;
    constexpr double pinnedValue = 1.8760108;
    double N[8][9] = {};
    for (const AnchorRow& a : anchorRows()) {
        const auto v = blackbodyXyz(a.kelvin);
        const int k = maxChannel(a.kelvin);
        for (int j = 0; j < 3; ++j) {
            if (j == k) continue;
            const double cj = channel(a.rgb, j);
            const double w = 1.0 / std::max(cj, 0.05);
            double e[9] = {};
            for (int q = 0; q < 3; ++q) {
                e[j * 3 + q] += v[q] * w;
                e[k * 3 + q] -= cj * v[q] * w;
            }
            double row[8];
            for (int i = 0, n = 0; i < 9; ++i)
                if (i != pinned) row[n++] = e[i];
            const double rhs = -e[pinned] * pinnedValue;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) N[r][c] += row[r] * row[c];
                N[r][8] += row[r] * rhs;
            }
        }
    }
    // Gauss-Jordan elimination with partial pivoting on the normal equations.
    for (int c = 0; c < 8; ++c) {
        int p = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(N[r][c]) > std::fabs(N[p][c])) p = r;
        for (int k = 0; k < 9; ++k) std::swap(N[c][k], N[p][k]);
        for (int r = 0; r < 8; ++r) {
            if (r == c) continue;
            const double f = N[r][c] / N[c][c];
            for (int k = c; k < 9; ++k) N[r][k] -= f * N[c][k];
        }
    }
    Matrix m{};
    int n = 0;
    for (int i = 0; i < 9; ++i) {
        if (i == pinned) {
            m[i / 3][i % 3] = pinnedValue;
        } else {
            m[i / 3][i % 3] = N[n][8] / N[n][n];
            ++n;
        }
    }
    return m;
}

// The model colour alone, scaled so that the row's largest channel is 1.
inline Rgb modelRgb(const Matrix& m, int kelvin) {
    const auto v = blackbodyXyz(kelvin);
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    const double top = c[maxChannel(kelvin)];
    return {c[0] / top, c[1] / top, c[2] / top};
}

// Row of the table for kelvin (a multiple of 100 in 2000..40000), before rounding.
inline Rgb tableRow(const Matrix& m, int kelvin) {
    const auto& anchors = anchorRows();
    std::size_t hi = 0;
    while (anchors[hi].kelvin < kelvin) ++hi;
    if (anchors[hi].kelvin == kelvin) return anchors[hi].rgb;
    const AnchorRow& lo = anchors[hi - 1];
    const AnchorRow& up = anchors[hi];
    // The red and blue regions meet between two neighbouring anchors, so both
    // neighbours share the row's largest channel.
    const int k = maxChannel(kelvin);
    const double t = (1.0 / kelvin - 1.0 / lo.kelvin) / (1.0 / up.kelvin - 1.0 / lo.kelvin);
    const Rgb model = modelRgb(m, kelvin);
    const Rgb mLo = modelRgb(m, lo.kelvin);
    const Rgb mUp = modelRgb(m, up.kelvin);
    double out[3];
    for (int j = 0; j < 3; ++j) {
        if (j == k) {
            out[j] = 1.0;
            continue;
        }
        const double dLo = std::log(channel(lo.rgb, j) / channel(mLo, j));
        const double dUp = std::log(channel(up.rgb, j) / channel(mUp, j));
        out[j] = std::min(1.0, channel(model, j) * std::exp(dLo + (dUp - dLo) * t));
    }
    return {out[0], out[1], out[2]};
}

inline double round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// All 381 rows, rounded to four decimals.
inline std::vector<Rgb> generateTable() {
    const Matrix m = fitMatrix();
    std::vector<Rgb> rows;
    rows.reserve(kRowCount);
    for (int i = 0; i < kRowCount; ++i) {
        const Rgb c = tableRow(m, kFirstKelvin + kStepKelvin * i);
        rows.push_back({round4(c.r), round4(c.g), round4(c.b)});
    }
    return rows;
}

}  // namespace vusk::blackbody
