/*
 * Checks the basic value types: float comparison, pixel clamping and memory layout, rectangle and
 * size arithmetic, and the library's exception. Expected values are written out by hand, and each
 * test stands alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "core/Types.h"

using namespace vusk;

struct FloatEqualCase {
    float a, b;
    bool equal;
};

// The comparison is strict: even neighbouring floats count as different, near 1 as well as near
// 1000.
TEST(IsFloatEqual, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FloatEqualCase cases[] = {
        {1.0f, 1.0f, true},
        {-2.5f, -2.5f, true},
        {0.0f, 1e-30f, false},  // a non-zero value never equals zero
        {1e-30f, 0.0f, false},
        {-0.0f, 0.0f, true},  // identical by ==
        {1.0f, std::nextafter(1.0f, 2.0f), false},
        {1000.0f, std::nextafter(1000.0f, 0.0f), false},
        {1e-39f, 2e-39f, false},  // difference below the smallest normal float
        {nan, nan, false},
        {1.0f, 2.0f, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isFloatEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(ClampValue, PixelTypes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN clamps to 0 instead of passing through.
    EXPECT_EQ(clampValue(PixelRGB<float>(nan, -0.5f, 1.5f)), PixelRGB<float>(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(clampValue(PixelRGB<float>(0.25f, 1.0f, 0.0f)), PixelRGB<float>(0.25f, 1.0f, 0.0f));
    // Alpha is not clamped but set to 1, whatever came in: 0.3 becomes 1.
    EXPECT_EQ(clampValue(PixelRGBA<float>(0.5f, 2.0f, -1.0f, 0.3f)), PixelRGBA<float>(0.5f, 1.0f, 0.0f, 1.0f));
    // Byte pixels pass through unchanged.
    const PixelRGB<unsigned char> p8(1, 128, 255);
    EXPECT_EQ(clampValue(p8), p8);
}

TEST(PixelTypes, LayoutAndConstruction) {
    EXPECT_EQ(PixelRGB<float>(), PixelRGB<float>(0, 0, 0));
    EXPECT_EQ(PixelRGB<float>(0.5f), PixelRGB<float>(0.5f, 0.5f, 0.5f));
    PixelBGR<unsigned char> bgr(1, 2, 3);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&bgr)[0], 1);  // blue first in memory
    PixelARGB<float> argb(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(reinterpret_cast<float*>(&argb)[0], 0.1f);
}

TEST(Geometry, RectInsetSizeAndStream) {
    const _Rect<int> r{10, 20, 100, 50};
    // An inset moves the origin by its amount and takes twice that from the extent: x 10 + 5 = 15,
    // width 100 - 2 * 5 = 90. A negative inset grows the rectangle.
    EXPECT_EQ(r.inset(5, 5), (_Rect<int>{15, 25, 90, 40}));
    EXPECT_EQ(r.inset(-5, 0), (_Rect<int>{5, 20, 110, 50}));
    // Too large an inset is not clamped: 100 - 2 * 60 = -20, so callers must expect negative
    // extents.
    EXPECT_EQ(r.inset(60, 0).width, -20);
    EXPECT_EQ(r.size(), (_Size<int>{100, 50}));
    EXPECT_EQ((_Size<int>{640, 480}).area(), 307200);
    // Sizes from files: the product is taken in 64 bits, past what an int holds.
    EXPECT_EQ((_Size<int>{65536, 65536}).area(), std::int64_t(1) << 32);
    EXPECT_EQ((_Size<int>{2147483647, 2147483647}).area(), std::int64_t(2147483647) * 2147483647);
    EXPECT_TRUE((_Size<int>{1, 2}) != (_Size<int>{1, 3}));
    std::ostringstream os;
    os << _Size<int>{640, 480};
    EXPECT_EQ(os.str(), "(w:640 h:480)");
}

TEST(VuskExceptionTest, MessageSurvivesCopyAndMove) {
    VuskException e("broken input");
    EXPECT_STREQ(e.what(), "broken input");
    VuskException copied(e);
    // Only the new object is checked, as the one moved from need not keep its text.
    VuskException moved(std::move(copied));
    EXPECT_EQ(moved.msg(), "broken input");
    EXPECT_STREQ(moved.what(), "broken input");
    VuskException assigned("other");
    assigned = moved;
    EXPECT_EQ(assigned.msg(), "broken input");
    try {
        // Caught as std::exception, so handlers that know only the standard base still get the
        // message.
        throw VuskException("thrown");
    } catch (const std::exception& ex) {
        EXPECT_STREQ(ex.what(), "thrown");
    }
}
