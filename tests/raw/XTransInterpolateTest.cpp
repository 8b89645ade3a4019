#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "common/DngWriter.h"
#include "raw/GreenEquilibrate.h"
#include "raw/XTransInterpolate.h"

namespace vusk {
namespace {

struct Pattern {
    char at[6][6];
    Pattern() {
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) at[y][x] = static_cast<char>(test::kXTransTile[y][x]);
    }
    int colour(int x, int y) const { return at[y % 6][x % 6]; }
};

using Interpolator = std::function<void(const float*, PixelRGB<float>*, int, int, const char (*)[6])>;

const Interpolator kFull = [](const float* p, PixelRGB<float>* o, int w, int h, const char (*pt)[6]) {
    interpolateXTrans(p, o, w, h, pt, 3);
};
const Interpolator kFast = [](const float* p, PixelRGB<float>* o, int w, int h, const char (*pt)[6]) {
    interpolateXTransFast(p, o, w, h, pt);
};

float channel(const PixelRGB<float>& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; }

// A smooth colour field and its X-Trans mosaic, in sensor units.
PixelRGB<float> field(int x, int y) {
    return {9000.0f + 30.0f * x + 40.0f * y + 500.0f * std::sin(0.02f * x), 20000.0f + 50.0f * x - 20.0f * y,
            12000.0f + 30.0f * (x + y) + 400.0f * std::cos(0.02f * y)};
}

std::vector<float> mosaicOf(const Pattern& pattern, int w, int h) {
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[y * w + x] = channel(field(x, y), pattern.colour(x, y));
    return plane;
}

TEST(InterpolateXTrans, OverItsPlaneGivesTheSamePixels) {
    // The plane in the picture's own memory: a plane row covered before the
    // last tile that reads it, a row of tiles kept aside too short or a
    // border pixel read from the picture shows as a differing pixel. The
    // heights give one, two and many rows of tiles (the lower ones written
    // all at once), widths a partial last tile; the smallest take the fast
    // demosaic.
    const Pattern pattern;
    const struct { int w, h; } sizes[] = {{22, 40}, {23, 23}, {40, 130}, {131, 250}, {30, 1000}, {47, 1201}};
    for (const auto& s : sizes) {
        const std::size_t n = static_cast<std::size_t>(s.w) * s.h;
        std::vector<float> plane = mosaicOf(pattern, s.w, s.h);
        for (std::size_t i = 0; i < n; i += 7) plane[i] *= 1.0f + 0.3f * static_cast<float>(i % 5);
        std::vector<PixelRGB<float>> expected(n), actual(n);
        interpolateXTrans(plane.data(), expected.data(), s.w, s.h, pattern.at, 3);
        std::copy(plane.begin(), plane.end(), reinterpret_cast<float*>(actual.data()));
        interpolateXTransOverPlane(actual.data(), s.w, s.h, pattern.at, 3);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < n; ++i)
            differing += std::memcmp(&expected[i], &actual[i], sizeof(PixelRGB<float>)) != 0;
        EXPECT_EQ(differing, 0u) << s.w << "x" << s.h;
    }
}

TEST(InterpolateXTrans, UniformPlaneComesBackUniform) {
    const Pattern pattern;
    const int w = 128, h = 97;
    const std::vector<float> plane(static_cast<std::size_t>(w) * h, 12345.0f);
    for (const Interpolator* interpolate : {&kFull, &kFast}) {
        std::vector<PixelRGB<float>> out(plane.size());
        (*interpolate)(plane.data(), out.data(), w, h, pattern.at);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(out[i].r, 12345.0f, 0.05f) << i;
            ASSERT_NEAR(out[i].g, 12345.0f, 0.05f) << i;
            ASSERT_NEAR(out[i].b, 12345.0f, 0.05f) << i;
        }
    }
}

// Every pixel is written, also where no tile fits.
TEST(InterpolateXTrans, EveryPixelIsWritten) {
    const Pattern pattern;
    struct Case {
        int w, h;
    };
    for (const Case& c :
         {Case{23, 23}, Case{128, 97}, Case{300, 250}, Case{22, 40}, Case{7, 5}, Case{2, 2}, Case{1, 3}}) {
        const std::vector<float> plane = mosaicOf(pattern, c.w, c.h);
        for (const Interpolator* interpolate : {&kFull, &kFast}) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            std::vector<PixelRGB<float>> out(plane.size(), PixelRGB<float>(nan, nan, nan));
            (*interpolate)(plane.data(), out.data(), c.w, c.h, pattern.at);
            const auto unwritten = std::count_if(out.begin(), out.end(), [](const PixelRGB<float>& p) {
                return std::isnan(p.r) || std::isnan(p.g) || std::isnan(p.b);
            });
            EXPECT_EQ(unwritten, 0) << c.w << " x " << c.h << (interpolate == &kFull ? " full" : " fast");
        }
    }
}

TEST(InterpolateXTrans, FullBeatsFastOnASmoothFieldAndKeepsGreensInBounds) {
    const Pattern pattern;
    const int w = 300, h = 250;
    const std::vector<float> plane = mosaicOf(pattern, w, h);
    std::vector<PixelRGB<float>> full(plane.size()), fast(plane.size());
    kFull(plane.data(), full.data(), w, h, pattern.at);
    kFast(plane.data(), fast.data(), w, h, pattern.at);
    double errorFull = 0, errorFast = 0;
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x) {
            const PixelRGB<float> truth = field(x, y);
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            for (int c = 0; c < 3; ++c) {
                errorFull += std::fabs(channel(full[i], c) - channel(truth, c));
                errorFast += std::fabs(channel(fast[i], c) - channel(truth, c));
            }
            if (pattern.colour(x, y) == 1) continue;
            // The greens of a site's hexagon lie within two sites of it.
            float lo = std::numeric_limits<float>::max(), hi = 0;
            for (int v = -2; v <= 2; ++v)
                for (int u = -2; u <= 2; ++u)
                    if (pattern.colour(x + u, y + v) == 1)
                        lo = std::min(lo, plane[(y + v) * w + x + u]), hi = std::max(hi, plane[(y + v) * w + x + u]);
            ASSERT_GE(full[i].g, lo - 1e-2f) << x << "," << y;
            ASSERT_LE(full[i].g, hi + 1e-2f) << x << "," << y;
        }
    EXPECT_LT(errorFull, 0.5 * errorFast);
}

// Sharp coloured diagonal stripes: where a direction runs across an edge its
// estimate is wrong, so a pixel is only as good as the choice of directions.
PixelRGB<float> stripes(int x, int y) {
    const bool on = ((x + 2 * y) / 7) % 2 == 0;
    return on ? PixelRGB<float>{30000.0f, 22000.0f, 9000.0f} : PixelRGB<float>{8000.0f, 15000.0f, 26000.0f};
}

// The first and last rows and columns the tiles write (6 to 8 in from the
// edge) choose their directions by homogeneity as the inner ones do, from
// counts measured up to the sites next to them: they come within 5 % of the
// middle's error. Without counts there (every direction averaged) they come
// out 14 to 21 % worse.
TEST(InterpolateXTrans, TheOuterTileRowsAndColumnsAreAsGoodAsTheMiddle) {
    const Pattern pattern;
    const int w = 150, h = 130;
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[y * w + x] = channel(stripes(x, y), pattern.colour(x, y));
    std::vector<PixelRGB<float>> out(plane.size());
    kFull(plane.data(), out.data(), w, h, pattern.at);
    const auto meanError = [&](int x0, int x1, int y0, int y1) {
        double error = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    error += std::fabs(channel(out[std::size_t(y) * w + x], c) - channel(stripes(x, y), c));
        return error / (3.0 * (x1 - x0) * (y1 - y0));
    };
    const double middle = meanError(20, w - 20, 20, h - 20);
    struct Case {
        const char* what;
        int x0, x1, y0, y1;
    };
    const Case cases[] = {
        {"first rows", 20, w - 20, 6, 9},
        {"last rows", 20, w - 20, h - 9, h - 6},
        {"first columns", 6, 9, 20, h - 20},
        {"last columns", w - 9, w - 6, 20, h - 20},
    };
    for (const Case& c : cases)
        EXPECT_LT(meanError(c.x0, c.x1, c.y0, c.y1), 1.09 * middle) << c.what << " vs " << middle;
}

TEST(InterpolateXTrans, BorderTakesNeighbourhoodMeans) {
    const Pattern pattern;
    const int w = 30, h = 30;
    const std::vector<float> plane = mosaicOf(pattern, w, h);
    std::vector<PixelRGB<float>> out(plane.size());
    interpolateXTransBorder(plane.data(), out.data(), 6, w, h, pattern.at);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 17}, std::pair{29, 29}, std::pair{14, 26}}) {
        float sum[3] = {0, 0, 0};
        int count[3] = {0, 0, 0};
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
            for (int u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u) {
                sum[pattern.colour(u, v)] += plane[v * w + u];
                ++count[pattern.colour(u, v)];
            }
        const PixelRGB<float>& p = out[y * w + x];
        const int own = pattern.colour(x, y);
        for (int c = 0; c < 3; ++c) {
            const bool ownSample = c == own || (own == 1 && count[0] == 0);
            const float expected = ownSample ? plane[y * w + x] : sum[c] / count[c];
            EXPECT_FLOAT_EQ(channel(p, c), expected) << x << "," << y << " channel " << c;
        }
    }
}

}  // namespace
}  // namespace vusk
