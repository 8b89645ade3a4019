/*
 * Checks the circle, line and zoom blurs against their own geometry, a slow reference and runs of
 * the same blur in other band sizes. Settings start from circleSettings, are adjusted by the test
 * and then go to a blur's constructor; process writes the pixels, while fillRowRanges only yields
 * four column bounds per row. Those bounds tell which pixels must stay sharp, which lie on the
 * ramp and which are fully blurred. The angle is held in degrees and in radians, and tests that
 * turn the line set both together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/blur/GradientBlur.h"
#include "effects/blur/ZoomBlur.h"

namespace vusk {
namespace {

using test::RgbImage;
using Px = PixelRGB<float>;

// A is the radius of the sharp part and B the one where the ramp ends, both around the centre
// found by integer division, so a picture 1 pixel wide has its centre at 0. Fields not set here
// keep the defaults of the struct until a test changes them.
GradientBlurSettings circleSettings(int w, int h, int A, int B, int R) {
    GradientBlurSettings s;
    s.width = w;
    s.height = h;
    s.innerRadius = A;
    s.outerRadius = B;
    s.centerX = w / 2;
    s.centerY = h / 2;
    s.maxRadius = R;
    s.minSide = std::min(w, h);
    s.markerRadius = B;
    return s;
}

// The output begins as a copy of the input, so a pixel that the blur does not write reads as the
// source. Tests that must notice unwritten pixels use blurredInBands, whose output starts with
// another value.
template <typename Blur>
std::shared_ptr<RgbImage> blurred(const RgbImage& in, const GradientBlurSettings& s, bool handles = false) {
    auto out = test::makeImage(in.width(), in.height());
    std::copy_n(in.data(), static_cast<std::size_t>(in.width()) * in.height(), out->data());
    Blur blur(in.data(), out->data(), s);
    blur.setShowControlPoints(handles);
    blur.process();
    return out;
}

bool samePixel(const Px& a, const Px& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(GradientBlurTest, SharpColumnsOfEveryRowKeepTheInput) {
    const auto in = test::makeRandomImage(64, 48, 3);
    struct Case {
        const char* name;
        bool linear;
        float degrees;
    };
    for (const Case& c : {Case{"circle", false, 0.0f}, Case{"line 30", true, 30.0f}, Case{"line 90", true, 90.0f},
                          Case{"line 0.5", true, 0.5f}}) {
        SCOPED_TRACE(c.name);
        GradientBlurSettings s = circleSettings(64, 48, 8, 20, 4);
        s.angleDegrees = c.degrees;
        s.angle = c.degrees * std::numbers::pi_v<float> / 180.0f;
        // Four bounds equal to the width describe a row with neither ramp nor sharp part, so the
        // ranges start out as fully blurred rows.
        std::vector<BlurRowRange> ranges(48, BlurRowRange{64, 64, 64, 64});
        std::shared_ptr<RgbImage> out;
        if (c.linear) {
            // This object serves for the geometry alone and gets no output; the pixels come from a
            // second object inside blurred.
            LinearGradientBlur(in->data(), nullptr, s).fillRowRanges(ranges.data());
            out = blurred<LinearGradientBlur>(*in, s);
        } else {
            CircleGradientBlur(in->data(), nullptr, s).fillRowRanges(ranges.data());
            out = blurred<CircleGradientBlur>(*in, s);
        }
        int sharp = 0, changed = 0;
        for (int y = 0; y < 48; ++y) {
            const BlurRowRange& r = ranges[y];
            // The ramp covers b0 to b1 and b2 to b3, the sharp part b1 to b2, each without its
            // last bound. Equal neighbours mean an empty part, which is why <= is enough.
            ASSERT_LE(r.b0, r.b1);
            ASSERT_LE(r.b1, r.b2);
            ASSERT_LE(r.b2, r.b3);
            for (int x = 0; x < 64; ++x) {
                const bool keep = x >= r.b1 && x < r.b2;
                sharp += keep;
                if (keep)
                    EXPECT_TRUE(samePixel(out->at(x, y), in->at(x, y))) << x << "," << y;
                else
                    changed += !samePixel(out->at(x, y), in->at(x, y));
            }
        }
        // If no column were sharp, the loop would have compared nothing; if nothing changed, a
        // blur that does no work would pass.
        EXPECT_GT(sharp, 0);
        EXPECT_GT(changed, 0);
    }
}

// Lines at 0.5 and 179.5 degrees are treated as level and get whole rows, while 1 and 179 already
// take the row walk. The ranges depend on the settings only, so the blurs here are built without
// any pixels.
TEST(GradientBlurTest, LineAnglesPickWholeRowsOrTheRowWalk) {
    struct Case {
        float degrees;
        bool wholeRows;
    };
    const int W = 60, H = 40, A = 4, B = 10;
    for (const Case& c : {Case{0.5f, true}, Case{179.5f, true}, Case{1.0f, false}, Case{179.0f, false},
                          Case{89.0f, false}, Case{90.0f, false}, Case{91.0f, false}}) {
        SCOPED_TRACE(c.degrees);
        GradientBlurSettings s = circleSettings(W, H, A, B, 2);
        s.angleDegrees = c.degrees;
        s.angle = c.degrees * std::numbers::pi_v<float> / 180.0f;
        std::vector<BlurRowRange> ranges(H, BlurRowRange{W, W, W, W});
        LinearGradientBlur(nullptr, nullptr, s).fillRowRanges(ranges.data());
        const int cy = H / 2, cx = W / 2;
        if (c.wholeRows) {
            for (int y = 0; y < H; ++y) {
                const BlurRowRange& r = ranges[y];
                // With cy = 20, A = 4 and B = 10, rows 16 to 23 are sharp, rows 10 to 15 and 24 to
                // 29 lie on the ramp, and the others are fully blurred.
                const bool sharp = y >= cy - A && y < cy + A, band = !sharp && y >= cy - B && y < cy + B;
                // A sharp row reads {0, 0, W, W}, a ramp row {0, W, W, W}, making the whole row
                // the first ramp, and a fully blurred row has W in all four.
                EXPECT_EQ(r.b0, band || sharp ? 0 : W) << y;
                EXPECT_EQ(r.b1, sharp ? 0 : W) << y;
                EXPECT_EQ(r.b2, W);
                EXPECT_EQ(r.b3, W);
            }
            continue;
        }
        if (std::fabs(c.degrees - 90.0f) <= 1.0f) {
            // A vertical band through cx on every row.
            for (int y = 0; y < H; ++y) {
                EXPECT_LE(ranges[y].b1, cx) << y;
                EXPECT_GT(ranges[y].b2, cx - 1) << y;
                EXPECT_GT(ranges[y].b3, ranges[y].b2) << y;
                // The sharp band is 2 * A = 8 columns wide; the 2 extra leave room for rounding
                // and for the slight lean at 89 and 91 degrees, which moves the line by about 0.35
                // columns over half the height.
                EXPECT_LE(ranges[y].b2 - ranges[y].b1, 2 * A + 2) << y;
            }
            continue;
        }
        // Near horizontal by the row walk: the band slides along the rows near
        // the line, and rows far from it stay fully blurred.
        EXPECT_EQ(ranges[0].b0, W);
        // At 1 degree the line rises by only about half a row over half the width, so the first
        // and last rows stay well beyond B = 10, while the centre row is crossed by the line.
        EXPECT_EQ(ranges[H - 1].b0, W);
        EXPECT_LT(ranges[cy].b0, W);
    }
}

// One 3 x 3 box mean with the border mirrored without repeating the edge.
RgbImage box3(const RgbImage& in) {
    const int W = in.width(), H = in.height();
    RgbImage out(_Size<int>(W, H), TOLVA_RGB);
    // Maps -1 to 1 and n to n - 2. Both sides need at least two pixels, because with n = 1 there
    // is no neighbour to mirror to.
    auto m = [](int v, int n) { return v < 0 ? -v : (v >= n ? 2 * (n - 1) - v : v); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Px s(0.0f);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const Px& p = in.at(m(x + dx, W), m(y + dy, H));
                    s = {s.r + p.r, s.g + p.g, s.b + p.b};
                }
            out.at(x, y) = {s.r / 9.0f, s.g / 9.0f, s.b / 9.0f};
        }
    return out;
}

TEST(GradientBlurTest, RadiusOneMixesSourceAndBoxByRampPosition) {
    const int W = 40, H = 30, A = 5, B = 12;
    const auto in = test::makeRandomImage(W, H, 11);
    const GradientBlurSettings s = circleSettings(W, H, A, B, 1);
    const auto out = blurred<CircleGradientBlur>(*in, s);
    // Built without an output, since it is asked only for row ranges and distances and never
    // processes.
    const CircleGradientBlur geometry(in->data(), nullptr, s);
    std::vector<BlurRowRange> ranges(H, BlurRowRange{W, W, W, W});
    geometry.fillRowRanges(ranges.data());
    RgbImage ref(_Size<int>(W, H), TOLVA_RGB);
    std::copy_n(in->data(), W * H, ref.data());
    for (int pass = 0; pass < 3; ++pass) {
        // The box is computed from the whole previous picture before ref is overwritten, so no
        // pixel of a pass sees results of the same pass.
        const RgbImage box = box3(ref);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const BlurRowRange& r = ranges[y];
                if (x >= r.b1 && x < r.b2) continue;
                const bool band = (x >= r.b0 && x < r.b1) || (x >= r.b2 && x < r.b3);
                // The share of the box grows from 0 at distance A to 1 at distance B: a distance
                // of 8 gives (8 - 5) / 7, about 0.43. Outside the ramp the box is taken whole.
                const float u = band ? (geometry.distance(x, y) - A) / float(B - A) : 1.0f;
                // The ramp mixes with the untouched input in all three passes, not with the
                // previous pass. Mixing with ref instead would blur the pixels close to the sharp
                // part more than the effect does.
                const Px& o = in->at(x, y);
                const Px& b = box.at(x, y);
                ref.at(x, y) = band ? Px{o.r + (b.r - o.r) * u, o.g + (b.g - o.g) * u, o.b + (b.b - o.b) * u} : b;
            }
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_NEAR(out->at(x, y).g, ref.at(x, y).g, 1e-4f) << x << "," << y;
}

TEST(GradientBlurTest, ConstantImageStaysConstantUnlessFaded) {
    const auto in = test::makeImage(50, 36, Px(0.3f));
    struct Case {
        const char* name;
        float fade;
        float highlights;
        bool constant;
    };
    // Highlights at full strength must leave an even grey alone, as nothing in it is brighter than
    // its surroundings, whereas a fade of 0.6 has to change the blurred part.
    for (const Case& c : {Case{"plain", 1.0f, 0.0f, true}, Case{"highlights on a grey", 1.0f, 1.0f, true},
                          Case{"faded", 0.6f, 0.0f, false}}) {
        SCOPED_TRACE(c.name);
        GradientBlurSettings s = circleSettings(50, 36, 4, 14, 6);
        s.fade = c.fade;
        s.highlights = c.highlights;
        const auto out = blurred<CircleGradientBlur>(*in, s);
        bool allSame = true;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 50; ++x) {
                const Px& p = out->at(x, y);
                // A NaN would slip through the next comparison, which is false for it, and count
                // as constant.
                ASSERT_TRUE(std::isfinite(p.r));
                if (std::fabs(p.r - 0.3f) > 1e-5f) allSame = false;
            }
        EXPECT_EQ(allSame, c.constant);
        // Holds for the faded case as well: the fade must not reach the sharp part.
        EXPECT_NEAR(out->at(25, 18).r, 0.3f, 1e-6f);  // the sharp centre
    }
}

TEST(GradientBlurTest, HighlightsLiftOnlyBrightAreasInDarkSurroundings) {
    // A bright patch in a dark field, in the fully blurred part.
    const auto in =
        test::makeImage(60, 60, [](int x, int y) { return Px(x >= 1 && x < 10 && y >= 1 && y < 10 ? 1.0f : 0.05f); });
    GradientBlurSettings s = circleSettings(60, 60, 3, 10, 3);
    s.minSide = 300;
    // The plain run has to come before highlights is set, because both runs share s and may differ
    // in that field alone.
    const auto plain = blurred<CircleGradientBlur>(*in, s);
    s.highlights = 1.0f;
    const auto lifted = blurred<CircleGradientBlur>(*in, s);
    // (5, 5) is the middle of the 9 x 9 patch, so a blur of radius 3 still finds bright pixels
    // around it. (50, 50) is just as fully blurred but has an even dark neighbourhood, and (30,
    // 30) is the sharp centre.
    EXPECT_GT(lifted->at(5, 5).r, plain->at(5, 5).r + 0.2f);
    EXPECT_NEAR(lifted->at(50, 50).r, plain->at(50, 50).r, 1e-5f);
    EXPECT_EQ(lifted->at(30, 30).r, in->at(30, 30).r);
}

TEST(GradientBlurTest, ControlPointsFollowSideAndSwitch) {
    struct Case {
        int minSide;
        bool shown;
        int whitePixels;
    };
    // Nine 4 x 4 squares at 800; none below 400 or when not shown.
    for (const Case& c : {Case{399, true, 0}, Case{800, true, 9 * 16}, Case{800, false, 0}}) {
        SCOPED_TRACE(c.minSide);
        const auto in = test::makeImage(120, 100, Px(0.2f));
        GradientBlurSettings s = circleSettings(120, 100, 20, 40, 2);
        // The handles follow this setting and not the real picture, which is only 120 x 100 here.
        s.minSide = c.minSide;
        s.markerRadius = 30;
        const auto out = blurred<CircleGradientBlur>(*in, s, c.shown);
        int white = 0;
        // A blurred grey of 0.2 cannot reach 1, so the count sees handle pixels only. The expected
        // 144 needs nine whole squares that neither overlap nor run over the border.
        for (int i = 0; i < 120 * 100; ++i) white += out->data()[i].r == 1.0f;
        EXPECT_EQ(white, c.whitePixels);
    }
}

TEST(GradientBlurTest, AConstantStaysConstantWhereTheSumsGrowLarge) {
    // 187.3 over 640 x 400 lifts the far sums to what a constant 1 reaches on
    // a 48-megapixel picture; the blurred constant must come back within a
    // 255th of itself everywhere, the far corner included.
    constexpr int W = 640, H = 400;
    // 187.3 x 640 x 400 is about 47.9 million. A float of that size moves in steps of 4, so
    // running sums kept in plain float would lose much of each added pixel.
    constexpr float kValue = 187.3f;
    const auto in = test::makeImage(W, H, Px(kValue));
    struct Case {
        const char* name;
        int blur;  // 0 circle, 1 line, 2 zoom
    };
    for (const Case& c : {Case{"circle", 0}, Case{"line", 1}, Case{"zoom", 2}}) {
        SCOPED_TRACE(c.name);
        GradientBlurSettings s = circleSettings(W, H, 20, 120, 12);
        s.angleDegrees = 30.0f;
        s.angle = 30.0f * std::numbers::pi_v<float> / 180.0f;
        const auto out = c.blur == 0   ? blurred<CircleGradientBlur>(*in, s)
                         : c.blur == 1 ? blurred<LinearGradientBlur>(*in, s)
                                       : blurred<ZoomBlur>(*in, s);
        float worst = 0.0f;
        for (int i = 0; i < W * H; ++i) {
            const Px& p = out->data()[i];
            worst = std::max({worst, std::fabs(p.r - kValue), std::fabs(p.g - kValue), std::fabs(p.b - kValue)});
        }
        // The allowed error is about 0.73 for the value 187.3.
        EXPECT_LT(worst, kValue / 255.0f);
    }
}

TEST(GradientBlurTest, TinyImagesAndHugeRadiiStayInside) {
    struct Case {
        int w, h, R;
    };
    // A side of 1 has no neighbour to mirror to, and a radius of 100 on 7 x 5 pixels reaches past
    // both borders at once. With A = 0 and B = 1 nearly the whole picture is blurred; the check is
    // that the run finishes with finite values.
    for (const Case& c : {Case{1, 1, 5}, Case{1, 9, 5}, Case{9, 1, 5}, Case{2, 2, 50}, Case{7, 5, 100}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto in = test::makeRandomImage(c.w, c.h, 5);
        GradientBlurSettings s = circleSettings(c.w, c.h, 0, 1, c.R);
        const auto out = blurred<CircleGradientBlur>(*in, s);
        for (int i = 0; i < c.w * c.h; ++i) ASSERT_TRUE(std::isfinite(out->data()[i].r));
    }
}

// The blur of in by settings s, its passes in bands of `rows` rows, into an
// output of its own or in place, mixed by opacity.
template <typename Blur>
std::vector<Px> blurredInBands(const RgbImage& in, const GradientBlurSettings& s, int rows, bool inPlace, float opacity,
                               bool handles) {
    const std::size_t n = static_cast<std::size_t>(in.width()) * in.height();
    // The source is copied, so a run in place leaves in untouched for the next one. The fill of -7
    // makes a pixel that was never written differ from the result of the run in place.
    std::vector<Px> source(in.data(), in.data() + n), out(n, Px(-7.0f));
    // In place, input and output are the same memory, so the blur must keep whatever source rows a
    // later band still needs before it writes over them.
    Blur blur(source.data(), inPlace ? source.data() : out.data(), s);
    blur.setBandRows(rows);
    blur.setShowControlPoints(handles);
    blur.process(opacity);
    return inPlace ? source : out;
}

bool sameBits(const std::vector<Px>& a, const std::vector<Px>& b) {
    // The sizes are compared first because memcmp reads the length of a from both. Comparing bytes
    // is stricter than ==, as 0 and -0 count as different.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Px)) == 0;
}

TEST(GradientBlurTest, BandsAndTheRunInPlaceGiveTheBitsOfOneBandApart) {
    // One band of the whole height is the whole-picture pass; bands of one
    // row and of a few rows make every table and output ring wrap, the
    // radius large against the band and against the picture's height.
    const auto in = test::makeRandomImage(53, 41, 21, -0.05f, 1.2f);
    struct Case {
        const char* name;
        bool linear;
        float degrees;
        int A, B, R;
        float fade, highlights, opacity;
        bool handles;
    };
    for (const Case& c :
         {Case{"circle", false, 0.0f, 6, 18, 4, 1.0f, 0.0f, 1.0f, false},
          Case{"circle faded, lifted, mixed", false, 0.0f, 3, 25, 7, 0.7f, 0.6f, 0.4f, false},
          Case{"circle, radius near the height, handles", false, 0.0f, 2, 9, 40, 1.0f, 0.3f, 0.5f, true},
          Case{"line 30, mixed", true, 30.0f, 4, 14, 5, 0.8f, 0.0f, 0.7f, true},
          Case{"line almost level", true, 0.5f, 5, 12, 3, 1.0f, 1.0f, 1.0f, false},
          Case{"line 90, radius one", true, 90.0f, 3, 10, 1, 0.6f, 0.5f, 0.25f, false}}) {
        SCOPED_TRACE(c.name);
        GradientBlurSettings s = circleSettings(53, 41, c.A, c.B, c.R);
        s.angleDegrees = c.degrees;
        s.angle = c.degrees * std::numbers::pi_v<float> / 180.0f;
        s.fade = c.fade;
        s.highlights = c.highlights;
        s.minSide = 1200;  // handles of 3 x 3 pixels
        s.markerRadius = c.B;
        const auto run = [&](int rows, bool inPlace) {
            return c.linear ? blurredInBands<LinearGradientBlur>(*in, s, rows, inPlace, c.opacity, c.handles)
                            : blurredInBands<CircleGradientBlur>(*in, s, rows, inPlace, c.opacity, c.handles);
        };
        // One band over all 41 rows into a separate output is the reference for the other runs.
        const std::vector<Px> whole = run(41, false);
        // A blur that did nothing would make all the comparisons below agree, so the reference
        // must differ from the source.
        EXPECT_FALSE(sameBits(whole, std::vector<Px>(in->data(), in->data() + 53 * 41)));
        // 41 is no multiple of 3 or 16, so the last band is short: 2 rows after thirteen bands of
        // 3, and 9 rows after two bands of 16.
        for (const int rows : {1, 3, 16}) {
            SCOPED_TRACE(rows);
            EXPECT_TRUE(sameBits(run(rows, false), whole));
            EXPECT_TRUE(sameBits(run(rows, true), whole)) << "in place";
        }
        EXPECT_TRUE(sameBits(run(41, true), whole)) << "in place, one band";
    }
}

TEST(GradientBlurTest, TheOpacityMixesTheBlurWithTheSource) {
    const auto in = test::makeRandomImage(40, 32, 8);
    const GradientBlurSettings s = circleSettings(40, 32, 4, 12, 3);
    const auto blur = blurredInBands<CircleGradientBlur>(*in, s, 32, false, 1.0f, false);
    const auto mixed = blurredInBands<CircleGradientBlur>(*in, s, 32, false, 0.3f, false);
    for (int i = 0; i < 40 * 32; ++i) {
        const Px& o = blur[static_cast<std::size_t>(i)];
        const Px& p = in->data()[i];
        // The comparison is exact, so it fixes the form of the mix too: p * 0.7 + o * 0.3 can
        // round differently. Where the blur equals the source, as in the sharp part, this form
        // returns p unchanged.
        ASSERT_EQ(mixed[static_cast<std::size_t>(i)].g, (o.g - p.g) * 0.3f + p.g) << i;
    }
}

}  // namespace
}  // namespace vusk
