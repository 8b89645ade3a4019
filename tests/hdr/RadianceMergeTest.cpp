/*
 * Checks mergeExposures on small synthetic brackets and on one built from a real photo. bracketOf
 * wraps scaled ramps as frames with given exposures, and merged runs the merge into buffers
 * prefilled with a marker value, which the tests then hold against formulas worked out here. The
 * cases cover normalisation, the cap at 2, constant pictures, the luma plane and refused input.
 * The photo test goes through files, loadFrame and assignExposuresAndSort before it merges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hdr/BracketFixtures.h"
#include "hdr/ClipRange.h"
#include "hdr/ExposureOrder.h"
#include "hdr/FrameLoading.h"
#include "hdr/RadianceMerge.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;
using test::RGBImage;

// A 16 x 8 ramp with a different colour balance per row.
std::shared_ptr<RGBImage> ramp(float scale) {
    auto image = std::make_shared<RGBImage>(_Size<int>{16, 8}, SRGB);
    // At scale 1 red climbs from 1/16 to 1 along x and green from 0.1 to 0.8 along y, while blue
    // stays at 0.3. Both slopes rise, so the first pixel is the darkest and the last the
    // brightest, which the luma test relies on.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) image->at(x, y) = {scale * (x + 1) / 16.0f, scale * (y + 1) / 10.0f, scale * 0.3f};
    return image;
}

// The two lists run in parallel, one entry a frame, and the frames keep the given order; nothing
// is sorted here.
std::vector<HDRFrame> bracketOf(const std::vector<float>& scales, const std::vector<float>& exposures) {
    std::vector<HDRFrame> frames;
    for (std::size_t i = 0; i < scales.size(); ++i) {
        frames.push_back(test::frameOf(ramp(scales[i])));
        frames.back().exposure = exposures[i];
    }
    return frames;
}

// The marker -7 lies outside what a merge should give, so a pixel left unwritten shows up in the
// comparisons. The size is taken from the first frame, so the bracket must have one with an image.
std::vector<Px> merged(const std::vector<HDRFrame>& frames, std::vector<float>* luma = nullptr) {
    std::vector<Px> out(frames[0].image->area(), Px(-7.0f));
    if (luma) luma->assign(out.size(), -7.0f);
    mergeExposures(frames, out.data(), luma ? luma->data() : nullptr);
    return out;
}

TEST(RadianceMerge, OneFrameIsItsLinearisedChannelsNormalised) {
    auto frames = bracketOf({1.0f}, {0.0f});
    frames[0].image->at(0, 0) = {5.0f, -1.0f, 0.9f};  // clamped to 2 and 0; 0.9 is above the knee
    std::vector<Px> lin(frames[0].image->area());
    // The expected result is rebuilt by hand: clamp to 0..2, linearise, then stretch by one low
    // and high shared by all three channels, so that the colour balance is judged too.
    for (std::size_t i = 0; i < lin.size(); ++i) {
        const Px p = frames[0].image->data()[i];
        lin[i] = {mergeLinearize(std::clamp(p.r, 0.0f, 2.0f)), mergeLinearize(std::clamp(p.g, 0.0f, 2.0f)),
                  mergeLinearize(std::clamp(p.b, 0.0f, 2.0f))};
    }
    const auto [low, high] = findClipRange(lin.data(), 16, 8, 0.9999);
    const std::vector<Px> out = merged(frames);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].r, std::min((lin[i].r - low) / (high - low), 2.0f), 1e-5f) << i;
        EXPECT_NEAR(out[i].g, std::min((lin[i].g - low) / (high - low), 2.0f), 1e-5f) << i;
        EXPECT_NEAR(out[i].b, std::min((lin[i].b - low) / (high - low), 2.0f), 1e-5f) << i;
    }
    // Below the knee the curve is a plain power, so 0.5 gives about 0.308; on the straight line
    // above it, 2 gives about 2.61.
    EXPECT_NEAR(mergeLinearize(0.5f), std::pow(0.5f, 1.7f), 1e-4f);
    // Above the knee the line through the values at 0.85 and 1.
    EXPECT_NEAR(mergeLinearize(2.0f), std::pow(0.85f, 1.7f) + (1.15f / 0.15f) * (1.0f - std::pow(0.85f, 1.7f)), 2e-3f);
}

TEST(RadianceMerge, ResultDoesNotDependOnTheReferenceFrame) {
    // The shifted exposures are the first ones plus a constant, 1 in the first case and 5 in the
    // second. Only the differences between frames may matter, so both merges must agree.
    struct Case {
        std::vector<float> scales;
        std::vector<float> exposures;
        std::vector<float> shifted;
    };
    const std::vector<Case> cases = {
        {{0.5f, 1.0f}, {-1.0f, 1.0f}, {0.0f, 2.0f}},
        {{0.25f, 0.5f, 1.0f, 2.0f}, {-2.0f, -1.0f, 0.0f, 1.0f}, {3.0f, 4.0f, 5.0f, 6.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scales.size());
        const std::vector<Px> a = merged(bracketOf(c.scales, c.exposures));
        const std::vector<Px> b = merged(bracketOf(c.scales, c.shifted));
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].r, b[i].r, 1e-5f);
            EXPECT_NEAR(a[i].g, b[i].g, 1e-5f);
            EXPECT_NEAR(a[i].b, b[i].b, 1e-5f);
            EXPECT_LE(std::max({a[i].r, a[i].g, a[i].b}), 2.0f);
        }
    }
}

TEST(RadianceMerge, BrightOutliersAreCappedAtTwo) {
    auto frames = bracketOf({0.1f, 0.2f}, {0.0f, 1.0f});
    // Four of the 128 pixels in the second frame are far above the rest, which the normalised
    // result may not carry past 2.
    for (int x = 0; x < 4; ++x) frames[1].image->at(x, 0) = Px(40.0f);
    for (const Px& p : merged(frames)) EXPECT_LE(std::max({p.r, p.g, p.b}), 2.0f);
}

TEST(RadianceMerge, FlatAndBlackMergesStayFinite) {
    // A constant picture has no spread to divide by, so a bare (value - low) / (high - low) would
    // give NaN or infinity. Black and mid grey are both tried.
    for (float grey : {0.0f, 0.5f}) {
        auto frames = bracketOf({1.0f, 1.0f}, {0.0f, 1.0f});
        for (HDRFrame& f : frames) std::fill_n(f.image->data(), f.image->area(), Px(grey));
        std::vector<float> luma;
        const std::vector<Px> out = merged(frames, &luma);
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_TRUE(std::isfinite(out[i].r) && std::isfinite(out[i].g) && std::isfinite(out[i].b)) << grey;
            EXPECT_FLOAT_EQ(luma[i], grey) << "a constant plane stays as it is";
        }
    }
}

TEST(RadianceMerge, LumaPlaneOfTheLastFrameNormalised) {
    const auto frames = bracketOf({0.5f, 1.0f}, {0.0f, 1.0f});
    std::vector<float> luma;
    merged(frames, &luma);
    const Px first = frames[1].image->data()[0];
    const Px last = frames[1].image->data()[frames[1].image->area() - 1];
    // For the second frame, lo is about 0.112 and hi about 0.803. Pixel (5, 3) has a luma of about
    // 0.381, so it must come out near 0.39.
    const float lo = 0.299f * first.r + 0.587f * first.g + 0.114f * first.b;
    const float hi = 0.299f * last.r + 0.587f * last.g + 0.114f * last.b;
    EXPECT_FLOAT_EQ(luma.front(), 0.0f);
    EXPECT_FLOAT_EQ(luma.back(), 1.0f);
    const Px p = frames[1].image->at(5, 3);
    EXPECT_NEAR(luma[3 * 16 + 5], (0.299f * p.r + 0.587f * p.g + 0.114f * p.b - lo) / (hi - lo), 1e-5f);
}

TEST(RadianceMerge, BadBracketsWriteNothing) {
    // Each bracket breaks one precondition: no frames, a second frame of 8 x 8 beside one of 16 x
    // 8, or a frame without an image.
    std::vector<HDRFrame> mixed = bracketOf({0.5f, 1.0f}, {0.0f, 1.0f});
    mixed[1].image = test::solidImage(8, 8, Px(0.5f));
    std::vector<HDRFrame> noPixels = bracketOf({0.5f, 1.0f}, {0.0f, 1.0f});
    noPixels[0].image = nullptr;
    struct Case {
        const char* name;
        std::vector<HDRFrame> frames;
    };
    for (const Case& c : {Case{"empty", {}}, Case{"sizes differ", mixed}, Case{"no pixels", noPixels}}) {
        SCOPED_TRACE(c.name);
        std::vector<Px> out(128, Px(-7.0f));
        std::vector<float> luma(128, -7.0f);
        // mergeExposures is called directly because merged reads the first frame's image, which
        // two of these brackets lack. Both buffers must keep their marker and the log must name
        // the merge.
        const std::string log = test::captureLog([&] { mergeExposures(c.frames, out.data(), luma.data()); });
        EXPECT_NE(log.find("[HDR] [Merge]"), std::string::npos) << log;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], Px(-7.0f));
            EXPECT_EQ(luma[i], -7.0f);
        }
    }
}

TEST(RadianceMerge, RealBracketFollowsTheSceneWhereNothingClipped) {
    const auto photo = test::tahoePhoto(192);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    const auto linear = test::linearised(*photo);
    const test::TempDir dir;
    std::vector<HDRFrame> frames;
    // The frames are written out of order, so the check after sorting that the first has exposure
    // -2 means something.
    for (int stops : {0, 2, -2}) {
        const auto path = dir / ("frame" + std::to_string(stops + 2) + ".jpg");
        test::writeBracketFrame(path, *linear, stops, {static_cast<double>(stops), {}, {}, {}});
        frames.push_back(loadFrame(path.string(), NO_OPEN_FLAGS, {0, 0}));
        ASSERT_NE(frames.back().image, nullptr);
    }
    assignExposuresAndSort(frames);
    ASSERT_FLOAT_EQ(frames[0].exposure, -2.0f);
    const std::vector<Px> out = merged(frames);

    // The merge works on display-encoded frames, so it follows the scene's
    // linear light as a power law; fit it on the pixels no frame clipped and
    // judge the residual.
    std::vector<std::pair<double, double>> samples;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Px l = linear->data()[i];
        const double scene = 0.299 * l.r + 0.587 * l.g + 0.114 * l.b;
        // The factors 4 and 0.25 are the +2 and -2 stop frames. A pixel counts only if its
        // brightest channel stays unclipped in the one and its darkest stays above the noise floor
        // in the other, so its channels lie between 0.08 and 0.2375 in linear light. A positive
        // value is needed for the logarithm.
        const double bright = std::max({l.r, l.g, l.b}) * 4.0;
        const double dark = std::min({l.r, l.g, l.b}) * 0.25;
        const double value = 0.299 * out[i].r + 0.587 * out[i].g + 0.114 * out[i].b;
        if (bright < 0.95 && dark > 0.02 && value > 0.0) samples.push_back({std::log(scene), std::log(value)});
    }
    ASSERT_GT(samples.size(), 500u);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : samples) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = static_cast<double>(samples.size());
    // Least squares on the logarithms: a power law becomes a straight line whose slope is the
    // exponent.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double offset = (sy - slope * sx) / n;
    double residual = 0.0;
    for (const auto& [x, y] : samples) residual += (y - offset - slope * x) * (y - offset - slope * x);
    // The residual is in natural logarithms, so 0.05 is roughly a 5 percent error. The slope is
    // checked as well, because a merge that gave one constant would fit a flat line perfectly.
    EXPECT_LT(std::sqrt(residual / n), 0.05) << "slope " << slope;
    EXPECT_GT(slope, 0.5);
}

}  // namespace
}  // namespace vusk
