/*
 * Checks the baked table at three levels: the colours it gives, how often it refills, and the bits
 * of its vector loop. The first two go through mapPixels with a key and a rule, where the key
 * decides whether the rule is run again. The last bypasses the key and compares
 * mapSpanKeepingExcess on a flat table with mapKeepingExcess, pixel by pixel, on the nested table
 * it was built from. That test changes the process-wide vector path limit and puts it back on
 * leaving.
 */
#include "common/WorkCountsOf.h"
#include "effects/BakedColorTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "filters/VectorPaths.h"

namespace {

using namespace vusk;

// A linear rule, so interpolating between lattice points gives the same result as the rule itself,
// up to rounding, even with 5 points a side.
const BaseLUTMapper::Rule kHalve = [](const PixelRGB<float>& c) {
    return PixelRGB<float>(c.r * 0.5f, c.g * 0.5f, c.b * 0.5f);
};

TEST(BakedColorTable, MapsThroughTheTableAndKeepsTheExcess) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        PixelRGB<float> in, want;
    };
    // Each channel is clamped to 0..1, mapped, and given back what the clamp took off. Red 1.5 is
    // looked up as 1, halves to 0.5 and gets its 0.5 back, giving 1.0; blue -0.2 maps as 0 and
    // returns to -0.2.
    const Case cases[] = {
        {{0.4f, 0.8f, 0.0f}, {0.2f, 0.4f, 0.0f}},
        {{1.5f, 0.5f, -0.2f}, {0.5f + 0.5f, 0.25f, -0.2f}},  // over and under range ride on top
        {{3.0f, 1.0f, -4.0f}, {2.0f + 0.5f, 0.5f, -4.0f}},
    };
    // Four outputs: the three cases and the NaN pixel pushed after them.
    std::vector<PixelRGB<float>> src, dst(4);
    for (const Case& c : cases) src.push_back(c.in);
    src.push_back({nan, 0.2f, 0.2f});
    BakedColorTable table(1, 5);
    table.mapPixels({0.0f}, kHalve, src.data(), dst.data(), static_cast<std::int64_t>(src.size()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(dst[i].r, cases[i].want.r, 1e-6f) << i;
        EXPECT_NEAR(dst[i].g, cases[i].want.g, 1e-6f) << i;
        EXPECT_NEAR(dst[i].b, cases[i].want.b, 1e-6f) << i;
    }
    // A pixel with a NaN channel is passed on unchanged.
    EXPECT_TRUE(std::isnan(dst[3].r));
    EXPECT_EQ(dst[3].g, 0.2f);
    EXPECT_EQ(dst[3].b, 0.2f);

    // The source may be the destination.
    table.mapPixels({0.0f}, kHalve, src.data(), src.data(), 1);
    EXPECT_NEAR(src[0].g, 0.4f, 1e-6f);
}

TEST(BakedColorTable, FillsOncePerKeyAndAgainOnEveryChange) {
    BakedColorTable table(2);
    EXPECT_EQ(table.lutSize(), 33);
    std::atomic<int> calls{0};
    // Counts its own calls, which shows how many lattice points were evaluated. It returns the
    // colour as it came, so mapping p in place again and again leaves it the same within rounding.
    const BaseLUTMapper::Rule rule = [&](const PixelRGB<float>& c) {
        ++calls;
        return c;
    };
    PixelRGB<float> p{0.3f, 0.6f, 0.9f};
    // The fourth key equals the first two but comes after a different one, and it costs a third
    // fill: the table keeps just the latest key, not a history of them.
    const std::vector<std::vector<float>> keys = {{0.5f, 1.0f}, {0.5f, 1.0f}, {0.5f, 2.0f}, {0.5f, 1.0f}, {0.5f, 1.0f}};
    const int fillsAfter[] = {1, 1, 2, 3, 3};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        table.mapPixels(keys[i], rule, &p, &p, 1);
        EXPECT_EQ(test::tableFills(&table), fillsAfter[i]) << "run " << i;
    }
    // Each fill calls the rule once per lattice point, 33 * 33 * 33 = 35937 times, so three fills
    // make 107811 calls. Mapping the pixels adds none.
    EXPECT_EQ(calls, 3 * 33 * 33 * 33);
    EXPECT_NEAR(p.g, 0.6f, 1e-6f);
    // A key that happens to hold the start values still gets a table of its own.
    BakedColorTable fresh(1);
    // If the unset state were told by comparing keys alone, this key would look already filled and
    // the rule would never run.
    fresh.mapPixels({BakedColorTable::kUnsetKey}, rule, &p, &p, 1);
    EXPECT_EQ(test::tableFills(&fresh), 1);
    EXPECT_NEAR(p.b, 0.9f, 1e-6f);
}

// Colours that stress every branch of the look-up: not finite, signed zeros,
// the cube's faces and just past them, lattice points, equal fractions (the
// ties between tetrahedra) and every order of three distinct fractions (the
// six tetrahedra), in a few cells.
std::vector<PixelRGB<float>> awkwardColours() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The floats next to 1 on either side, so that the cube's upper face is tried from just inside
    // and just outside.
    const float below1 = std::nextafter(1.0f, 0.0f), above1 = std::nextafter(1.0f, 2.0f);
    const float tiny = std::numeric_limits<float>::denorm_min();
    std::vector<PixelRGB<float>> colours = {
        {nan, 0.2f, 0.3f},      {0.2f, -nan, 0.3f},    {0.2f, 0.3f, inf},     {-inf, 0.5f, 0.5f},
        {inf, inf, -inf},       {-0.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 0.0f},    {1.0f, 1.0f, 1.0f},
        {below1, above1, 1.0f}, {-tiny, tiny, 0.5f},   {-0.5f, 1.5f, 0.25f},  {3.0f, -4.0f, 1e30f},
        {0.5f, 0.5f, 0.5f},     {0.25f, 0.25f, 0.75f}, {0.75f, 0.25f, 0.25f}, {0.25f, 0.75f, 0.75f},
    };
    // Fractions within a cell of width 0.25, which is the cell of the 5-point table. Base 0.25
    // with fraction 0.1 gives 0.275, which lies at 1.1 cells: cell 1, fraction 0.1.
    const float orders[][3] = {{0.1f, 0.2f, 0.3f}, {0.3f, 0.3f, 0.1f}, {0.1f, 0.3f, 0.3f}, {0.2f, 0.2f, 0.2f}};
    const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const float base : {0.0f, 0.25f, 0.5f, 0.75f})
        for (const auto& f : orders)
            for (const auto& p : permutations)
                colours.push_back({base + f[p[0]] * 0.25f, base + f[p[1]] * 0.25f, base + f[p[2]] * 0.25f});
    for (int i = 0; i <= 8; ++i) colours.push_back({i / 8.0f, (8 - i) / 8.0f, i / 32.0f});
    // The seed is fixed so that a failing pixel comes up again on the next run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> wide(-0.25f, 1.25f);
    for (int i = 0; i < 1000; ++i) colours.push_back({wide(rng), wide(rng), wide(rng)});
    return colours;
}

// The vector loop must give the plain loop's bits for every pixel, wherever a
// pixel falls in a run of eight and whatever the run's length, in place too.
TEST(BakedColorTable, SpanMapGivesThePlainBitsOnEveryPath) {
    // Puts the earlier limit back even when an ASSERT leaves the test early; otherwise later tests
    // in the process would run with whichever path was set last.
    struct RestoreCap {
        VectorPath cap;
        ~RestoreCap() { limitVectorPath(cap); }
    } restore{limitVectorPath(VectorPath::Avx2)};
    const std::vector<PixelRGB<float>> colours = awkwardColours();
    const BaseLUTMapper::Rule warp = [](const PixelRGB<float>& c) {
        return PixelRGB<float>(std::sqrt(c.r) * 0.9f + 0.05f * c.b, c.g * c.g - 0.1f * c.r,
                               1.0f - c.b * c.r + 0.3f * c.g);
    };
    // Sizes 0 and 1 have no cell to interpolate in, and 2 has a single cell.
    for (const int n : {0, 1, 2, 5, 33}) {
        TetrahedralLUTMapper nested;
        nested.fill(warp, n);
        // A negative zero at the black corner shows whether both loops treat the sign of zero
        // alike. Size 0 has no such entry to write.
        if (n > 0) nested.table[0][0][0] = {-0.0f, -0.0f, -0.0f};
        const FlatColorTable flat(nested);
        std::vector<PixelRGB<float>> want(colours.size());
        for (std::size_t i = 0; i < colours.size(); ++i) want[i] = mapKeepingExcess(nested, colours[i]);
        for (const VectorPath path : {VectorPath::Plain, VectorPath::Avx2}) {
            limitVectorPath(path);
            struct Span {
                std::size_t begin, count;
            };
            std::vector<Span> spans = {{0, colours.size()}};
            // Starting at 3 shifts each pixel's place within a run of eight. Counts 0 to 17 take
            // in the empty span, short ones, exact runs of 8 and 16, and two runs with one pixel
            // left over.
            for (std::size_t count = 0; count <= 17; ++count) spans.push_back({3, count});
            for (const bool inPlace : {false, true})
                for (const Span& s : spans) {
                    std::vector<PixelRGB<float>> got(colours);
                    const PixelRGB<float>* src = colours.data() + s.begin;
                    PixelRGB<float>* dst = got.data() + s.begin;
                    // A marker value that shows any write outside the span. In place, the
                    // untouched input colours serve the same purpose.
                    if (!inPlace) std::fill(got.begin(), got.end(), PixelRGB<float>(-7.0f));
                    mapSpanKeepingExcess(flat, inPlace ? dst : src, dst, static_cast<std::int64_t>(s.count));
                    for (std::size_t i = 0; i < got.size(); ++i) {
                        const bool inSpan = i >= s.begin && i < s.begin + s.count;
                        const PixelRGB<float> expected = inSpan    ? want[i]
                                                         : inPlace ? colours[i]
                                                                   : PixelRGB<float>(-7.0f);
                        // Bytes are compared because == would call a NaN different from itself and
                        // would take -0 and +0 as equal.
                        ASSERT_EQ(std::memcmp(&got[i], &expected, sizeof expected), 0)
                            << "n " << n << " path " << static_cast<int>(path) << " span " << s.begin << "+" << s.count
                            << " in place " << inPlace << " pixel " << i << " (" << colours[i].r << ", " << colours[i].g
                            << ", " << colours[i].b << ") gives (" << got[i].r << ", " << got[i].g << ", " << got[i].b
                            << ")";
                    }
                }
        }
    }
}

}  // namespace
