/*
 * Drives the zoom blur directly on small pictures, without the effect around it. Each picture test
 * goes through zoomed, which starts the output as a copy of the input, runs the blur and returns
 * the result; kept then tells whether a pixel still has its input value. From this the tests show
 * where rays write, where the sharp disc holds, and that centres outside the picture or oversized
 * windows still give usable output.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effects/EffectTestImages.h"
#include "effects/blur/ZoomBlur.h"
#include "effects/blur/ZoomSettings.h"

namespace vusk {
namespace {

using test::RgbImage;
using Px = PixelRGB<float>;
using test::zoomSettings;

// The copy must come before process, as pixels that no ray writes keep whatever the output held.
std::shared_ptr<RgbImage> zoomed(const RgbImage& in, const GradientBlurSettings& s) {
    auto out = test::makeImage(in.width(), in.height());
    std::copy_n(in.data(), static_cast<std::size_t>(in.width()) * in.height(), out->data());
    ZoomBlur blur(in.data(), out->data(), s);
    blur.process();
    return out;
}

bool kept(const RgbImage& out, const RgbImage& in, int x, int y) {
    return out.at(x, y).r == in.at(x, y).r && out.at(x, y).g == in.at(x, y).g && out.at(x, y).b == in.at(x, y).b;
}

TEST(ZoomBlurTest, WindowGrowsFromOneAtTheInnerRadiusToFullAtTheOuter) {
    // Only the window size is asked for and no pixel is processed, so null pictures are enough.
    const ZoomBlur blur(nullptr, nullptr, zoomSettings(100, 100, 50, 50, 10, 30, 8));
    struct Case {
        float d;
        int k;
    };
    // The growth is not linear: halfway between the radii, at distance 20, the window is 2,
    // whereas a straight line from 1 to 8 would give 4.5. Distances inside the inner radius stay
    // at 1 and those beyond the outer one at 8.
    for (const Case& c : {Case{10.0f, 1}, Case{5.0f, 1}, Case{20.0f, 2}, Case{30.0f, 8}, Case{100.0f, 8}}) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(blur.zoomRadius(c.d), c.k);
    }
}

TEST(ZoomBlurTest, InnerDiscAndCentreKeepTheInput) {
    const auto in = test::makeRandomImage(40, 30, 8);
    struct Case {
        int A;
    };
    for (const Case& c : {Case{0}, Case{6}}) {
        SCOPED_TRACE(c.A);
        const auto out = zoomed(*in, zoomSettings(40, 30, 20, 15, c.A, c.A + 10, 4));
        int changed = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const float d = std::hypot(float(x - 20), float(y - 15));
                // One pixel of margin is left at the disc's rim. With A = 0 no distance is below
                // -1, so that case rests on the centre check after the loop.
                if (d < float(c.A) - 1.0f) {
                    EXPECT_TRUE(kept(*out, *in, x, y)) << x << "," << y;
                }
                changed += !kept(*out, *in, x, y);
            }
        EXPECT_TRUE(kept(*out, *in, 20, 15));
        EXPECT_GT(changed, 40 * 30 / 2);
    }
}

TEST(ZoomBlurTest, AxisRayTakesTheFullWindowBeyondTheOuterRadius) {
    // A three-row strip with the centre on its left edge: the middle row is
    // one ray leaving through the right border. Three rows allow a window of
    // 2 each way.
    const auto in = test::makeRandomImage(60, 3, 21);
    const auto out = zoomed(*in, zoomSettings(60, 3, 0, 1, 1, 2, 2));
    // The outer radius is 2, so from column 3 on each pixel is a plain mean of five neighbours.
    // Column 56 reads up to 58, which leaves out the border pixel at 59.
    for (int x = 3; x < 57; ++x) {
        float mean = 0.0f;
        for (int k = -2; k <= 2; ++k) mean += in->at(x + k, 1).g;
        EXPECT_NEAR(out->at(x, 1).g, mean / 5.0f, 1e-5f) << x;
    }
    // Samples stop short of the border crossing, so the border pixel itself
    // is no sample of the ray.
    for (int x = 1; x < 59; ++x) EXPECT_FALSE(kept(*out, *in, x, 1)) << "column " << x;
}

TEST(ZoomBlurTest, BorderPixelsWhoseRayLeavesAtOnceKeepTheInput) {
    // With the inner disc reaching the borders, the pixels straight out from
    // the centre on the border start rays that end where they start.
    const auto in = test::makeRandomImage(11, 11, 2);
    const auto out = zoomed(*in, zoomSettings(11, 11, 5, 5, 5, 9, 2));
    EXPECT_TRUE(kept(*out, *in, 10, 5));
    EXPECT_TRUE(kept(*out, *in, 5, 10));
    EXPECT_TRUE(kept(*out, *in, 5, 0));
}

TEST(ZoomBlurTest, CentresInCornersOrOutsideStillReachEveryRowAndColumn) {
    const int W = 40, H = 30;
    const auto in = test::makeRandomImage(W, H, 12);
    struct Case {
        int cx, cy;
    };
    // The last two centres lie outside. From (-15, 10) the nearest column is already 15 away, past
    // the outer radius of 12, so the whole picture gets the full window. Rays still have to be
    // laid so densely that no row or column is missed.
    for (const Case& c : {Case{0, 0}, Case{W - 1, H - 1}, Case{0, H - 1}, Case{-15, 10}, Case{70, 50}}) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
        const auto out = zoomed(*in, zoomSettings(W, H, c.cx, c.cy, 2, 12, 3));
        for (int y = 0; y < H; ++y) {
            int changed = 0;
            for (int x = 0; x < W; ++x) changed += !kept(*out, *in, x, y);
            EXPECT_GT(changed, 0) << "row " << y;
        }
        for (int x = 0; x < W; ++x) {
            int changed = 0;
            for (int y = 0; y < H; ++y) changed += !kept(*out, *in, x, y);
            EXPECT_GT(changed, 0) << "column " << x;
        }
    }
}

TEST(ZoomBlurTest, RadiusAboveTheImageStaysInside) {
    struct Case {
        int w, h, R;
    };
    // The windows are far longer than any ray in these pictures, so they must be cut to what the
    // ray holds. In the 1 x 1 picture the centre is the only pixel.
    for (const Case& c : {Case{1, 1, 9}, Case{1, 12, 9}, Case{12, 1, 9}, Case{5, 4, 300}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto in = test::makeRandomImage(c.w, c.h, 1);
        const auto out = zoomed(*in, zoomSettings(c.w, c.h, c.w / 2, c.h / 2, 0, 2, c.R));
        for (int i = 0; i < c.w * c.h; ++i) ASSERT_TRUE(std::isfinite(out->data()[i].r));
    }
}

}  // namespace
}  // namespace vusk
