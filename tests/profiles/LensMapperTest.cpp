/*
 * Checks the way from calibrated lens frames to moved points and vignetting gains.
 * interpolateLensModel picks the frames around the shooting values and blends their models;
 * LensMapper is built from a profile, the shooting values and the image size, and answers
 * mapPoint, mapChannelPoint and vignettingGain. Its flag before the image size is true in the
 * mappers asked for a gain and false in those that move points. Where no model can be used, the
 * mapper has to act as an identity.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "profiles/LensMapper.h"

namespace vusk {
namespace {

// A frame whose models of every kind are usable; `fx` carries a marker so
// that a blend shows the weight of the lower frame (lower 1, upper 0).
LensPersModel frameAt(float focLen, float focDist, float aperture, float marker) {
    LensPersModel f;
    f.focLen = focLen;
    f.focDist = focDist;
    f.aperture = aperture;
    for (LensModelParams* m : {&f.distortion, &f.chromaticAberration[0], &f.chromaticAberration[1],
                               &f.chromaticAberration[2], &f.vignette}) {
        // A small radial term in each model is what makes it usable; with k1 left at zero the
        // frame would be skipped for that kind.
        m->fx = marker;
        m->k1 = 0.01f;
    }
    return f;
}

// Copies each frame into its own shared object, so later changes to the caller's frames do not
// reach the profile.
std::shared_ptr<LensProfile> profileOf(std::vector<LensPersModel> frames) {
    auto p = std::make_shared<LensProfile>();
    for (auto& f : frames) p->frames.push_back(std::make_shared<LensPersModel>(f));
    return p;
}

// Focal length and focus distance are weighted on a logarithmic scale, aperture on a linear one.
// For 35 mm between 24 and 70 the lower share is (ln 70 - ln 35) / (ln 70 - ln 24) = 0.6475; for
// f/4 between f/2.8 and f/8 it is 4 / 5.2 = 0.769. Below the lowest frame nothing is extrapolated,
// so 18 mm gives the 24 mm model unchanged.
TEST(LensMapper, InterpolationWeightsTheBracketingFrames) {
    struct Case {
        const char* what;
        std::vector<LensPersModel> frames;
        LensModelKind kind;
        float focalLen, focusDist, aperture;
        float lowerWeight;  // share of the frame marked 1 against the one marked 0
    };
    // clang-format off
    const Case cases[] = {
        {"24/70 mm at 35", {frameAt(24, 1, 4, 1), frameAt(70, 1, 4, 0)}, LensModelKind::Distortion, 35, 0, 0,
         static_cast<float>((std::log(70.0) - std::log(35.0)) / (std::log(70.0) - std::log(24.0)))},
        {"24/70 mm at 24: the 24 mm frame alone", {frameAt(24, 1, 4, 1), frameAt(70, 1, 4, 0)},
         LensModelKind::Distortion, 24, 0, 0, 1.0f},
        {"24/70 mm at 18: the upper frame serves both", {frameAt(24, 1, 4, 1), frameAt(70, 1, 4, 0)},
         LensModelKind::Distortion, 18, 0, 0, 1.0f},
        {"f/2.8 and f/8 at f/4", {frameAt(24, 1, 2.8f, 1), frameAt(24, 1, 8, 0)}, LensModelKind::Vignette, 24, 0, 4,
         (8.0f - 4.0f) / (8.0f - 2.8f)},
        {"0.5 m and 10 m at 2 m", {frameAt(24, 0.5f, 4, 1), frameAt(24, 10, 4, 0)}, LensModelKind::Distortion, 24, 2,
         0, static_cast<float>((std::log(10.0) - std::log(2.0)) / (std::log(10.0) - std::log(0.5)))},
        {"0.5 m and 10 m at 2 m, aberration", {frameAt(24, 0.5f, 4, 1), frameAt(24, 10, 4, 0)},
         LensModelKind::ChromaticAberration, 24, 2, 0,
         static_cast<float>((std::log(10.0) - std::log(2.0)) / (std::log(10.0) - std::log(0.5)))},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto profile = profileOf(c.frames);
        LensModelParams out[3];
        ASSERT_TRUE(
            interpolateLensModel(*profile, c.kind, c.focalLen, c.focusDist, c.aperture, &out[0], &out[1], &out[2]))
            << c.what;
        // The lower frame has fx 1 and the upper fx 0, so the blended fx is w * 1 + (1 - w) * 0,
        // the lower weight itself.
        EXPECT_NEAR(out[0].fx, c.lowerWeight, 1e-5f) << c.what;
        if (c.kind == LensModelKind::ChromaticAberration) {
            EXPECT_NEAR(out[2].fx, c.lowerWeight, 1e-5f) << c.what;
        }
    }
    // Compares the formulas in the table with rounded results worked out by hand, so a slip in a
    // table formula does not pass unseen.
    EXPECT_NEAR(0.6475f, cases[0].lowerWeight, 1e-4f);
    EXPECT_NEAR(0.769f, cases[3].lowerWeight, 1e-3f);
    EXPECT_NEAR(0.537f, cases[4].lowerWeight, 1e-3f);
}

// Usability is judged for each kind of model separately. Distortion fails through its disabled
// flag, and aberration fails because one of its three channels has no radial term, though the
// other two do. Vignette still has its k1 and succeeds with the same frame.
TEST(LensMapper, InterpolationNeedsAUsableFrame) {
    LensPersModel disabled = frameAt(24, 1, 4, 1);
    disabled.distortion.disabled = true;
    disabled.chromaticAberration[0].k1 = 0.0f;
    LensModelParams out;
    // A marker that the failing calls must leave in place; the vignette call comes last because a
    // successful call may overwrite it.
    out.fx = 7.0f;
    const auto profile = profileOf({disabled});
    EXPECT_FALSE(interpolateLensModel(*profile, LensModelKind::Distortion, 24, 1, 4, &out));
    EXPECT_FALSE(interpolateLensModel(*profile, LensModelKind::ChromaticAberration, 24, 1, 4, &out, &out, &out));
    EXPECT_EQ(out.fx, 7.0f) << "outputs untouched";
    EXPECT_TRUE(interpolateLensModel(*profile, LensModelKind::Vignette, 24, 1, 4, &out));
}

// With k1 = 0.1 and no higher terms, 1 / (1 + 0.1 t) expands to 1 - 0.1 t + 0.01 t^2 - 0.001 t^3 +
// 0.0001 t^4, where t is the squared radius. The leading 1 is not stored, so inverse[0] belongs to
// t.
TEST(LensMapper, BlendGivesTheReciprocalSeries) {
    LensPersModel f = frameAt(24, 1, 4, 1);
    f.vignette.k1 = 0.1f;
    LensModelParams out;
    ASSERT_TRUE(interpolateLensModel(*profileOf({f}), LensModelKind::Vignette, 24, 0, 0, &out));
    EXPECT_NEAR(out.inverse[0], -0.1f, 1e-7f);
    EXPECT_NEAR(out.inverse[1], 0.01f, 1e-7f);
    EXPECT_NEAR(out.inverse[2], -0.001f, 1e-7f);
    EXPECT_NEAR(out.inverse[3], 0.0001f, 1e-7f);
}

TEST(LensMapper, IdentityCases) {
    // Without radial terms a frame has no usable model: the defaults stay.
    LensPersModel zero = frameAt(24, 1, 4, 0.8f);
    zero.distortion.k1 = 0.0f;
    zero.vignette.k1 = 0.0f;
    // Strong enough to move points and change the gain visibly, so in the cases using it only the
    // focal length values can cause the identity.
    LensPersModel strong = frameAt(24, 1, 4, 0.8f);
    strong.distortion.k1 = 0.2f;
    strong.vignette.k1 = -0.3f;
    struct Case {
        const char* what;
        std::shared_ptr<LensProfile> profile;
        float focalLen, focalLen35mm;
    };
    const Case cases[] = {
        {"no profile", nullptr, 24, 24},
        {"no usable model", profileOf({zero}), 24, 24},
        {"focal length 0", profileOf({strong}), 0, 36},
        {"35 mm focal length unknown", profileOf({strong}), 24, -1},
    };
    for (const auto& c : cases) {
        const LensMapper mapper(c.profile, c.focalLen, c.focalLen35mm, 1, 4, false, 600, 400);
        const LensMapper vignette(c.profile, c.focalLen, c.focalLen35mm, 1, 4, true, 600, 400);
        // Scales other than 1 are tried as well, since an identity mapper has to ignore the scale
        // too and return the point bit for bit.
        for (float scale : {1.0f, 0.8f, 1.3f}) {
            float x = 17.0f, y = 350.0f;
            mapper.mapPoint(x, y, scale);
            EXPECT_EQ(x, 17.0f) << c.what;
            EXPECT_EQ(y, 350.0f) << c.what;
        }
        EXPECT_EQ(vignette.vignettingGain(3.0f, 5.0f), 1.0f) << c.what;
    }
}

TEST(LensMapper, DistortionMovesPointsAboutTheCentre) {
    LensPersModel f = frameAt(24, 1, 4, 0.8f);
    f.distortion.k1 = 0.2f;
    f.vignette.k1 = -0.3f;
    const LensMapper mapper(profileOf({f}), 24, 24, 1, 4, false, 600, 400);
    float cx = 300.0f, cy = 200.0f;
    mapper.mapPoint(cx, cy, 1.0f);
    EXPECT_FLOAT_EQ(cx, 300.0f);
    EXPECT_FLOAT_EQ(cy, 200.0f);
    // S = 600, scale 480: u = 240 / 480 = 0.5 -> 0.5 * (1 + 0.2 * 0.25).
    float x = 540.0f, y = 200.0f;
    mapper.mapPoint(x, y, 1.0f);
    // The point lands at 300 + 252 = 552. It lies on the centre row, so the radial shift leaves y
    // at 200.
    EXPECT_NEAR(x, 300.0f + 0.525f * 480.0f, 1e-3f);
    EXPECT_NEAR(y, 200.0f, 1e-4f);

    const LensMapper vignette(profileOf({f}), 24, 24, 1, 4, true, 600, 400);
    const float r2 = 0.25f, k1 = -0.3f;
    // The gain is the reciprocal series cut after its fourth power. With k1 * r2 = -0.075 it gives
    // 1.0810785, a little under the exact 1 / 0.925 = 1.0810811, so the expected value is written
    // as the series and not as a division.
    EXPECT_NEAR(vignette.vignettingGain(540.0f, 200.0f),
                1 - k1 * r2 + k1 * k1 * r2 * r2 - k1 * k1 * k1 * r2 * r2 * r2 + k1 * k1 * k1 * k1 * r2 * r2 * r2 * r2,
                1e-6f);
}

TEST(LensMapper, FisheyeKeepsItsCentre) {
    LensPersModel f = frameAt(8, 1, 4, 0.5f);
    f.distortion.k1 = 0.05f;
    auto profile = profileOf({f});
    // Set before the mapper is built from the profile.
    profile->isFisheye = true;
    const LensMapper mapper(profile, 8, 12, 1, 4, false, 300, 200);
    float x = 150.0f, y = 100.0f;
    mapper.mapPoint(x, y, 1.0f);
    EXPECT_EQ(x, 150.0f);
    EXPECT_EQ(y, 100.0f);
    // Only x needs a new value: y was just checked to be still 100, the centre row.
    x = 250.0f;
    mapper.mapPoint(x, y, 1.0f);
    EXPECT_NE(x, 250.0f) << "away from the centre the fisheye model applies";
}

// A focus distance of 0 stands for unknown and turns the aberration correction off, even though
// the profile has usable aberration models. When it is on, channel 1 is the reference and stays
// put while channels 0 and 2 move against it.
TEST(LensMapper, AberrationNeedsAFocusDistance) {
    LensPersModel f = frameAt(24, 1, 4, 0.8f);
    f.chromaticAberration[0].magnification = 1.01f;
    f.chromaticAberration[2].magnification = 0.99f;
    const auto profile = profileOf({f});
    const LensMapper unknown(profile, 24, 24, 0, 4, false, 600, 400);
    const LensMapper known(profile, 24, 24, 1, 4, false, 600, 400);
    EXPECT_FALSE(unknown.hasChromaticAberration());
    ASSERT_TRUE(known.hasChromaticAberration());
    for (int channel = 0; channel < 3; ++channel) {
        float x = 500.0f, y = 300.0f;
        unknown.mapChannelPoint(x, y, channel);
        EXPECT_EQ(x, 500.0f);
        float kx = 500.0f, ky = 300.0f;
        known.mapChannelPoint(kx, ky, channel);
        if (channel == 1) {
            EXPECT_EQ(kx, 500.0f);
        } else {
            EXPECT_NE(kx, 500.0f);
        }
    }
    // Both calls share y, which works because 200 is the centre row of a 400 pixel high image and
    // a radial shift does not change it.
    float red = 500.0f, blue = 500.0f, y = 200.0f;
    known.mapChannelPoint(red, y, 0);
    known.mapChannelPoint(blue, y, 2);
    EXPECT_GT(red, blue) << "the larger magnification samples farther out";
}

}  // namespace
}  // namespace vusk
