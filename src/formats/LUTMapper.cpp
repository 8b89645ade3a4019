#include "formats/LUTMapper.h"

#include <algorithm>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace vusk {

void BaseLUTMapper::resizeTable(int n) {
    const std::size_t k = n > 0 ? static_cast<std::size_t>(n) : 0;
    size = n > 0 ? n : 0;
    table.assign(k, std::vector<std::vector<PixelRGB<float>>>(k, std::vector<PixelRGB<float>>(k)));
}

void BaseLUTMapper::fill(Rule f, int n) {
    if (n < 1) {
        resizeTable(0);
        return;
    }
    const bool shaped = size == n && table.size() == static_cast<std::size_t>(n) &&
                        table[0].size() == static_cast<std::size_t>(n) &&
                        table[0][0].size() == static_cast<std::size_t>(n);
    if (!shaped) resizeTable(n);
    const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    const std::array<float, 3> lo = domainMin;
    const std::array<float, 3> span{domainMax[0] - lo[0], domainMax[1] - lo[1], domainMax[2] - lo[2]};
    // Isolated: a caller holding a lock while it fills must not have this
    // thread steal an outer task that waits for the same lock.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(0, n, [&](int i) {
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    const PixelRGB<float> v = f({i * step, j * step, k * step});
                    table[i][j][k] = {lo[0] + span[0] * v.r, lo[1] + span[1] * v.g, lo[2] + span[2] * v.b};
                }
        });
    });
}

namespace {

struct Cell {
    int lo, hi;
    float f;
};

// The cell index is held inside the grid, so a colour a little outside 0..1
// (or NaN) reads the border cell instead of memory past the table.
inline Cell cellOf(float c, int n) {
    const float t = c * static_cast<float>(n - 1);
    if (!(t > 0.0f)) return {0, n > 1 ? 1 : 0, 0.0f};
    if (!(t < static_cast<float>(n - 1))) return {n - 1, n - 1, 0.0f};
    const int i = static_cast<int>(t);
    return {i, i + 1, t - static_cast<float>(i)};
}

inline PixelRGB<float> mix4(float w0, const PixelRGB<float>& c0, float w1, const PixelRGB<float>& c1, float w2,
                            const PixelRGB<float>& c2, float w3, const PixelRGB<float>& c3) {
    return {w0 * c0.r + w1 * c1.r + w2 * c2.r + w3 * c3.r, w0 * c0.g + w1 * c1.g + w2 * c2.g + w3 * c3.g,
            w0 * c0.b + w1 * c1.b + w2 * c2.b + w3 * c3.b};
}

}  // namespace

PixelRGB<float> TetrahedralLUTMapper::map(const PixelRGB<float>& colour) const {
    const int n = size;
    if (n < 1 || table.size() < static_cast<std::size_t>(n)) return colour;
    const Cell r = cellOf(colour.r, n), g = cellOf(colour.g, n), b = cellOf(colour.b, n);
    const auto at = [this](int i, int j, int k) -> const PixelRGB<float>& { return table[i][j][k]; };
    const PixelRGB<float>& c000 = at(r.lo, g.lo, b.lo);
    const PixelRGB<float>& c111 = at(r.hi, g.hi, b.hi);
    const float dr = r.f, dg = g.f, db = b.f;
    // The six tetrahedra in a fixed order of tests: on ties (equal fractions)
    // the first that holds is taken, so every tie resolves the same way.
    if (dg < db && db > dr && dr > dg)
        return mix4(1.0f - db, c000, db - dr, at(r.lo, g.lo, b.hi), dr - dg, at(r.hi, g.lo, b.hi), dg, c111);
    if (dg >= db && db >= dr)
        return mix4(1.0f - dg, c000, dg - db, at(r.lo, g.hi, b.lo), db - dr, at(r.lo, g.hi, b.hi), dr, c111);
    if (db > dg && dg >= dr)
        return mix4(1.0f - db, c000, db - dg, at(r.lo, g.lo, b.hi), dg - dr, at(r.lo, g.hi, b.hi), dr, c111);
    if (dr >= dg && dg > db)
        return mix4(1.0f - dr, c000, dr - dg, at(r.hi, g.lo, b.lo), dg - db, at(r.hi, g.hi, b.lo), db, c111);
    if (dg > dr && dr >= db)
        return mix4(1.0f - dg, c000, dg - dr, at(r.lo, g.hi, b.lo), dr - db, at(r.hi, g.hi, b.lo), db, c111);
    return mix4(1.0f - dr, c000, dr - db, at(r.hi, g.lo, b.lo), db - dg, at(r.hi, g.lo, b.hi), dg, c111);
}

PixelRGB<float> LinearLUTMapper::map(const PixelRGB<float>& colour) const {
    const int n = std::min<int>(size, static_cast<int>(entries.size()));
    if (n < 1) return colour;
    const auto channel = [&](float x, int c) {
        const float t = clampUnit(x) * static_cast<float>(n - 1);
        const int k = std::min(static_cast<int>(t), n - 1);
        const float f = t - static_cast<float>(k);
        const auto pick = [c](const PixelRGB<float>& e) { return c == 0 ? e.r : (c == 1 ? e.g : e.b); };
        const float lo = pick(entries[static_cast<std::size_t>(k)]);
        const float hi = pick(entries[static_cast<std::size_t>(std::min(k + 1, n - 1))]);
        const float v = lo + (hi - lo) * f;
        return (v - domainMin[c]) / (domainMax[c] - domainMin[c]);
    };
    return {channel(colour.r, 0), channel(colour.g, 1), channel(colour.b, 2)};
}

void LinearLUTMapper::fill(Rule, int) {}

}  // namespace vusk
