/*
 * Checks the saturation and vibrance effects that can leave faces untouched. A scene joins an
 * input, an image source that reports known face landmarks, and a mask built from the same
 * landmarks, so the tests know where the input should return. The effect receives the source image
 * through its call context; when that is absent there are no faces and the adjustment applies
 * everywhere. Where the mask is 1 the input must come back exactly, where it is 0 the adjustment
 * stands, and between them the two are mixed. The vibrance tests also check the pixel function
 * directly and count table fills.
 */
#include <gtest/gtest.h>

#include <future>

#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "io/ImageSource.h"
#include "effects/color/KavexSaturationEffect.h"
#include "effects/color/KavexVibranceEffect.h"
#include "effects/color/SaturationEffect.h"
#include "effects/color/VibrancePixel.h"
#include "color/ColorConversions.h"
#include "effects/FaceTestSources.h"
#include "faces/FaceMasks.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// The input and the image source must describe the same pixels and size, because the mask is
// compared with the output position by position.
struct Scene {
    std::shared_ptr<RgbImage> input;
    std::shared_ptr<Image> image;
    std::shared_ptr<MaskImage> mask;
};

Scene sceneWithFace(int w, int h, const FaceLandmarks& face, unsigned seed) {
    Scene s;
    s.input = makeRandomImage(w, h, seed, -0.1f, 1.2f);
    s.image = std::make_shared<Image>(std::make_shared<FacesSource>(s.input, std::vector<FaceLandmarks>{face}));
    s.mask = createFacesMask({face}, {w, h});
    return s;
}

// The output starts at -7, outside the scenes' input range, so pixels that were never written
// cannot pass for results.
std::shared_ptr<RgbImage> runWithImage(Effect& effect, const Scene& s) {
    auto out = makeImage(s.input->width(), s.input->height(), PixelRGB<float>(-7.0f));
    EffectCallContext ctx(s.input, out, nullptr, s.input->rect(), s.image, nullptr);
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    return out;
}

// Parameter 0 is the amount and parameter 1 the face switch. Both face effects share this order,
// which lets one template serve them.
template <typename E>
std::unique_ptr<E> faceEffect(float amount, float exclude) {
    auto effect = std::make_unique<E>();
    effect->parameters()[0].setValue(amount);
    effect->parameters()[1].setValue(exclude);
    return effect;
}

TEST(KavexSaturation, FacesKeepTheirInputWhenExcluded) {
    const Scene s = sceneWithFace(96, 80, boxFace(20, 15, 76, 70), 3);
    // Confirms that the mask is full near the middle of the box; otherwise the exact comparison
    // below might never run.
    ASSERT_EQ(s.mask->at(48, 40), 1.0f);
    struct Case {
        float exclude;
        bool restored;
    } cases[] = {{0.0f, false}, {0.5f, false}, {0.51f, true}, {1.0f, true}};
    for (const auto& c : cases) {
        auto effect = faceEffect<KavexSaturationEffect>(80, c.exclude);
        const auto out = runWithImage(*effect, s);
        // Every third row and column is enough to sample the inside, the edge and the outside of
        // the mask.
        for (int y = 0; y < 80; y += 3)
            for (int x = 0; x < 96; x += 3) {
                const PixelRGB<float> p = s.input->at(x, y);
                // Amount 80 gives the factor 1 + 80 / 100 = 1.8.
                const PixelRGB<float> sat = saturatePixel(p, 1.8f);
                const float m = c.restored ? s.mask->at(x, y) : 0.0f;
                if (m == 1.0f) {
                    EXPECT_EQ(out->at(x, y), p) << x << "," << y;  // values outside 0..1 too
                } else {
                    // With a mask of 0.25 the result keeps three quarters of the change; with 0 it
                    // is the saturated pixel.
                    EXPECT_NEAR(out->at(x, y).g, (sat.g - p.g) * (1.0f - m) + p.g, 1e-5f) << c.exclude;
                }
            }
    }
}

TEST(KavexSaturation, InPlaceAndWithoutASourceImage) {
    const Scene s = sceneWithFace(96, 80, boxFace(20, 15, 76, 70), 6);
    auto effect = faceEffect<KavexSaturationEffect>(-60, 1);
    const auto expected = runWithImage(*effect, s);
    // One buffer for both: the input is kept first, so the face still returns.
    auto image = std::make_shared<RgbImage>(*s.input);
    EffectCallContext ctx(image, image, nullptr, image->rect(), s.image, nullptr);
    // Input and output are the same buffer, so the adjustment overwrites the pixels that the faces
    // need back. The result must equal the run with separate buffers exactly.
    ASSERT_TRUE(effect->processImageWrapper(ctx));
    int inside = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x) {
            EXPECT_EQ(image->at(x, y), expected->at(x, y)) << x << "," << y;
            if (s.mask->at(x, y) == 1.0f) {
                EXPECT_EQ(image->at(x, y), s.input->at(x, y));
                ++inside;
            }
        }
    // Makes sure the face comparison inside the loop covered a real area and was not skipped
    // throughout.
    EXPECT_GT(inside, 50);
    // No source image: no faces to restore.
    const auto plain = runEffect(*effect, s.input);
    // Amount -60 gives the factor 1 - 60 / 100 = 0.4. The face switch is still on, yet this point
    // inside the face is adjusted.
    const PixelRGB<float> saturated = saturatePixel(s.input->at(48, 40), 0.4f);
    EXPECT_NEAR(plain->at(48, 40).r, saturated.r, 1e-6f);
    EXPECT_NEAR(plain->at(48, 40).b, saturated.b, 1e-6f);
    EXPECT_NE(plain->at(48, 40), s.input->at(48, 40));
    // The clone is a working copy.
    const auto copy = effect->clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->parameters()[0].value(), -60.0f);
    EXPECT_EQ(copy->id(), "VUSKKavexSaturationEffect");
}

TEST(KavexVibrance, GreysStayAndTheTableIsBuiltOncePerAmount) {
    auto effect = faceEffect<KavexVibranceEffect>(50, 0);
    const auto greys = greyRamp(12, 1, -0.2f, 1.3f);
    auto out = runEffect(*effect, greys);
    for (int x = 0; x < 12; ++x) {
        // The wider tolerance allows for reading from a table, while the checks between channels
        // are strict because a grey must not pick up a tint.
        EXPECT_NEAR(out->at(x, 0).r, greys->at(x, 0).r, 2e-3f) << x;
        EXPECT_NEAR(out->at(x, 0).r, out->at(x, 0).g, 1e-5f) << x;
        EXPECT_NEAR(out->at(x, 0).g, out->at(x, 0).b, 1e-5f) << x;
    }
    EXPECT_EQ(test::tableFills(&*effect), 1);
    // A second run at the same amount reuses the table. Moving the amount from 50 to 51 is enough
    // to cause a second fill.
    runEffect(*effect, greys);
    EXPECT_EQ(test::tableFills(&*effect), 1);
    effect->parameters()[0].setValue(51);
    runEffect(*effect, greys);
    EXPECT_EQ(test::tableFills(&*effect), 2);
    const auto copy = effect->clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->parameters()[0].value(), 51.0f);
}

TEST(KavexVibrance, MutedColoursMoveMoreThanStrongOnesAndTheExcessStays) {
    const float white = srgbToLinear(1.0f);
    struct Case {
        PixelRGB<float> in;
    } cases[] = {{{0.5f, 0.45f, 0.4f}}, {{0.2f, 0.6f, 0.3f}}, {{0.1f, 0.2f, 0.9f}}};
    for (const auto& c : cases) {
        const PixelRGB<float> up = vibrancePixel(c.in, 0.6f, white), down = vibrancePixel(c.in, -1.0f, white);
        // The gap between the largest and smallest channel measures how colourful a pixel is:
        // positive strength must widen it and negative strength narrow it.
        const auto spread = [](PixelRGB<float> p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}); };
        EXPECT_GT(spread(up), spread(c.in));
        EXPECT_LT(spread(down), spread(c.in));
    }
    // A muted colour gains more than a strong one.
    const PixelRGB<float> muted{0.3f, 0.5f, 0.35f}, strong{0.05f, 0.9f, 0.1f};
    // Green is the largest channel in both colours, so its change stands for the effect's strength
    // on each.
    const float mutedGain = vibrancePixel(muted, 0.6f, white).g - muted.g;
    const float strongGain = vibrancePixel(strong, 0.6f, white).g - strong.g;
    EXPECT_GT(std::fabs(mutedGain), std::fabs(strongGain));

    auto effect = faceEffect<KavexVibranceEffect>(80, 0);
    const auto out = runEffect(*effect, makeImage(1, 1, PixelRGB<float>(1.2f, 0.5f, -0.1f)));
    // Amount 80 corresponds to a strength of 0.48 in the pixel function. The input is clamped to
    // 0..1 first, then the clipped +0.2 in red and -0.1 in blue are added back.
    const PixelRGB<float> inside = vibrancePixel({1.0f, 0.5f, 0.0f}, 0.48f, white);
    EXPECT_NEAR(out->data()[0].r, inside.r + 0.2f, 2e-3f);
    EXPECT_NEAR(out->data()[0].b, inside.b - 0.1f, 2e-3f);
}

TEST(KavexVibrance, FacesOnARealPortraitKeepTheirInput) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    Scene s;
    s.input = loadPhoto(path.string(), 128);
    // The astronaut's face, scaled from the 512-pixel photo.
    const FaceLandmarks face = boxFace(44, 20, 68, 50);
    s.image = std::make_shared<Image>(std::make_shared<FacesSource>(s.input, std::vector<FaceLandmarks>{face}));
    s.mask = createFacesMask({face}, s.input->size());
    auto effect = faceEffect<KavexVibranceEffect>(100, 1);
    const auto out = runWithImage(*effect, s);
    int restored = 0, changed = 0;
    for (int y = 0; y < s.input->height(); ++y)
        for (int x = 0; x < s.input->width(); ++x) {
            if (s.mask->at(x, y) == 1.0f) {
                EXPECT_EQ(out->at(x, y), s.input->at(x, y));
                ++restored;
            } else if (s.mask->at(x, y) == 0.0f && !(out->at(x, y) == s.input->at(x, y))) {
                ++changed;
            }
        }
    // Both minimums are needed: the first shows that a face area was really restored, the second
    // that the effect did change the rest of the picture.
    EXPECT_GT(restored, 100);
    EXPECT_GT(changed, 1000);
}

}  // namespace
