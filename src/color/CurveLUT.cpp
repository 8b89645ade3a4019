/*
 * Turns control points into a lookup table and reads tables by linear interpolation. buildCurveLUT
 * warps, sorts and scales the points, then sampleNaturalSpline fetches the second derivatives and
 * evaluates the cubic at integer x. Finally buildCurveLUT resamples that table so that it is
 * indexed by the unwarped input again. An empty vector passes up through these steps, and
 * interpolateLUT answers it by returning its input.
 */
#include "color/CurveLUT.h"

#include <algorithm>
#include <cmath>

#include "core/Types.h"

namespace vusk {

// Solves a tridiagonal system in which row i makes the slopes of the two segments meeting at point
// i agree. With two points there is no interior row, both results are 0 and the spline is a
// straight line.
std::vector<float> naturalSplineSecondDerivatives(const CurveControlPoints& points) {
    const std::size_t k = points.size();
    if (k < 2) return {};
    std::vector<double> a(k, 0.0), b(k, 1.0), c(k, 0.0), r(k, 0.0);
    // Rows 0 and k - 1 stay (0, 1, 0 | 0): the natural ends.
    for (std::size_t i = 1; i + 1 < k; ++i) {
        const auto& p0 = points[i - 1];
        const auto& p1 = points[i];
        const auto& p2 = points[i + 1];
        // Differences in single precision, as the points are floats.
        const double dx0 = static_cast<double>(p1.first - p0.first);
        const double dx1 = static_cast<double>(p2.first - p1.first);
        a[i] = dx0 * (1.0 / 6.0);
        b[i] = static_cast<double>(p2.first - p0.first) * (1.0 / 3.0);
        c[i] = dx1 * (1.0 / 6.0);
        r[i] = static_cast<double>(p2.second - p1.second) / dx1 - static_cast<double>(p1.second - p0.second) / dx0;
    }
    // Forward elimination clears the lower diagonal, then the backward pass clears the upper one,
    // leaving r / b as the solution. The second pass relies on a being zero already, so b keeps
    // its value there.
    for (std::size_t i = 1; i < k; ++i) {
        const double f = a[i] / b[i - 1];
        b[i] -= f * c[i - 1];
        a[i] = 0.0;
        r[i] -= f * r[i - 1];
    }
    for (std::size_t i = k - 1; i-- > 0;) {
        const double f = c[i] / b[i + 1];
        b[i] -= f * a[i + 1];
        c[i] = 0.0;
        r[i] -= f * r[i + 1];
    }
    std::vector<float> m(k);
    for (std::size_t i = 0; i < k; ++i) m[i] = static_cast<float>(r[i] / b[i]);
    return m;
}

std::vector<float> sampleNaturalSpline(const CurveControlPoints& points, std::uint32_t steps) {
    const std::vector<float> m = naturalSplineSecondDerivatives(points);
    if (m.empty()) return {};
    const std::size_t n = steps;
    std::vector<float> table(n + 2, 0.0f);
    const double nd = static_cast<double>(n);
    const double invN = 1.0 / nd;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const float x0 = points[k].first, y0 = points[k].second;
        const float x1 = points[k + 1].first, y1 = points[k + 1].second;
        // Neighbouring segments truncate their shared point to the same index, so the half-open
        // ranges neither overlap nor leave a gap. With steps 4 and points (1, 0) and (3, 4), j = 1
        // and 2 give 0 and 0.5; with the flat ends the table is 0, 0, 0.5, 1, 1, 1.
        const long a = static_cast<long>(x0);
        const long b = static_cast<long>(x1);
        const double h = static_cast<double>(x1 - x0);
        for (long j = a; j < b; ++j) {
            const double t = static_cast<double>(static_cast<float>(j) - x0) * (1.0 / h);
            const double u = 1.0 - t;
            const double s =
                ((t * t * t - t) * m[k + 1] + (u * u * u - u) * m[k]) * (h * h) * (1.0 / 6.0) + (y1 * t + y0 * u);
            // A singular system (two points on one x) gives NaN, which lands on 0.
            double v = s > 0.0 ? s : 0.0;
            if (v > nd) v = nd;
            table[static_cast<std::size_t>(j)] = static_cast<float>(v * invN);
        }
    }
    const float invNf = 1.0f / static_cast<float>(n);
    const long first = static_cast<long>(points.front().first);
    for (long j = 0; j < first; ++j) table[static_cast<std::size_t>(j)] = invNf * points.front().second;
    const long last = static_cast<long>(points.back().first);
    const float end = invNf * points.back().second;
    for (long j = last; j < static_cast<long>(n); ++j) table[static_cast<std::size_t>(j)] = end;
    table[n] = end;
    // Guard entry: buildCurveLUT pins its index to steps + 1, not steps.
    table[n + 1] = end;
    return table;
}

std::vector<float> buildCurveLUT(const CurveControlPoints& points, std::uint32_t steps, float gamma) {
    const float invGamma = 1.0f / gamma;
    CurveControlPoints warped;
    warped.reserve(points.size());
    for (const auto& [x, y] : points) {
        // The warped x is held in 0..1 too: a gamma outside its contract must
        // not push a spline knot off the table.
        warped.emplace_back(clampUnit(std::pow(clampUnit(x), invGamma)), clampUnit(y));
    }
    // A single point has no spline; it would leave nothing to read.
    if (warped.size() < 2) return {};
    // The spline needs ascending x. clampUnit has already turned NaN into 0, so the comparison is
    // a consistent order.
    std::sort(warped.begin(), warped.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    const float nf = static_cast<float>(steps);
    for (auto& p : warped) p = {p.first * nf, p.second * nf};
    const std::vector<float> spline = sampleNaturalSpline(warped, steps);
    if (spline.empty()) return {};

    const long maxIndex = static_cast<long>(steps) + 1;
    const float invN = static_cast<float>(1.0 / static_cast<double>(nf));
    std::vector<float> result(static_cast<std::size_t>(steps) + 1);
    for (std::uint32_t i = 0; i <= steps; ++i) {
        // The input gets the same warp as the points, which cancels it. With 256 steps and gamma
        // 2, entry 64 stands for 0.25 and reads spline entry 128, where a control point at x =
        // 0.25 also lands.
        const float pos = std::pow(static_cast<float>(i) * invN, invGamma) * nf;
        // NaN or anything past the guard entry is pinned to the table.
        const long j =
            pos > 0.0f ? std::min(static_cast<long>(std::min(pos, static_cast<float>(maxIndex))), maxIndex) : 0L;
        result[i] = spline[static_cast<std::size_t>(j)];
    }
    return result;
}

float interpolateLUT(const std::vector<float>& table, float x) {
    const std::size_t size = table.size();
    if (size < 2) return x;
    const float t = clampUnit(x) * static_cast<float>(size - 1);
    const std::size_t i = static_cast<std::size_t>(t);
    const float f = t - static_cast<float>(i);
    // At x = 1 the index is the last entry, which has no right neighbour to blend with.
    if (i < size - 1) return (1.0f - f) * table[i] + f * table[i + 1];
    return table[i];
}

}  // namespace vusk
