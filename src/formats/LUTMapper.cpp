/*
 * Bakes a colour rule into a 3-D grid and maps colours through 3-D and 1-D tables. fill writes the
 * nested table that the tetrahedral map then reads, so the two must not overlap in time.
 * FlatColorTable takes a snapshot of that same table, while the 1-D mapper reads only its own
 * entries and treats each channel separately.
 */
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
    // A grid already of this shape is overwritten in place without a new allocation. The tests run
    // left to right, so table[0] is only touched once the table is known to have n >= 1 slices.
    const bool shaped = size == n && table.size() == static_cast<std::size_t>(n) &&
                        table[0].size() == static_cast<std::size_t>(n) &&
                        table[0][0].size() == static_cast<std::size_t>(n);
    if (!shaped) resizeTable(n);
    // With n = 33 the step is 1/32, so indices 0 to 32 reach the rule as 0 to 1. A single point
    // has no spacing, and the zero avoids a division by zero.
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

PixelRGB<float> TetrahedralLUTMapper::map(const PixelRGB<float>& colour) const {
    const int n = size;
    if (n < 1 || table.size() < static_cast<std::size_t>(n)) return colour;
    return lut_detail::tetrahedral(colour, n,
                                   [this](int i, int j, int k) -> const PixelRGB<float>& { return table[i][j][k]; });
}

FlatColorTable::FlatColorTable(const BaseLUTMapper& from) {
    const int n = from.size;
    if (n < 1) return;
    const auto k = static_cast<std::size_t>(n);
    if (from.table.size() < k) return;
    for (std::size_t i = 0; i < k; ++i) {
        if (from.table[i].size() < k) return;
        for (std::size_t j = 0; j < k; ++j)
            if (from.table[i][j].size() < k) return;
    }
    cells_.reserve(k * k * k + 1);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < k; ++j)
            cells_.insert(cells_.end(), from.table[i][j].begin(), from.table[i][j].begin() + n);
    // The spare entry: a four-float read of the last entry stays inside.
    cells_.emplace_back();
    // Set last, so each early return above leaves n_ at 0 and the table reports itself empty.
    n_ = n;
}

PixelRGB<float> LinearLUTMapper::map(const PixelRGB<float>& colour) const {
    const int n = std::min<int>(size, static_cast<int>(entries.size()));
    if (n < 1) return colour;
    const auto channel = [&](float x, int c) {
        // With 5 entries, 0.6 gives t = 2.4, so k = 2 and f = 0.4: the result lies 40% of the way
        // from entry 2 to entry 3.
        const float t = clampUnit(x) * static_cast<float>(n - 1);
        const int k = std::min(static_cast<int>(t), n - 1);
        const float f = t - static_cast<float>(k);
        const auto pick = [c](const PixelRGB<float>& e) { return c == 0 ? e.r : (c == 1 ? e.g : e.b); };
        const float lo = pick(entries[static_cast<std::size_t>(k)]);
        // At x = 1, k is already n - 1; the min makes hi the same entry instead of reading one
        // past the end.
        const float hi = pick(entries[static_cast<std::size_t>(std::min(k + 1, n - 1))]);
        const float v = lo + (hi - lo) * f;
        return (v - domainMin[c]) / (domainMax[c] - domainMin[c]);
    };
    return {channel(colour.r, 0), channel(colour.g, 1), channel(colour.b, 2)};
}

void LinearLUTMapper::fill(Rule, int) {}

}  // namespace vusk
