/*
 * Fills polygons into small images and compares the pixels with expected ones. The first test
 * checks every pixel against a predicate written beside the vertices, so stray paint fails as well
 * as missing paint; the second checks that both ways of passing a four-float value agree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "filters/FillPolygon.h"

namespace vusk {
namespace {

TEST(FillPolygon, PaintsTheExpectedPixels) {
    const int w = 12, h = 10;
    struct Case {
        const char* name;
        std::vector<_Point<int>> vertices;
        // A plain function pointer is enough, as the lambdas capture nothing.
        bool (*inside)(int x, int y);
    };
    const Case cases[] = {
        // Rows y0 + 1 ... y1, columns x0 ... x1 - 1.
        {"rectangle",
         {{2, 1}, {7, 1}, {7, 5}, {2, 5}},
         [](int x, int y) { return y >= 2 && y <= 5 && x >= 2 && x < 7; }},
        {"off the image", {{-5, -3}, {30, -3}, {30, 4}, {-5, 4}}, [](int, int y) { return y >= 0 && y <= 4; }},
        {"no vertices", {}, [](int, int) { return false; }},
        // A bow tie: crossings 0, y, 8 - y and 8 pair as [0, min) and [max, 8).
        {"self-intersecting",
         {{0, 0}, {8, 8}, {8, 0}, {0, 8}},
         [](int x, int y) {
             // Row 2 crosses at 0, 2, 6 and 8, which paints columns 0, 1, 6 and 7. In row 4 the
             // inner crossings meet and columns 0 to 7 are painted; in row 8 both spans are empty.
             if (y < 1 || y > 8) return false;
             const int lo = y < 8 - y ? y : 8 - y, hi = y < 8 - y ? 8 - y : y;
             return x < lo || (x >= hi && x < 8);
         }},
    };
    for (const Case& c : cases) {
        std::vector<float> img(w * h, 0.0f);
        fillPolygon(img.data(), w, h, c.vertices.data(), static_cast<int>(c.vertices.size()), 1.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(img[y * w + x], c.inside(x, y) ? 1.0f : 0.0f) << c.name << " at " << x << "," << y;
    }
}

TEST(FillPolygon, FourFloatPixelsTakeTheWholeValue) {
    const int w = 6, h = 5;
    const std::vector<_Point<int>> square{{1, 0}, {4, 0}, {4, 3}, {1, 3}};
    const float components[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<PixelARGB<float>> a(w * h), b(w * h);
    fillPolygon(a.data(), w, h, square.data(), 4, PixelARGB<float>(0.25f, 0.5f, 0.75f, 1.0f));
    fillPolygon(b.data(), w, h, square.data(), 4, components);
    EXPECT_EQ(a, b);
    // The square paints rows 1 to 3 and columns 1 to 3, so (1, 1) is its first painted pixel,
    // while row 0 and column 4 lie just outside and keep the default value.
    EXPECT_EQ(a[1 * w + 1], PixelARGB<float>(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(a[0 * w + 1], PixelARGB<float>());
    EXPECT_EQ(a[1 * w + 4], PixelARGB<float>());
}

}  // namespace
}  // namespace vusk
