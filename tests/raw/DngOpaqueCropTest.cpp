#include <gtest/gtest.h>

#include <vector>

#include "raw/DngOpaqueCrop.h"

namespace vusk {
namespace {

std::vector<std::uint8_t> maskWithOpaque(int w, int h, _Rect<int> opaque) {
    std::vector<std::uint8_t> m(static_cast<std::size_t>(w) * h, 0);
    for (int y = opaque.y; y < opaque.y + opaque.height; ++y)
        for (int x = opaque.x; x < opaque.x + opaque.width; ++x) m[static_cast<std::size_t>(y) * w + x] = 255;
    return m;
}

TEST(DngOpaqueCrop, FindsTheRectangleBetweenOpaqueRows) {
    struct Case {
        const char* name;
        int w, h;
        _Rect<int> opaque;
        _Rect<int> expected;
    };
    const Case cases[] = {
        // Columns 10-89 and rows 5-94: left is the last transparent index,
        // right the first transparent one after the run, height y1 - y0.
        {"centred rectangle", 100, 100, {10, 5, 80, 90}, {9, 5, 81, 89}},
        {"fully transparent", 100, 100, {0, 0, 0, 0}, {}},
        // Rows that start opaque keep left 0; a run to the edge ends at width - 1.
        {"fully opaque", 40, 30, {0, 0, 40, 30}, {0, 0, 39, 29}},
        {"a single opaque row", 40, 30, {5, 7, 10, 1}, {}},
    };
    for (const Case& c : cases) {
        const auto mask = maskWithOpaque(c.w, c.h, c.opaque);
        EXPECT_EQ(findOpaqueCropRect(mask.data(), c.w, c.h), c.expected) << c.name;
    }
}

TEST(DngOpaqueCrop, KeepsCoordinatesAbove16Bits) {
    // 70000 wide: 16-bit pairs would wrap the run's right end.
    const int w = 70000, h = 3;
    const auto mask = maskWithOpaque(w, h, {1000, 0, 68000, 3});
    EXPECT_EQ(findOpaqueCropRect(mask.data(), w, h), (_Rect<int>{999, 0, 68001, 2}));
}

}  // namespace
}  // namespace vusk
