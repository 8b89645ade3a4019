// The cross-scale patch filter: its tables, level lists, resampling, the
// identities of its entry points, the refused scales and a real photo.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CrossScalePatchFilter.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

// Four-float pixels a, r, g, b with a distinct alpha.
std::vector<float> argbPicture(int w, int h, bool grey) {
    std::vector<float> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = px.data() + (std::size_t(y) * w + x) * 4;
            // A smooth wave plus a board of 9 x 7 tiles that differ by 0.1, so there are both soft
            // areas and sharp edges. The values stay between 0.2 and 0.9.
            const float v = 0.5f + 0.3f * std::sin(0.4f * x) * std::cos(0.3f * y) + ((x / 9 + y / 7) % 2 ? 0.1f : 0.0f);
            // Alpha changes from column to column, so a colour value or a neighbour's alpha
            // written here would show.
            p[0] = 0.25f + 0.001f * x;
            p[1] = v;
            p[2] = grey ? v : 0.8f * v;
            p[3] = grey ? v : 1.0f - v;
        }
    return px;
}

struct Plane {
    int w, h;
    std::vector<float> d;
    // Positions outside the plane read the nearest border sample, so patches near an edge repeat
    // it.
    float at(int x, int y) const { return d[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; }
};

// The plane filter worked out from its description, slowly: levels made by
// area-averaging the plane itself, the 17 x 17 patch at the same relative
// place in each, the mean squared difference to level 0's patch, the best
// level taken when its difference is within amount squared, and every
// pixel's chosen patch pasted with the window times its match weight. Only
// the two tables come from the library (their own test pins them).
std::vector<float> referencePlane(const std::vector<float>& input, int W, int H, float scalePercent, float amount) {
    // The percentage is cut to a whole number first, so 75.5 acts as 75.
    const float factor = static_cast<float>(static_cast<int>(scalePercent)) * 0.01f;
    std::vector<Plane> levels{{W, H, input}};
    float fw = static_cast<float>(W), fh = static_cast<float>(H);
    int pw = W, ph = H;
    for (int pass = 0; pass < 8; ++pass) {
        // The exact size is carried on in float and cut to whole pixels separately, so the cuts do
        // not add up from level to level.
        fw *= factor;
        fh *= factor;
        const int nw = static_cast<int>(fw), nh = static_cast<int>(fh);
        // A size equal to the previous one adds no level but uses up a pass. At 99 percent of 100
        // x 100 the second pass gives 98 again, so eight passes leave seven levels.
        if (nw == pw && nh == ph) continue;
        pw = nw;
        ph = nh;
        if (nw < 32 || nh < 32) break;
        Plane level{nw, nh, std::vector<float>(std::size_t(nw) * nh, 0.0f)};
        std::vector<int> count(level.d.size(), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Each source pixel falls into exactly one cell. Cells can receive different
                // numbers of pixels, so they are counted: going from 64 to 48 columns, a cell
                // spans one or two of them.
                const std::size_t t = std::size_t(y * nh / H) * nw + x * nw / W;
                level.d[t] += input[std::size_t(y) * W + x];
                ++count[t];
            }
        for (std::size_t i = 0; i < level.d.size(); ++i) level.d[i] /= static_cast<float>(count[i]);
        levels.push_back(std::move(level));
    }
    const float* window = patchWindow();
    const float* table = matchWeightTable();
    std::vector<double> sum(std::size_t(W) * H, 0.0), weightSum(sum.size(), 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::vector<std::vector<float>> patches;
            std::vector<float> weights;
            std::size_t best = 0;
            // Larger than any amount squared used here, so with no smaller level the choice below
            // falls back to level 0.
            float bestDifference = 10000.0f;
            for (std::size_t k = 0; k < levels.size(); ++k) {
                const Plane& l = levels[k];
                // The same relative place in a smaller level: column 63 of 64 becomes column 47 of
                // 48.
                const int xk = l.w * x / W, yk = l.h * y / H;
                std::vector<float> patch(289);
                for (int r = 0; r < 17; ++r)
                    for (int c = 0; c < 17; ++c) patch[r * 17 + c] = l.at(xk - 8 + c, yk - 8 + r);
                float weight = 1.0f;
                if (k > 0) {
                    float squares = 0.0f;
                    for (int i = 0; i < 289; ++i) squares += (patch[i] - patches[0][i]) * (patch[i] - patches[0][i]);
                    // The factor is 1 / 289, which turns the sum over the 17 x 17 patch into a
                    // mean.
                    const float difference = squares * 0.0034602077f;
                    // A mean of 0 reads entry 0 and a mean of 1 reads entry 65534. The index is
                    // not clamped here, so the planes passed in must not differ by more than about
                    // 1.
                    weight = table[static_cast<int>(difference * 65534.0f)];
                    // The strict comparison lets the earlier, larger level win a tie.
                    if (difference < bestDifference) {
                        bestDifference = difference;
                        best = k;
                    }
                }
                patches.push_back(std::move(patch));
                weights.push_back(weight);
            }
            // Amount is squared because it is compared with a mean of squares: 0.1 accepts a mean
            // up to 0.01. If all pixels fall back to level 0, the pasted patches agree wherever
            // they overlap and the plane comes back unchanged.
            const std::size_t chosen = bestDifference > amount * amount ? 0 : best;
            for (int dy = -8; dy <= 8; ++dy)
                for (int dx = -8; dx <= 8; ++dx) {
                    const int tx = x + dx, ty = y + dy;
                    // A patch reads repeated border samples but is clipped when pasted.
                    if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
                    const double g = double(window[(dy + 8) * 17 + dx + 8]) * weights[chosen];
                    sum[std::size_t(ty) * W + tx] += g * patches[chosen][(dy + 8) * 17 + dx + 8];
                    weightSum[std::size_t(ty) * W + tx] += g;
                }
        }
    std::vector<float> out(sum.size());
    // The weight sum cannot be 0, since a pixel's own patch adds the window's centre value of 1
    // times a positive match weight.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(sum[i] / weightSum[i]);
    return out;
}

}  // namespace

TEST(CrossScalePatchFilterTest, TablesAndTheClampedMatchWeight) {
    const float* window = patchWindow();
    EXPECT_FLOAT_EQ(window[8 * 17 + 8], 1.0f);
    EXPECT_NEAR(window[8 * 17 + 0], 0.0267656f, 1e-6f);
    // The corner is the square of the value at the middle of an edge, 0.0267656 * 0.0267656, as in
    // a window made of a row profile times a column profile.
    EXPECT_NEAR(window[0], 0.000716f, 1e-6f);
    const float* weights = matchWeightTable();
    EXPECT_EQ(weights[0], 1.0f);
    EXPECT_NEAR(weights[1966], 0.83f, 1e-3f);  // x = 3
    EXPECT_NEAR(weights[65535], 0.0001f, 1e-7f);
    struct Case {
        float difference, weight;
    };
    // The index is the difference times 65534, so 0.5 reads entry 32767 and 1 reads 65534.
    // Anything larger, and NaN, ends at the last entry, so no input can index outside the table.
    for (const Case& c : {Case{0.0f, weights[0]}, Case{0.5f, weights[32767]}, Case{1.0f, weights[65534]},
                          Case{1.5f, weights[65535]}, Case{1e30f, weights[65535]}, Case{std::nanf(""), weights[65535]}})
        EXPECT_EQ(matchWeight(c.difference), c.weight) << c.difference;
}

TEST(CrossScalePatchFilterTest, LevelLists) {
    using Sizes = std::vector<std::pair<int, int>>;
    struct Case {
        int w, h;
        float scalePercent;
        Sizes sizes;
    };
    // 1000 x 800 at 80 percent starts at 799 x 639, because 80 * 0.01f lies just below 0.8 and
    // sizes are cut, not rounded. 40 x 40 at 75 percent gives 30, under the minimum side of 32, so
    // its list is empty.
    const Case cases[] = {
        {1000,
         800,
         80.0f,
         {{799, 639}, {639, 511}, {511, 409}, {409, 327}, {327, 262}, {262, 209}, {209, 167}, {167, 134}}},
        {4000, 3000, 50.0f, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {125, 93}, {62, 46}}},
        {100, 100, 99.0f, {{98, 98}, {97, 97}, {96, 96}, {95, 95}, {94, 94}, {93, 93}, {92, 92}}},
        {40, 40, 75.0f, {}},
        {40, 40, 75.5f, {}},
        {640, 480, 100.0f, {}},
        {640, 480, 150.0f, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fpbdLevelSizes(c.w, c.h, c.scalePercent), c.sizes) << c.w << " @ " << c.scalePercent;
}

TEST(CrossScalePatchFilterTest, AreaDownscaleAndBilinearSamples) {
    image_t src;
    src.width = 4;
    src.height = 2;
    src.data = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each result averages a 2 x 2 block: (1 + 2 + 5 + 6) / 4 = 3.5 and (3 + 4 + 7 + 8) / 4 = 5.5.
    const auto half = downscaleImageArea(src, 2, 1);
    ASSERT_EQ(half->data.size(), 2u);
    EXPECT_FLOAT_EQ(half->data[0], 3.5f);
    EXPECT_FLOAT_EQ(half->data[1], 5.5f);
    // Sample centres hit the samples; the border extrapolates half a sample.
    EXPECT_FLOAT_EQ(sampleImageBilinear(src, 0.125f, 0.25f), 1.0f);
    // A coordinate maps to u * width - 0.5: 0.375 * 4 - 0.5 = 1 and 0.75 * 2 - 0.5 = 1, the second
    // sample of the second row.
    EXPECT_FLOAT_EQ(sampleImageBilinear(src, 0.375f, 0.75f), 6.0f);
    // Here the position is -0.5, so the line through 1 and 2 is carried on to 0.5.
    EXPECT_FLOAT_EQ(sampleImageBilinear(src, 0.0f, 0.25f), 0.5f);
}

TEST(CrossScalePatchFilterTest, GreyPlaneIdentitiesAndTheReportLine) {
    constexpr int w = 64, h = 48;
    std::vector<float> flat(w * h, 0.37f), out(w * h);
    testing::internal::CaptureStdout();
    fpbdGray(flat.data(), out.data(), w, h, 0.75f, 0.0f, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fpbd gray:[64x48] amount:0.5 scale:0.75 smooth:0\n");
    for (float v : out) ASSERT_NEAR(v, 0.37f, 1e-6f) << "a constant plane stays constant";

    std::vector<float> varied(w * h);
    for (int i = 0; i < w * h; ++i) varied[i] = 0.5f + 0.4f * std::sin(0.37f * (i % w)) * std::cos(0.21f * (i / w));
    struct Case {
        const char* name;
        float scale, amount;
    };
    // All three end up without a smaller level, so the plane is rebuilt from its own patches: 0.4
    // would give 25 x 19, and 1.0 repeats the full size.
    for (const Case& c : {Case{"scale 1 adds no level", 1.0f, 1.0f}, Case{"no level below 32", 0.4f, 1.0f},
                          Case{"scale above 1 is refused", 1.5f, 1.0f}}) {
        testing::internal::CaptureStdout();
        fpbdGray(varied.data(), out.data(), w, h, c.scale, 0.0f, c.amount);
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < w * h; ++i) ASSERT_NEAR(out[i], varied[i], 1e-6f) << c.name;
    }
    // Amount 1 accepts every best level: the plane changes, stays in range.
    std::vector<float> inPlace = varied;
    // Input and output are the same array, so the filter must have read what it needs before it
    // overwrites it.
    testing::internal::CaptureStdout();
    fpbdGray(inPlace.data(), inPlace.data(), w, h, 0.75f, 0.0f, 1.0f);
    testing::internal::GetCapturedStdout();
    double change = 0.0;
    for (int i = 0; i < w * h; ++i) {
        // The result is a weighted mean of plane values, which cannot leave the range of the
        // input.
        ASSERT_TRUE(inPlace[i] >= 0.0f && inPlace[i] <= 1.0f) << i;
        change += std::fabs(inPlace[i] - varied[i]);
    }
    EXPECT_GT(change / (w * h), 1e-3);
    // Pixel by pixel the filter worked out from its description, for every
    // best level accepted (amount 1), none (amount 0.01) and some between.
    for (float amount : {1.0f, 0.01f, 0.1f}) {
        std::vector<float> filtered(w * h);
        testing::internal::CaptureStdout();
        fpbdGray(varied.data(), filtered.data(), w, h, 0.75f, 0.0f, amount);
        testing::internal::GetCapturedStdout();
        // The reference takes the scale in percent, while fpbdGray takes it as a fraction.
        const std::vector<float> want = referencePlane(varied, w, h, 75.0f, amount);
        for (int i = 0; i < w * h; ++i) ASSERT_NEAR(filtered[i], want[i], 2e-5f) << "amount " << amount << " at " << i;
    }
    // Nothing for 0 pixels, but the line.
    std::vector<float> untouched(4, 9.0f);
    testing::internal::CaptureStdout();
    fpbdGray(varied.data(), untouched.data(), 0, 4, 0.75f, 0.0f, 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fpbd gray:[0x4] amount:1 scale:0.75 smooth:0\n");
    EXPECT_EQ(untouched, std::vector<float>(4, 9.0f));
}

TEST(CrossScalePatchFilterTest, ColourEntryPointsKeepAlphaAndGrey) {
    constexpr int w = 70, h = 50;
    for (bool inPlace : {false, true}) {
        const std::vector<float> src = argbPicture(w, h, false);
        std::vector<float> rgb = src, chroma = src;
        // Alpha is not part of the output: a separate destination keeps its -1 there, and an
        // in-place call keeps the source's alpha.
        std::vector<float> rgbOut(src.size(), -1.0f), chromaOut(src.size(), -1.0f);
        fpbdRgb(rgb.data(), inPlace ? rgb.data() : rgbOut.data(), w, h, 0.75f, 5.0f);
        fpbdChroma(chroma.data(), inPlace ? chroma.data() : chromaOut.data(), w, h, 0.75f, 1.0f, 5.0f, 0.5f);
        const std::vector<float>& a = inPlace ? rgb : rgbOut;
        const std::vector<float>& b = inPlace ? chroma : chromaOut;
        for (std::size_t i = 0; i < src.size(); i += 4) {
            ASSERT_EQ(a[i], inPlace ? src[i] : -1.0f) << "alpha of fpbdRgb";
            ASSERT_EQ(b[i], inPlace ? src[i] : -1.0f) << "alpha of fpbdChroma";
            for (int c = 1; c < 4; ++c) {
                ASSERT_TRUE(std::isfinite(a[i + c]));
                ASSERT_TRUE(std::isfinite(b[i + c]));
            }
        }
    }
    // A grey image has no chroma: it comes back as it was.
    const std::vector<float> grey = argbPicture(w, h, true);
    std::vector<float> out(grey.size());
    fpbdChroma(grey.data(), out.data(), w, h, 0.75f, 1.0f, 5.0f, 0.5f);
    // For equal r, g and b the chroma weights cancel, 0.5 - (0.169 + 0.331) = 0, and the luminance
    // weights add up to 1, so rounding is all that can differ.
    for (std::size_t i = 0; i < grey.size(); i += 4)
        for (int c = 1; c < 4; ++c) ASSERT_NEAR(out[i + c], grey[i + c], 2e-3f) << i / 4;
}

TEST(CrossScalePatchFilterTest, RefusedChromaPlanesReturnTheInput) {
    constexpr int w = 40, h = 30;
    const std::vector<float> src = argbPicture(w, h, false);
    struct Case {
        const char* name;
        float scale, chromaScale;
    };
    // A chroma scale of 0.04 turns 40 x 30 into 1 x 1, too small to interpolate in. The last case
    // has a valid chroma scale but a level scale above 1.
    for (const Case& c : {Case{"chroma scale above 1", 0.75f, 1.5f}, Case{"chroma planes below 2 x 2", 0.75f, 0.04f},
                          Case{"NaN chroma scale", 0.75f, std::nanf("")}, Case{"scale above 1", 2.0f, 0.5f}}) {
        std::vector<float> out(src.size(), -1.0f);
        fpbdChroma(src.data(), out.data(), w, h, c.scale, 1.0f, 1.0f, c.chromaScale);
        for (std::size_t i = 0; i < src.size(); i += 4) {
            ASSERT_EQ(out[i], -1.0f) << c.name;
            // Exact equality means that r, g and b are copied directly; a trip through YCbCr and
            // back would round.
            for (int k = 1; k < 4; ++k) ASSERT_EQ(out[i + k], src[i + k]) << c.name;
        }
    }
}

// The colour entry points on a small picture: each of r, g and b filtered
// alone with a fifth of the amount; the chroma planes of YCbCr filtered at
// the chroma scale and sampled back bilinearly onto the untouched luminance.
TEST(CrossScalePatchFilterTest, ColourEntryPointsFollowThePlaneFilter) {
    // Large enough that the halved chroma planes, 48 x 44, still have a smaller level. With less
    // the chroma filter would have nothing to choose from.
    constexpr int w = 96, h = 88;
    const std::vector<float> src = argbPicture(w, h, false);
    std::vector<float> rgb(src.size(), -1.0f), chroma(src.size(), -1.0f);
    fpbdRgb(src.data(), rgb.data(), w, h, 0.75f, 2.0f);
    fpbdChroma(src.data(), chroma.data(), w, h, 0.75f, 0.0f, 2.0f, 0.5f);
    const std::size_t n = std::size_t(w) * h;
    for (int c = 1; c < 4; ++c) {
        std::vector<float> channel(n);
        for (std::size_t i = 0; i < n; ++i) channel[i] = src[4 * i + c];
        // A fifth of the amount 2 passed above is 0.4.
        const std::vector<float> want = referencePlane(channel, w, h, 75.0f, 0.4f);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(rgb[4 * i + c], want[i], 2e-5f) << "channel " << c << " at " << i;
    }
    std::vector<float> Y(n), Cb(n), Cr(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float r = src[4 * i + 1], g = src[4 * i + 2], b = src[4 * i + 3];
        Y[i] = 0.299f * r + 0.587f * g + 0.114f * b;
        Cb[i] = 0.5f * b - (0.169f * r + 0.331f * g);
        Cr[i] = 0.5f * r - 0.419f * g - 0.081f * b;
    }
    const int cw = 48, ch = 44;  // a level of 36 x 33 below them
    // Chroma is reduced first and filtered at the small size; the luminance keeps full resolution
    // and skips the filter.
    image_t cbPlane{w, h, Cb}, crPlane{w, h, Cr};
    image_t cbSmall = *downscaleImageArea(cbPlane, cw, ch), crSmall = *downscaleImageArea(crPlane, cw, ch);
    cbSmall.data = referencePlane(cbSmall.data, cw, ch, 75.0f, 0.4f);
    crSmall.data = referencePlane(crSmall.data, cw, ch, 75.0f, 0.4f);
    struct At {
        int x, y;
    };
    // Corners, borders and inner points, so that extrapolated samples are covered as well as
    // interpolated ones.
    for (const At at : {At{0, 0}, At{5, 9}, At{48, 43}, At{94, 2}, At{95, 87}, At{18, 70}}) {
        const std::size_t i = std::size_t(at.y) * w + at.x;
        // The coordinate is x / w without half a pixel added. Column 0 lands at 0 * 48 - 0.5 =
        // -0.5 and is extrapolated, column 1 hits the first sample and column 95 the last, at 47.
        const float u = float(at.x) / float(w), v = float(at.y) / float(h);
        const float cb = sampleImageBilinear(cbSmall, u, v), cr = sampleImageBilinear(crSmall, u, v);
        EXPECT_NEAR(chroma[4 * i + 1], Y[i] + 1.402f * cr, 2e-5f) << at.x << "," << at.y;
        EXPECT_NEAR(chroma[4 * i + 2], Y[i] - 0.344f * cb - 0.714f * cr, 2e-5f) << at.x << "," << at.y;
        EXPECT_NEAR(chroma[4 * i + 3], Y[i] + 1.772f * cb, 2e-5f) << at.x << "," << at.y;
        EXPECT_EQ(chroma[4 * i], -1.0f);
    }
}

TEST(CrossScalePatchFilterTest, RealPhotoKeepsItsSizeAndStaysFinite) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    Magick::Image photo;
    photo.read(path.string());
    photo.resize(Magick::Geometry(192, 144));
    const int w = int(photo.columns()), h = int(photo.rows());
    std::vector<float> rgb(std::size_t(w) * h * 3);
    photo.write(0, 0, w, h, "RGB", Magick::FloatPixel, rgb.data());
    std::vector<float> argb(std::size_t(w) * h * 4);
    // Widens r, g, b to the four-float layout of the colour entry points, with alpha in front.
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        argb[4 * i] = 1.0f;
        for (int c = 0; c < 3; ++c) argb[4 * i + 1 + c] = rgb[3 * i + c];
    }
    for (int chroma = 0; chroma < 2; ++chroma) {
        std::vector<float> out(argb.size(), 0.0f);
        if (chroma)
            fpbdChroma(argb.data(), out.data(), w, h, 0.75f, 1.0f, 1.0f, 0.5f);
        else
            fpbdRgb(argb.data(), out.data(), w, h, 0.75f, 1.0f);
        double difference = 0.0;
        for (std::size_t i = 0; i < out.size(); i += 4)
            for (int c = 1; c < 4; ++c) {
                ASSERT_TRUE(std::isfinite(out[i + c])) << i;
                difference += std::fabs(out[i + c] - argb[i + c]);
            }
        // The mean change per channel value must stay under 0.05: the filter may clean up a photo
        // but must not alter its overall look.
        EXPECT_LT(difference / (double(w) * h * 3), 0.05) << (chroma ? "chroma" : "rgb");
    }
}
