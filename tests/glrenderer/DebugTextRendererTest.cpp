/*
 * Checks that text and single glyph bitmaps are blended onto float RGB images exactly where the
 * layout and clipping rules put them. Pixels from the blend function are compared with arithmetic;
 * whole strings are checked by where their lit rows and columns fall and by comparing two
 * drawings, so no reference picture is needed. Row 0 is the top of an image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "glrenderer/BuiltinFonts.h"
#include "glrenderer/DebugTextRenderer.h"

using namespace vusk;

namespace {

std::shared_ptr<ImageDataRGBf> uniform(int width, int height, float value = 0.0f) {
    return std::make_shared<ImageDataRGBf>(_Size<int>{width, height}, PixelRGB<float>(value), LINEAR_SRGB);
}

// Uses a new renderer per call, so two pictures that are compared do not come from the same
// renderer object.
std::shared_ptr<ImageDataRGBf> drawn(const std::string& text, int width = 160, int height = 128) {
    DebugTextRenderer renderer;
    auto image = uniform(width, height);
    renderer.drawText(image, text);
    return image;
}

bool samePixels(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y))) return false;
    return true;
}

// Looks at red only: text blends towards white, so on a black image a lit pixel has red above 0
// along with green and blue.
bool rowLit(const ImageDataRGBf& image, int y) {
    for (int x = 0; x < image.width(); ++x)
        if (image.at(x, y).r != 0.0f) return true;
    return false;
}

// The lowest row with text in rows [from, to), or -1.
int lowestLitRow(const ImageDataRGBf& image, int from, int to) {
    for (int y = to - 1; y >= from; --y)
        if (rowLit(image, y)) return y;
    return -1;
}

// The leftmost column with text in rows [from, to), or the width.
int leftmostLitColumn(const ImageDataRGBf& image, int from = 0, int to = -1) {
    if (to < 0) to = image.height();
    int left = image.width();
    // left doubles as the loop bound, so a later row is searched only left of the best column so
    // far. With nothing lit it keeps the width.
    for (int y = from; y < to; ++y)
        for (int x = 0; x < left; ++x)
            if (image.at(x, y).r != 0.0f) left = x;
    return left;
}

}  // namespace

TEST(BuiltinFontsTest, FindsTheFontOnlyUnderItsExactName) {
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"Helvetica.ttc", true}, {"helvetica.ttc", false},  {"HELVETICA.TTC", false},
        {"Helvetica", false},    {"Helvetica.ttc ", false}, {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Starts non-zero so that the check after a miss proves the function wrote 0 itself.
        std::size_t size = 12345;
        const unsigned char* data = findBuiltinFont(c.name, &size);
        EXPECT_EQ(data != nullptr, c.found);
        if (!c.found) {
            EXPECT_EQ(size, 0u);
            continue;
        }
        ASSERT_GT(size, 12u);
        // A TrueType file or collection begins with its version tag.
        const unsigned char trueType[] = {0, 1, 0, 0};
        EXPECT_TRUE(std::memcmp(data, trueType, 4) == 0 || std::memcmp(data, "ttcf", 4) == 0);
    }
}

TEST(DebugTextRendererTest, BlendTurnsCoverageIntoWhite) {
    struct Case {
        float value;
        unsigned char coverage;
        float expected;
    };
    // With a = coverage / 255 the result is value * (1 - a) + a * a, so coverage is squared. 128
    // on black gives 0.50196 squared, 0.25197; 51 on 0.25 gives 0.25 * 0.8 + 0.2 * 0.2 = 0.24.
    // Coverage 0 keeps even values outside 0 to 1, such as -1.
    const Case cases[] = {
        {0.0f, 255, 1.0f}, {0.0f, 128, 0.25197f}, {2.0f, 255, 1.0f},
        {0.5f, 0, 0.5f},   {-1.0f, 0, -1.0f},     {0.25f, 51, 0.25f * 0.8f + 0.04f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " under " << int(c.coverage));
        ImageDataRGBf image({1, 1}, PixelRGB<float>(c.value), LINEAR_SRGB);
        blendGlyphBitmap(image, {&c.coverage, 1, 1, 1}, 0, 0);
        EXPECT_NEAR(image.at(0, 0).r, c.expected, 1e-5f);
        EXPECT_NEAR(image.at(0, 0).g, c.expected, 1e-5f);
        EXPECT_NEAR(image.at(0, 0).b, c.expected, 1e-5f);
    }
}

TEST(DebugTextRendererTest, BlendClipsTheBitmapAtEveryEdge) {
    // Three columns, two rows, rows four bytes apart; every texel its own coverage.
    const unsigned char coverage[] = {10, 20, 30, 99, 40, 50, 60, 99};
    // Width 3, height 2 and 4 bytes per row; the 99 that ends each row is padding, and would
    // change a pixel if the blend stepped by width or read too far.
    const GlyphBitmap bitmap{coverage, 3, 2, 4};
    struct Case {
        const char* edge;
        int x, y;
    };
    const Case cases[] = {
        {"inside", 1, 1},     {"left", -2, 1},        {"top", 1, -1},     {"right", 3, 2},        {"bottom", 0, 3},
        {"top-left", -1, -1}, {"bottom-right", 3, 3}, {"outside", 4, -2}, {"far outside", -9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        ImageDataRGBf image({4, 4}, PixelRGB<float>(0.0f), LINEAR_SRGB);
        blendGlyphBitmap(image, bitmap, c.x, c.y);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Maps the image pixel back into the bitmap; a pixel outside it has to stay black.
                // On black the blend leaves a * a, so 60 gives 0.2353 squared, about 0.0554.
                const int col = x - c.x, row = y - c.y;
                const bool under = col >= 0 && col < 3 && row >= 0 && row < 2;
                const float a = under ? coverage[row * 4 + col] / 255.0f : 0.0f;
                EXPECT_NEAR(image.at(x, y).g, a * a, 1e-6f) << x << "," << y;
            }
    }
}

TEST(DebugTextRendererTest, OpensTheBuiltinFont) { EXPECT_TRUE(DebugTextRenderer().isReady()); }

TEST(DebugTextRendererTest, NothingIsDrawnForAnEmptyTextOrImage) {
    DebugTextRenderer renderer;
    // Grey instead of black, so that a blend which darkens would show as well.
    auto image = uniform(40, 40, 0.25f);
    renderer.drawText(image, "");
    EXPECT_TRUE(samePixels(*image, *uniform(40, 40, 0.25f)));
    // These two calls have no result to compare; the test passes them by returning normally.
    renderer.drawText(nullptr, "res: 1x1");
    renderer.drawText(uniform(0, 0), "res: 1x1");
}

TEST(DebugTextRendererTest, LinesSitOnBaselinesThirtyTwoRowsApartFromColumnZero) {
    const auto one = drawn("H");
    ASSERT_TRUE(rowLit(*one, 31));
    EXPECT_EQ(lowestLitRow(*one, 0, one->height()), 31);  // H ends on the baseline at row 32
    EXPECT_FALSE(rowLit(*one, 0));
    EXPECT_TRUE(samePixels(*one, *drawn("H\n")));

    // The empty middle line takes its step too: the second H sits on row 96.
    const auto three = drawn("H\n\nH");
    EXPECT_EQ(lowestLitRow(*three, 0, 64), 31);
    EXPECT_EQ(lowestLitRow(*three, 32, 64), -1);
    EXPECT_EQ(lowestLitRow(*three, 0, three->height()), 95);
    // Both lines start at the same column: the third is the first moved down by 64 rows.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < three->width(); ++x) ASSERT_EQ(three->at(x, y + 64), three->at(x, y)) << x << "," << y;
    EXPECT_LT(leftmostLitColumn(*three, 0, 32), 4);  // the pen starts at column 0, no margin
}

TEST(DebugTextRendererTest, AGlyphReachingLeftOfColumnZeroKeepsItsVisibleColumns) {
    // A leading space moves the pen by its advance; J reaches left of its pen.
    const int shift = leftmostLitColumn(*drawn(" H")) - leftmostLitColumn(*drawn("H"));
    ASSERT_GT(shift, 2);
    // At the edge the columns left of 0 are cut off; the ones that remain must equal the indented
    // J moved back by shift, so clipping may not squeeze or move the glyph.
    const auto atEdge = drawn("J"), inside = drawn(" J");
    EXPECT_EQ(leftmostLitColumn(*atEdge), 0);
    for (int y = 0; y < atEdge->height(); ++y)
        for (int x = 0; x + shift < atEdge->width(); ++x)
            ASSERT_EQ(atEdge->at(x, y), inside->at(x + shift, y)) << x << "," << y;
}

TEST(DebugTextRendererTest, TextPastTheRightAndBottomEdgesIsClipped) {
    const std::string text = "res: 4000x3000\nWWWW gjpq\n\nlast";
    // Layout must not depend on the image size: a smaller image has to show the same pixels as the
    // top-left part of this larger one.
    const auto wide = drawn(text, 400, 140);
    struct Case {
        int width, height;
    };
    const Case cases[] = {{20, 40}, {400, 20}, {7, 140}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const auto small = drawn(text, c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) ASSERT_EQ(small->at(x, y), wide->at(x, y)) << x << "," << y;
    }
    // Glyphs wholly below the last row change nothing.
    EXPECT_TRUE(samePixels(*drawn("\n\nH", 100, 40), *uniform(100, 40)));
}

TEST(DebugTextRendererTest, BytesFromOneHundredTwentyEightDrawGlyphZero) {
    const auto high = drawn("\xC3");
    EXPECT_TRUE(rowLit(*high, 20));
    // Read unsigned, these would be two different letters; as signed codes both miss the map.
    EXPECT_TRUE(samePixels(*high, *drawn("\xFF")));
    EXPECT_TRUE(samePixels(*high, *drawn("\x80")));
    // Guards the comparisons above: glyph 0 has to look different from a mapped letter.
    EXPECT_FALSE(samePixels(*high, *drawn("A")));
}
