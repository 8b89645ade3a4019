/*
 * Reduces each mask row to one pair of column bounds, then tries every pair of rows that have such
 * bounds and keeps the rectangle of largest area. The mask is read once, but the pair search grows
 * with the square of the height.
 */
#include "raw/DngOpaqueCrop.h"

#include <algorithm>

#include "core/MemoryManager.h"

namespace vusk {

namespace {

constexpr std::uint8_t kOpaque = 255;

// A right of 0 means that no end has been recorded; the pair search skips such rows.
struct RowRun {
    std::int32_t left, right;
};

}  // namespace

_Rect<int> findOpaqueCropRect(const std::uint8_t* mask, int width, int height) {
    if (mask == nullptr || width <= 0 || height <= 0) return {};
    MemoryManager* pool = MemoryManager::instance();
    // Pool memory has no owner object, so any exit added before the free below must release it
    // too.
    auto* runs = reinterpret_cast<RowRun*>(pool->allocate(static_cast<std::uint64_t>(height) * sizeof(RowRun)));

    // Per row: left ends as the last index of a leading non-opaque run and
    // right as the first non-opaque index after the opaque run that follows.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = mask + static_cast<std::int64_t>(y) * width;
        RowRun run{0, 0};
        for (int x = 0; x < width; ++x) {
            if (row[x] != kOpaque) {
                if (x == 0 || run.left == x - 1)
                    run.left = x;
                else if (run.right == 0)
                    run.right = x;
            } else if (x == width - 1 && run.right == 0) {
                run.right = width - 1;
            }
        }
        runs[y] = run;
    }

    _Rect<int> best;
    std::int64_t bestArea = 0;
    for (int y0 = 0; y0 < height; ++y0) {
        if (runs[y0].right == 0) continue;
        for (int y1 = y0; y1 < height; ++y1) {
            if (runs[y1].right == 0) continue;
            // Only columns shared by both rows count; disjoint runs give a width of zero or less.
            const std::int32_t left = std::max(runs[y0].left, runs[y1].left);
            const std::int32_t right = std::min(runs[y0].right, runs[y1].right);
            const std::int64_t w = right - left;
            const std::int64_t area = w * (y1 - y0);
            // The strict comparison keeps the first of equal areas, and a row paired with itself
            // has area 0, so it never wins.
            if (w > 0 && area > bestArea) {
                bestArea = area;
                best = {left, y0, static_cast<int>(w), y1 - y0};
            }
        }
    }
    pool->free(reinterpret_cast<unsigned char*>(runs));
    return best;
}

}  // namespace vusk
