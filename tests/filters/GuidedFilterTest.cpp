/*
 * Checks the guided filter in its full resolution and fast forms, guided by the image itself or by
 * a second one. Results are compared with a slow double precision reference, with box filters, or
 * with a plain reduction and enlargement where the fit collapses to those. Other tests compare two
 * routes to the same pixels byte for byte: in place, with the caller's scratch, mixed while
 * writing, and handed out by rows. Refused radii and empty images must leave dst as it was. The
 * typed tests run for one, three and four channels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "filters/BoxFilter.h"
#include "filters/FilterTestImage.h"
#include "filters/GuidedFilter.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"
#include "filters/StreamedStores.h"

using namespace vusk;
using vusk::test::FilterImage;

namespace {

// The guided filter of one channel in double precision, straight from its
// definition: per window the linear fit of input by guide, then the window
// means of the fit's coefficients.
template <typename P>
std::vector<double> referenceGuided(const FilterImage<P>& input, const FilterImage<P>& guide, int c, int R,
                                    double eps) {
    const int w = input.width(), h = input.height();
    // Coordinates are clamped, so a border pixel counts once for each window position that falls
    // on it or beyond it. The divisor is therefore the full window size everywhere, 49 for R = 3.
    auto windowMean = [&](auto value, int x, int y) {
        double s = 0.0;
        for (int dy = -R; dy <= R; ++dy)
            for (int dx = -R; dx <= R; ++dx) s += value(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
        return s / ((2.0 * R + 1) * (2.0 * R + 1));
    };
    // The coefficients of the whole image must exist before the second pass, which averages them
    // over neighbours on all sides.
    std::vector<double> a(static_cast<std::size_t>(w) * h), b(a.size()), out(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto I = [&](int i, int j) { return static_cast<double>(guide.at(i, j, c)); };
            auto p = [&](int i, int j) { return static_cast<double>(input.at(i, j, c)); };
            const double mI = windowMean(I, x, y), mp = windowMean(p, x, y);
            // Covariance as the mean of the products minus the product of the means; the variance
            // below is the same with the guide in both places.
            const double cov = windowMean([&](int i, int j) { return I(i, j) * p(i, j); }, x, y) - mI * mp;
            const double var = windowMean([&](int i, int j) { return I(i, j) * I(i, j); }, x, y) - mI * mI;
            // In a window where the guide is flat both cov and var are 0. Then eps keeps the
            // division defined, a is 0 and b becomes the mean of the input.
            a[y * w + x] = cov / (var + eps);
            b[y * w + x] = mp - a[y * w + x] * mI;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ma = windowMean([&](int i, int j) { return a[j * w + i]; }, x, y);
            const double mb = windowMean([&](int i, int j) { return b[j * w + i]; }, x, y);
            // The averaged coefficients are applied to the guide at full detail, which is what
            // lets its edges through.
            out[y * w + x] = ma * guide.at(x, y, c) + mb;
        }
    return out;
}

// ASSERT_NEAR returns from this helper only, so it stops at the first bad channel but the calling
// test goes on. The label tells which call failed.
template <typename P>
void expectNear(const FilterImage<P>& a, const FilterImage<P>& b, double tolerance, const char* what) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < FilterImage<P>::channels; ++c)
                ASSERT_NEAR(a.at(x, y, c), b.at(x, y, c), tolerance)
                    << what << ": pixel (" << x << ", " << y << ") channel " << c;
}

template <typename P>
void expectConstant(const FilterImage<P>& img, float v, double tolerance, const char* what) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < FilterImage<P>::channels; ++c)
                ASSERT_NEAR(img.at(x, y, c), v, tolerance) << what << ": pixel (" << x << ", " << y << ")";
}

// The byte count comes from src, so dst must be at least as large. The cast to void* tells the
// compiler that writing raw bytes over pixel objects is meant.
template <typename P>
void copyInto(FilterImage<P>& dst, const FilterImage<P>& src) {
    std::memcpy(static_cast<void*>(dst.data()), src.data(), src.bytes());
}

// The fast forms at a quarter radius of 0: the corner-aligned enlargement of
// the area-averaged quarter-size image.
template <typename P>
void enlargedReduction(const FilterImage<P>& src, FilterImage<P>& out) {
    // The sides are divided by 4 and rounded down, but never below one pixel: 37 by 23 becomes 9
    // by 5, and 3 by 2 becomes 1 by 1 instead of an empty image.
    const int sw = std::max(src.width() / 4, 1), sh = std::max(src.height() / 4, 1);
    FilterImage<P> small(sw, sh);
    resizeArea(src.data(), small.data(), src.width(), src.height(), sw, sh);
    resizeBilinear(small.data(), out.data(), sw, sh, src.width(), src.height());
}

// An empty fixture that passes on the pixel type. RGBA and ARGB are both listed, so a filter that
// depended on the channel order would show.
template <typename P>
class GuidedFilterTyped : public ::testing::Test {};
using FilterPixelTypes = ::testing::Types<float, PixelRGB<float>, PixelARGB<float>, PixelRGBA<float>>;
TYPED_TEST_SUITE(GuidedFilterTyped, FilterPixelTypes);

}  // namespace

TYPED_TEST(GuidedFilterTyped, FullResolutionMatchesTheDefinition) {
    FilterImage<TypeParam> src(29, 17), dst(29, 17);
    src.randomize(29);
    for (float radius : {1.0f, 2.7f, 6.0f}) {
        for (float sigma : {0.05f, 0.3f}) {
            guidedFilter(src.data(), dst.data(), 29, 17, radius, sigma);
            for (int c = 0; c < FilterImage<TypeParam>::channels; ++c) {
                // The reference gets the radius cut to an integer, 2 for 2.7, and the square of
                // sigma, 0.09 for 0.3. This fixes how the filter must read its two parameters.
                const auto ref = referenceGuided(src, src, c, static_cast<int>(radius), sigma * sigma);
                for (int y = 0; y < 17; ++y)
                    for (int x = 0; x < 29; ++x)
                        ASSERT_NEAR(dst.at(x, y, c), ref[y * 29 + x], 2e-4)
                            << "radius " << radius << " sigma " << sigma << " at (" << x << ", " << y << ")";
            }
        }
    }
}

TYPED_TEST(GuidedFilterTyped, TwoImageFullResolutionMatchesTheDefinition) {
    FilterImage<TypeParam> input(23, 19), guide(23, 19), dst(23, 19);
    input.randomize(1);
    guide.randomize(2);
    guidedFilter(input.data(), guide.data(), dst.data(), 23, 19, 3.5f, 0.2f);
    for (int c = 0; c < FilterImage<TypeParam>::channels; ++c) {
        // A radius of 3.5 counts as 3, and sigma 0.2 squared is 0.04. Input and guide have
        // different seeds, so swapping them would fail.
        const auto ref = referenceGuided(input, guide, c, 3, 0.04);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 23; ++x) ASSERT_NEAR(dst.at(x, y, c), ref[y * 23 + x], 2e-4) << x << "," << y;
    }
}

TYPED_TEST(GuidedFilterTyped, RadiusBelowOneReturnsTheSource) {
    FilterImage<TypeParam> src(31, 9), dst(31, 9), twoImage(31, 9), guide(31, 9);
    src.randomize(3);
    guide.randomize(4);
    // NaN fails every ordered comparison, so a guard written only as radius < 1 would let it
    // through to the conversion to an integer, which has no defined result for it.
    for (float radius : {0.0f, 0.99f, -2.0f, NAN}) {
        guidedFilter(src.data(), dst.data(), 31, 9, radius, 0.1f);
        // The self-guided form must copy to the bit, while the two-image form below still computes
        // its coefficients and gets a small tolerance.
        EXPECT_EQ(std::memcmp(dst.data(), src.data(), src.bytes()), 0) << "radius " << radius;
        // With a separate guide a one-pixel window has no covariance: a = 0, b = the input.
        guidedFilter(src.data(), guide.data(), twoImage.data(), 31, 9, radius, 0.1f);
        expectNear(twoImage, src, 1e-6, "two-image");
    }
}

TYPED_TEST(GuidedFilterTyped, RadiiTheBoxFilterRefusesLeaveDstWithAGuardMessage) {
    const int w = 6, h = 4;
    FilterImage<TypeParam> src(w, h), guide(w, h), dst(w, h);
    src.randomize(5);
    guide.randomize(6);
    const float huge = 1e9f;  // held at the box radius cap, far beyond this image's bound
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"self", [&] { guidedFilter(src.data(), dst.data(), w, h, huge, 0.1f); }},
        {"fast self", [&] { fastGuidedFilter(src.data(), dst.data(), w, h, huge, 0.1f); }},
        {"two-image", [&] { guidedFilter(src.data(), guide.data(), dst.data(), w, h, huge, 0.1f); }},
        {"fast two-image", [&] { fastGuidedFilter(src.data(), guide.data(), dst.data(), w, h, huge, 0.1f); }},
    };
    for (const auto& c : cases) {
        // The random images hold no negative values, so -1 marks a sample that was not written. It
        // is set again for each form, so that one form's writes cannot be blamed on the next.
        dst.fill(-1.0f);
        const std::string err = vusk::test::captureStderr(c.run);
        EXPECT_NE(err.find("radius is too large for the image"), std::string::npos) << c.name << ": " << err;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < FilterImage<TypeParam>::channels; ++ch)
                    ASSERT_EQ(dst.at(x, y, ch), -1.0f) << c.name << err;
    }
}

TYPED_TEST(GuidedFilterTyped, FastFormBelowRadiusFourIsTheEnlargedAreaReduction) {
    // 64 by 40 divides evenly into 16 by 10 and 37 by 23 leaves remainders. The last three sizes
    // all reduce to a single pixel.
    for (auto [w, h] : {std::pair{64, 40}, std::pair{37, 23}, std::pair{6, 5}, std::pair{3, 2}, std::pair{1, 1}}) {
        FilterImage<TypeParam> src(w, h), dst(w, h), expected(w, h), guide(w, h);
        src.randomize(static_cast<unsigned>(w * h));
        guide.randomize(7);
        enlargedReduction(src, expected);
        // A quarter of 3.9 is cut to 0, so the window on the reduced image is a single pixel, just
        // as for radius 0.
        for (float radius : {0.0f, 3.9f}) {
            fastGuidedFilter(src.data(), dst.data(), w, h, radius, 0.1f);
            expectNear(dst, expected, 1e-5, "self-guided");
        }
        // With a separate guide the enlarged coefficients are a = 0 and b the
        // reduced input, whatever the guide.
        fastGuidedFilter(src.data(), guide.data(), dst.data(), w, h, 3.0f, 0.1f);
        expectNear(dst, expected, 1e-5, "two-image");
    }
}

TYPED_TEST(GuidedFilterTyped, ConstantImageIsInvariantForEveryForm) {
    for (auto [w, h] : {std::pair{45, 33}, std::pair{7, 3}, std::pair{2, 2}, std::pair{1, 1}}) {
        FilterImage<TypeParam> src(w, h), dst(w, h), guide(w, h);
        src.fill(0.37f);
        guide.randomize(11);
        // Radius 40 is larger than at least one side of each size, down to a single pixel, and
        // must still be accepted: windows then consist largely of repeated border samples.
        for (float radius : {1.0f, 5.0f, 40.0f}) {
            guidedFilter(src.data(), dst.data(), w, h, radius, 0.1f);
            expectConstant(dst, 0.37f, 1e-5, "guidedFilter");
            fastGuidedFilter(src.data(), dst.data(), w, h, radius, 0.1f);
            expectConstant(dst, 0.37f, 1e-5, "fastGuidedFilter");
            // A constant input is fitted by a = 0, b = the constant, whatever the guide.
            guidedFilter(src.data(), guide.data(), dst.data(), w, h, radius, 0.1f);
            expectConstant(dst, 0.37f, 1e-5, "two-image guidedFilter");
            fastGuidedFilter(src.data(), guide.data(), dst.data(), w, h, radius, 0.1f);
            expectConstant(dst, 0.37f, 1e-5, "two-image fastGuidedFilter");
        }
    }
}

TYPED_TEST(GuidedFilterTyped, GuideEqualToInputIsTheSelfGuidedFilter) {
    FilterImage<TypeParam> src(50, 36), self(50, 36), two(50, 36);
    src.randomize(13);
    for (float radius : {2.0f, 9.0f}) {
        guidedFilter(src.data(), self.data(), 50, 36, radius, 0.1f);
        guidedFilter(src.data(), src.data(), two.data(), 50, 36, radius, 0.1f);
        expectNear(two, self, 1e-4, "full resolution");
        // The radius is multiplied by 4 because the fast form works at quarter size: 8 and 36
        // become radii 2 and 9 again, on an image of 12 by 9.
        fastGuidedFilter(src.data(), self.data(), 50, 36, radius * 4, 0.1f);
        fastGuidedFilter(src.data(), src.data(), two.data(), 50, 36, radius * 4, 0.1f);
        // The fast forms sample the coefficients differently (point samples
        // against an enlarged image), which agrees up to rounding.
        expectNear(two, self, 1e-4, "fast");
    }
}

TYPED_TEST(GuidedFilterTyped, ConstantGuideOrHugeSigmaGivesTheBoxFilterAppliedTwice) {
    FilterImage<TypeParam> input(33, 21), guide(33, 21), once(33, 21), twice(33, 21), dst(33, 21);
    input.randomize(17);
    // A flat guide has no covariance with the input, so a = 0 and b is the window mean. Averaging
    // b in the second pass is the second box filter.
    guide.fill(0.6f);
    boxFilter(once.data(), input.data(), 33, 21, 3);
    boxFilter(twice.data(), once.data(), 33, 21, 3);
    guidedFilter(input.data(), guide.data(), dst.data(), 33, 21, 3.0f, 0.1f);
    expectNear(dst, twice, 1e-5, "constant guide");
    // Here eps is 1e8 against a variance below 1, which presses a to nearly 0, so the self-guided
    // filter ends in the same two means.
    guidedFilter(input.data(), dst.data(), 33, 21, 3.0f, 1.0e4f);
    expectNear(dst, twice, 1e-5, "huge sigma");
}

TYPED_TEST(GuidedFilterTyped, InPlaceGivesTheSameResult) {
    FilterImage<TypeParam> src(41, 27), separate(41, 27), inPlace(41, 27), guide(41, 27);
    src.randomize(19);
    guide.randomize(23);
    auto check = [&](auto run, const char* what) {
        run(src.data(), separate.data());
        // The buffer still holds the previous form's result, so the source is copied in again
        // before each in-place run.
        copyInto(inPlace, src);
        run(inPlace.data(), inPlace.data());
        EXPECT_EQ(std::memcmp(inPlace.data(), separate.data(), src.bytes()), 0) << what;
    };
    // The lambdas give forms with different parameter lists one shape, source and destination, so
    // check can run them apart and in place. In the fast calls radius 12 means 3 on the reduced
    // image.
    check([](const TypeParam* s, TypeParam* d) { guidedFilter(s, d, 41, 27, 4.0f, 0.1f); }, "guidedFilter");
    check([](const TypeParam* s, TypeParam* d) { fastGuidedFilter(s, d, 41, 27, 12.0f, 0.1f); }, "fast");
    const TypeParam* g = guide.data();
    check([g](const TypeParam* s, TypeParam* d) { guidedFilter(s, g, d, 41, 27, 4.0f, 0.1f); }, "two-image");
    check([g](const TypeParam* s, TypeParam* d) { fastGuidedFilter(s, g, d, 41, 27, 12.0f, 0.1f); }, "two-image fast");
    // dst may also be the guide.
    fastGuidedFilter(src.data(), guide.data(), separate.data(), 41, 27, 12.0f, 0.1f);
    // The guide is copied and the copy overwritten, so the two calls start from equal guides.
    copyInto(inPlace, guide);
    fastGuidedFilter(src.data(), inPlace.data(), inPlace.data(), 41, 27, 12.0f, 0.1f);
    EXPECT_EQ(std::memcmp(inPlace.data(), separate.data(), src.bytes()), 0) << "dst = guide";
}

TEST(GuidedFilterTest, SmoothsFlatNoiseAndKeepsAStrongEdge) {
    constexpr int W = 256, H = 64, kEdge = 128;
    FilterImage<float> src(W, H), dst(W, H), fast(W, H), noise(W, H);
    noise.randomize(29);
    // The noise moves each half by at most 0.02, a variance of at most 0.0004. Against eps = 0.01
    // that gives a slope below 0.04, so the noise is smoothed. A window centred on the step has a
    // variance near 0.16 and a slope near 0.94, so the edge stays.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src.at(x, y) = (x < kEdge ? 0.1f : 0.9f) + (noise.at(x, y) - 0.5f) * 0.04f;
    guidedFilter(src.data(), dst.data(), W, H, 8.0f, 0.1f);
    fastGuidedFilter(src.data(), fast.data(), W, H, 16.0f, 0.1f);
    for (const FilterImage<float>* out : {&dst, &fast}) {
        const char* what = out == &dst ? "full resolution" : "fast";
        double inDev = 0.0, outDev = 0.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < kEdge - 40; ++x) {
                inDev += std::fabs(src.at(x, y) - 0.1f);
                outDev += std::fabs(out->at(x, y) - 0.1f);
            }
        EXPECT_LT(outDev, inDev * 0.5) << what << ": noise in the flat half is not reduced";
        // A few pixels either side of the edge still differ by nearly the full step.
        for (int y = 0; y < H; ++y)
            EXPECT_GT(out->at(kEdge + 4, y) - out->at(kEdge - 5, y), 0.7f) << what << " row " << y;
    }
}

TEST(GuidedFilterTest, FastTwoImageFormOnSidesUnderFourUsesOneReducedPixel) {
    // Sides under 8 reduce to a single pixel (sides under 4 would reduce to
    // none): the coefficients are a = 0 and b = the mean of the input,
    // applied everywhere.
    for (auto [w, h] : {std::pair{3, 3}, std::pair{1, 7}, std::pair{2, 1}, std::pair{7, 2}}) {
        FilterImage<float> input(w, h), guide(w, h), dst(w, h);
        input.randomize(static_cast<unsigned>(w + 10 * h));
        guide.randomize(5);
        FilterImage<float> expected(w, h);
        enlargedReduction(input, expected);
        // A quarter of the radius is 5, but on one reduced pixel the window holds only copies of
        // it, so the radius makes no difference.
        fastGuidedFilter(input.data(), guide.data(), dst.data(), w, h, 20.0f, 0.1f);
        expectNear(dst, expected, 1e-5, "small image");
    }
}

TEST(GuidedFilterTest, EmptyImagesAreNotTouched) {
    float src[4] = {1, 2, 3, 4};
    float dst[4] = {9, 9, 9, 9};
    // The four calls cover each form once, with a width of 0, a height of 0 or both. The radius is
    // valid, so only the size can stop them.
    guidedFilter(src, dst, 0, 2, 3.0f, 0.1f);
    fastGuidedFilter(src, dst, 2, 0, 3.0f, 0.1f);
    guidedFilter(src, src, dst, 0, 0, 3.0f, 0.1f);
    fastGuidedFilter(src, src, dst, 0, 4, 3.0f, 0.1f);
    for (float v : dst) EXPECT_EQ(v, 9.0f);
}

TEST(GuidedFilterTest, CallersScratchGivesThePoolFormsPixels) {
    struct Case {
        int w, h;
        float radius;
        bool inPlace;
    };
    // The third case has a radius of more than twice the width, and the last is a single pixel
    // filtered in place.
    const Case cases[] = {{41, 27, 5.0f, false}, {41, 27, 5.0f, true}, {9, 64, 20.0f, false}, {1, 1, 3.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << " x " << c.h << " radius " << c.radius << (c.inPlace ? " in place" : ""));
        FilterImage<float> src(c.w, c.h), want(c.w, c.h), got(c.w, c.h);
        src.randomize(static_cast<unsigned>(c.w * 31 + c.h));
        guidedFilter(src.data(), want.data(), c.w, c.h, c.radius, 0.2f);
        // The scratch must hold two floats per pixel. It is filled with -7 and not zeros, so a
        // filter that reads an entry before writing it gives different pixels.
        std::vector<float> scratch(2 * static_cast<std::size_t>(c.w) * c.h, -7.0f);
        if (c.inPlace) copyInto(got, src);
        guidedFilter(c.inPlace ? got.data() : src.data(), got.data(), c.w, c.h, c.radius, 0.2f, scratch.data());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.bytes()), 0);
    }
}

TEST(GuidedFilterTest, TheMixedFormIsTheFilterThenTheMix) {
    // Mixed as it writes, the filter gives what the filter and then the mix
    // (out - mix) * amount + mix give, to the bit: apart and in place, with
    // plain and with streamed stores, the mix image being the source or not.
    struct Case {
        int w, h;
        float radius;
        bool inPlace, mixIsSource, streamed;
    };
    const Case cases[] = {{41, 27, 5.0f, false, false, false},
                          {41, 27, 5.0f, true, false, false},
                          {41, 27, 5.0f, false, true, false},
                          {67, 30, 9.0f, true, false, true},
                          {67, 30, 9.0f, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << " x " << c.h << (c.inPlace ? " in place" : "")
                     << (c.mixIsSource ? ", mixed with the source" : "") << (c.streamed ? ", streamed" : ""));
        // A threshold of 0 bytes makes an output of this size count as large enough for streamed
        // stores. The variable is shared by the whole program, so it is set back below.
        if (c.streamed) streamedOutputBytes = 0;
        FilterImage<PixelRGB<float>> src(c.w, c.h), other(c.w, c.h), want(c.w, c.h), got(c.w, c.h);
        src.randomize(static_cast<unsigned>(c.w * 7 + c.h));
        other.randomize(5);
        // Even in place with the source as the mix, this pointer would stay intact, because the
        // filter runs on a copy in got.
        const PixelRGB<float>* mix = c.mixIsSource ? src.data() : other.data();
        constexpr float kAmount = 0.37f;
        guidedFilter(src.data(), want.data(), c.w, c.h, c.radius, 0.1f);
        for (std::size_t i = 0; i < std::size_t(c.w) * c.h; ++i) {
            PixelRGB<float>& o = want.data()[i];
            const PixelRGB<float>& p = mix[i];
            // The order of operations matters, since another form of the same mix can round
            // differently and fail the byte comparison. For out 0.5 and mix 0.1 it gives 0.4 *
            // 0.37 + 0.1 = 0.248.
            o = {(o.r - p.r) * kAmount + p.r, (o.g - p.g) * kAmount + p.g, (o.b - p.b) * kAmount + p.b};
        }
        if (c.inPlace) copyInto(got, src);
        guidedFilterMixed(c.inPlace ? got.data() : src.data(), got.data(), c.w, c.h, c.radius, 0.1f, mix, kAmount);
        // Set back before the check, so that later tests do not run with streaming forced on.
        if (c.streamed) streamedOutputBytes = lastLevelCacheBytes();
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.bytes()), 0);
    }
}

TEST(GuidedFilterTest, TheFastFilterHandedOutByRowsIsTheWrittenOneOnceARow) {
    // Plain and streamed stores on the written side; radii below and past 4.
    struct Case {
        int w, h;
        float radius;
        bool streamed;
    };
    // At quarter size the radii become 0, 2 and 4, so the first case takes the path where the
    // window is a single pixel.
    const Case cases[] = {{41, 27, 3.0f, false}, {67, 30, 9.0f, false}, {67, 30, 17.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << ", radius " << c.radius);
        if (c.streamed) streamedOutputBytes = 0;
        FilterImage<PixelRGB<float>> src(c.w, c.h), want(c.w, c.h), got(c.w, c.h);
        src.randomize(static_cast<unsigned>(c.w + c.h));
        fastGuidedFilter(src.data(), want.data(), c.w, c.h, c.radius, 0.1f);
        std::vector<int> seen(static_cast<std::size_t>(c.h), 0);
        // Each row has its own slot in seen and its own stretch of got, so calls for different
        // rows do not touch the same element in whatever order they come. The pixels are copied at
        // once, so row need not stay valid after the callback returns.
        fastGuidedFilterRows(src.data(), c.w, c.h, c.radius, 0.1f, [&](int y, const PixelRGB<float>* row) {
            std::memcpy(got.data() + static_cast<std::size_t>(y) * c.w, row, sizeof(PixelRGB<float>) * c.w);
            ++seen[y];
        });
        if (c.streamed) streamedOutputBytes = lastLevelCacheBytes();
        // The count is needed beside the pixels: a row handed out twice would overwrite itself
        // with equal values and pass the byte comparison.
        EXPECT_EQ(seen, std::vector<int>(static_cast<std::size_t>(c.h), 1));
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.bytes()), 0);
    }
}
