// Teeth whitening and the shadows and highlights of the faces.
#include <gtest/gtest.h>

#include "common/FaceTemplate.h"
#include "effects/face/FaceRetouchTestImages.h"
#include "effects/face/FaceShadowsHighlights.h"
#include "effects/face/TeethWhitening.h"
#include "filters/GuidedTone.h"

using namespace vusk;
using namespace vusk::test;

TEST(TeethWhiteningTest, MouthsAreBrightenedAndNothingElseChanges) {
    const FaceLandmarks a = templateFace(70, 40, 120), b = templateFace(110, 50, 120);
    const FaceList faces = faceList({a, b});
    const auto source = portraitImage(200, 160);
    const auto mask = createTeethMask(faces, source->size());
    struct Case {
        float gain;
        float largestChange;  // at most
        bool brightens;
    };
    // A gain of 1 need not be bit-exact inside the mouths, only within 0.002; a gain of 1.05 must
    // lift some pixel's green by more than 0.001 and none by more than 0.1.
    for (const Case& c : {Case{1.0f, 2e-3f, false}, Case{1.05f, 0.1f, true}}) {
        // The output starts as a sentinel, so pixels outside the mask pass only if they were
        // copied from the source.
        auto out = sentinelImage(source->size());
        whitenTeeth(source, out, faces, c.gain);
        bool brightened = false;
        for (unsigned long long i = 0; i < out->area(); ++i) {
            const PixelRGB<float>& p = source->data()[i];
            const PixelRGB<float>& q = out->data()[i];
            if (mask->data()[i] == 0.0f) {
                ASSERT_TRUE(samePixel(p, q)) << c.gain << " at " << i;
            }
            ASSERT_NEAR(q.g, p.g, c.largestChange) << c.gain << " at " << i;
            brightened = brightened || q.g > p.g + 1e-3f;
        }
        EXPECT_EQ(brightened, c.brightens) << c.gain;
    }
    // Two mouths merge by the maximum, never the sum.
    const auto first = createTeethMask(faceList({a}), source->size());
    const auto second = createTeethMask(faceList({b}), source->size());
    // Where the two masks hold 0.6 and 0.7 the result must be 0.7; a sum would reach 1.3 and
    // overdrive the gain.
    for (unsigned long long i = 0; i < mask->area(); ++i)
        ASSERT_EQ(mask->data()[i], std::max(first->data()[i], second->data()[i])) << i;
}

TEST(FaceShadowsHighlightsTest, TheAdjustmentIsBlendedInsideTheFacesOnly) {
    const auto source = portraitImage(96, 64);
    auto mask = std::make_shared<MaskImage>(_Size<int>{96, 64}, 0.0f);
    for (int y = 10; y < 40; ++y)
        for (int x = 20; x < 60; ++x) mask->at(x, y) = 1.0f;
    _ImageData<PixelRGB<float>> adjusted(source->size(), TOLVA_RGB);
    // The reference is the same adjustment over the whole image, without mask or strength, and the
    // blend below is checked against it.
    guidedSkinSmooth(source->data(), adjusted.data(), 96, 64, 0.37f, 0.35f, 3.0f, 1.0f);

    auto out = sentinelImage(source->size());
    applyFaceShadowsHighlights(source, out, mask, 0.37f, 0.35f, 3.0f, 0.5f);
    for (unsigned long long i = 0; i < out->area(); ++i) {
        const PixelRGB<float>& p = source->data()[i];
        const PixelRGB<float>& q = out->data()[i];
        if (mask->data()[i] == 0.0f) {
            ASSERT_TRUE(samePixel(p, q)) << "a copy of the source outside the faces at " << i;
        } else {
            const PixelRGB<float>& t = adjusted.data()[i];
            // At strength 0.5 and mask 1, a source of 0.4 with an adjusted value of 0.6 must come
            // out as 0.5.
            ASSERT_NEAR(q.g, p.g + (t.g - p.g) * 0.5f, 1e-6f) << "halfway at " << i;
        }
    }
    // In place the same.
    auto inPlace = source->copy({});
    // Source and output are one image here, so the blend must not feed pixels it has already
    // changed back into the adjustment; the difference has to be exactly 0.
    applyFaceShadowsHighlights(inPlace, inPlace, mask, 0.37f, 0.35f, 3.0f, 0.5f);
    EXPECT_EQ(largestDifference(*inPlace, *out), 0.0f);
}
