// The masked tone operators and the eye, eyebrow and lip steps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/FaceTemplate.h"
#include "effects/face/FaceRetouchTestImages.h"
#include "effects/face/FeatureTone.h"
#include "faces/FaceMasks.h"

using namespace vusk;
using namespace vusk::test;

namespace {

using Operator = std::function<void(FaceSource, FaceImage, MaskSource, float)>;

// Grey pixels at mask 1 (0.6 and 0.4) and at mask 0.5 (0.7 and 0.3) around a
// masked mean grey of 0.5, a coloured pixel at mask 1, and the rest at mask 0.
struct OperatorScene {
    // Twelve pixels; the constructor overwrites the first five and leaves the textured colours and
    // mask 0 in the rest.
    std::shared_ptr<RgbImage> source = portraitImage(6, 2);
    std::shared_ptr<MaskImage> mask = std::make_shared<MaskImage>(_Size<int>{6, 2}, 0.0f);
    OperatorScene() {
        // The weighted mean is (0.6 + 0.4 + 0.5 * 0.7 + 0.5 * 0.3) / 3 = 1.5 / 3 = 0.5, which the
        // expected values in the table rely on.
        const float values[4] = {0.6f, 0.4f, 0.7f, 0.3f};
        const float weights[4] = {1.0f, 1.0f, 0.5f, 0.5f};
        for (int i = 0; i < 4; ++i) {
            source->data()[i] = {values[i], values[i], values[i]};
            mask->data()[i] = weights[i];
        }
        // Its grey mean is 0.5, so g stays 0.5.
        source->data()[4] = {0.8f, 0.5f, 0.2f};
        mask->data()[4] = 1.0f;
    }
};

}  // namespace

TEST(FeatureToneTest, MaskedOperatorsMoveMaskedPixelsAndNeverWriteTheOthers) {
    struct Case {
        const char* what;
        Operator op;
        float strength;
        // Channel values expected at indices 0 to 3 (grey pixels); NaN: not checked.
        float expected[4];
        float tolerance;
        bool neverBrightens;
    };
    // Marks values the table cannot state simply; exposure is checked by direction at the end
    // instead.
    const float nan = std::nanf("");
    // Contrast 1.5 moves 0.6 to 0.5 + 0.1 * 1.5 = 0.65. At mask 0.5 the pixel goes half the way:
    // 0.7 would become 0.8 and ends at 0.75. Darkening 1.3 applies the same formula but keeps
    // pixels that would get brighter, so 0.6 stays while 0.4 drops to 0.37 and 0.3 to 0.27. Grey
    // has no colour to saturate, so the saturation rows expect the input back.
    const Case cases[] = {
        {"contrast 1.5", applyMaskedContrast, 1.5f, {0.65f, 0.35f, 0.75f, 0.25f}, 1e-5f, false},
        {"contrast 1", applyMaskedContrast, 1.0f, {0.6f, 0.4f, 0.7f, 0.3f}, 1e-6f, false},
        {"darkening 1", applyMaskedDarkening, 1.0f, {0.6f, 0.4f, 0.7f, 0.3f}, 1e-6f, true},
        {"darkening 1.3", applyMaskedDarkening, 1.3f, {0.6f, 0.37f, 0.7f, 0.27f}, 1e-5f, true},
        {"exposure 0.1", applyMaskedExposure, 0.1f, {nan, nan, nan, nan}, 0.0f, false},
        {"saturation 1.8", applyMaskedSaturationDarkening, 1.8f, {0.6f, 0.4f, 0.7f, 0.3f}, 1e-5f, true},
        {"saturation 1", applyMaskedSaturationDarkening, 1.0f, {0.6f, 0.4f, 0.7f, 0.3f}, 1e-5f, true},
    };
    for (const Case& c : cases) {
        OperatorScene scene;
        // Starting from the sentinel instead of a copy tells a pixel left unwritten from one
        // rewritten with its old value.
        auto out = sentinelImage(scene.source->size());
        c.op(scene.source, out, scene.mask, c.strength);
        for (int i = 0; i < 4; ++i) {
            // A comparison with NaN would fail whatever the output, so these entries are skipped.
            if (std::isnan(c.expected[i])) continue;
            EXPECT_NEAR(out->data()[i].r, c.expected[i], c.tolerance) << c.what << " at " << i;
            EXPECT_NEAR(out->data()[i].b, c.expected[i], c.tolerance) << c.what << " at " << i;
        }
        // Indices 5 to 11 have mask 0 and must still hold the sentinel.
        for (unsigned long long i = 5; i < out->area(); ++i)
            EXPECT_TRUE(samePixel(out->data()[i], {kSentinel, kSentinel, kSentinel})) << c.what << ": mask 0 at " << i;
        const PixelRGB<float> p = scene.source->data()[4], q = out->data()[4];
        // Checked on the coloured pixel channel by channel: raising saturation alone could push
        // one channel up, which these operators must not do.
        if (c.neverBrightens) {
            EXPECT_LE(q.r, p.r) << c.what;
            EXPECT_LE(q.g, p.g) << c.what;
            EXPECT_LE(q.b, p.b) << c.what;
        }
        if (c.strength == 1.0f && c.neverBrightens) {
            // Strength 1 changes nothing but the mismatch of the saturation
            // constants (1.403 x 0.713, 1.77 x 0.565).
            EXPECT_NEAR(q.r, p.r, 1e-3f);
            EXPECT_NEAR(q.b, p.b, 1e-3f);
            EXPECT_NEAR(q.g, p.g, 1e-3f);
        }
    }
    // Exposure brightens in the S-curve's linear domain.
    OperatorScene scene;
    // All five masked pixels must brighten, including the two at half weight.
    auto out = sentinelImage(scene.source->size());
    applyMaskedExposure(scene.source, out, scene.mask, 0.1f);
    for (int i = 0; i < 5; ++i) EXPECT_GT(out->data()[i].g, scene.source->data()[i].g) << i;
}

// With all weights 0 a masked mean would be 0 / 0, which must not reach the pixels. The operators
// also run in place here, with one image as both source and output.
TEST(FeatureToneTest, AMaskOfZerosLeavesEveryPixelAndMakesNoNaN) {
    for (const Operator& op : {Operator(applyMaskedContrast), Operator(applyMaskedDarkening),
                               Operator(applyMaskedExposure), Operator(applyMaskedSaturationDarkening)}) {
        auto image = portraitImage(12, 9);
        const auto before = image->copy({});
        // Strength 1.4 is not neutral for any of the operators, so the image can stay unchanged
        // only because of the mask.
        op(image, image, std::make_shared<MaskImage>(_Size<int>{12, 9}, 0.0f), 1.4f);
        EXPECT_EQ(largestDifference(*image, *before), 0.0f);
        for (unsigned long long i = 0; i < image->area(); ++i) ASSERT_FALSE(std::isnan(image->data()[i].r));
        // Images of other sizes are refused, nothing written.
        op(image, image, std::make_shared<MaskImage>(_Size<int>{5, 5}, 1.0f), 1.4f);
        // The 5 x 5 mask is all ones, so an operator that went ahead despite the size would be
        // likely to alter pixels.
        EXPECT_EQ(largestDifference(*image, *before), 0.0f);
    }
}

TEST(FeatureToneTest, EyeToneRunsOnlyTheOperatorsItsValuesAskFor) {
    const FaceList faces = faceList({templateFace(80, 50, 120)});
    const auto source = portraitImage(160, 140);
    const auto mask = createEyesMask(faces, source->size());
    struct Case {
        float contrast, exposure;
        Operator alone;
        float strength;
    };
    // Contrast 1 and exposure 0 are the neutral values. Each row moves one of them away, and the
    // step must match that single operator bit for bit.
    const Case cases[] = {{1.0f, 0.05f, applyMaskedExposure, 0.05f}, {1.2f, 0.0f, applyMaskedContrast, 1.2f}};
    for (const Case& c : cases) {
        auto retouched = source->copy({}), expected = source->copy({});
        retouchEyeTone(source, retouched, faces, c.contrast, c.exposure);
        c.alone(source, expected, mask, c.strength);
        EXPECT_EQ(largestDifference(*retouched, *expected), 0.0f) << c.contrast << " " << c.exposure;
        // Without this, a step and an operator that both did nothing would pass.
        EXPECT_GT(largestDifference(*retouched, *source), 0.0f);
    }
    // Both: exposure first, then contrast about the exposed eyes' mean.
    auto both = source->copy({}), chained = source->copy({});
    retouchEyeTone(source, both, faces, 1.2f, 0.05f);
    applyMaskedExposure(source, chained, mask, 0.05f);
    // Reads the already exposed pixels, so the mean it works around is the exposed one. Swapping
    // the two calls would give a different picture to compare with.
    applyMaskedContrast(chained, chained, mask, 1.2f);
    EXPECT_EQ(largestDifference(*both, *chained), 0.0f);
}

TEST(FeatureToneTest, EyesOfNarrowFacesAreDrawnWithRadiusOne) {
    struct Case {
        float width;
        int radius;
    };
    // Widths 90 and 99 both give radius 1 and 150 gives 3, so the radius grows with the face but
    // does not fall to 0 on narrow ones.
    for (const Case& c : {Case{90.0f, 1}, Case{99.0f, 1}, Case{150.0f, 3}}) {
        const FaceList faces = faceList({templateFace(100, 60, c.width)});
        auto expected = std::make_shared<MaskImage>(_Size<int>{200, 160}, 0.0f);
        // The radius depends on this width, so the template must deliver exactly the one asked
        // for.
        ASSERT_EQ(faces.front().faceRect.width, static_cast<int>(c.width));
        // Draws the expected mask directly with the radius from the table; createEyesMask must
        // then produce identical values.
        drawSoftPolygons(expected, PolygonPair(faces.front().eyes()), c.radius);
        const auto mask = createEyesMask(faces, {200, 160});
        EXPECT_TRUE(std::equal(mask->data(), mask->data() + mask->area(), expected->data())) << c.width;
    }
}

TEST(FeatureToneTest, BrowsAndLipsAreDarkenedOnlyInsideTheirMasks) {
    const FaceList faces = faceList({templateFace(80, 50, 120)});
    const auto source = portraitImage(160, 140);
    const auto brows = createEyebrowsMask(faces, source->size());
    const auto lips = createLipsMask(faces, source->size());
    struct Case {
        const char* what;
        std::function<void(FaceImage)> step;
        std::shared_ptr<MaskImage> mask;
    };
    // The lambdas refer to source and faces by reference, and both outlive the table. Each step
    // starts from a fresh copy in the loop below.
    const Case cases[] = {
        {"eyebrows", [&](FaceImage out) { retouchEyebrows(source, out, faces, 1.4f); }, brows},
        {"lips", [&](FaceImage out) { retouchLips(source, out, faces, 1.3f, 1.6f); }, lips},
    };
    for (const Case& c : cases) {
        auto out = source->copy({});
        c.step(out);
        bool changed = false;
        for (unsigned long long i = 0; i < out->area(); ++i) {
            const PixelRGB<float>& p = source->data()[i];
            const PixelRGB<float>& q = out->data()[i];
            // Just an exact 0 demands an untouched pixel; the soft edges, however faint, may
            // change.
            if (c.mask->data()[i] == 0.0f) {
                ASSERT_TRUE(samePixel(p, q)) << c.what << " " << i;
            }
            // Green alone is compared, with a small allowance for rounding.
            ASSERT_LE(q.g, p.g + 1e-6f) << c.what << " " << i;
            changed = changed || !samePixel(p, q);
        }
        EXPECT_TRUE(changed) << c.what;
    }
    // Strengths at their neutral values leave the lips alone.
    auto untouched = source->copy({});
    // The neutral values differ: 1 for the darkening, 0 for the saturation.
    retouchLips(source, untouched, faces, 1.0f, 0.0f);
    EXPECT_EQ(largestDifference(*untouched, *source), 0.0f);
}
