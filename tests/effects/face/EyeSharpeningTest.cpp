// Eye sharpening: the de-halo curve, the edge weight, the blur radius and the
// masked luma sharpening.
#include <gtest/gtest.h>

#include <cmath>

#include "color/SCurve.h"
#include "common/FaceTemplate.h"
#include "effects/face/DarkCircles.h"
#include "effects/face/EyeSharpening.h"
#include "effects/face/FaceRetouchTestImages.h"

using namespace vusk;
using namespace vusk::test;

TEST(EyeSharpeningTest, DehaloCurveCutsLargePositiveDifferences) {
    struct Case {
        float x, d, expected, tolerance;
    };
    const Case cases[] = {
        // d = 0: the identity, brighter or darker.
        {0.3f, 0.0f, 0.3f, 0.0f},
        {-0.2f, 0.0f, -0.2f, 0.0f},
        {1.5f, 0.0f, 1.5f, 0.0f},
        // d = 0.1: positive differences above 1 / 1.6 are cut to 0.
        {0.63f, 0.1f, 0.0f, 0.0f},
        {0.9f, 0.1f, 0.0f, 0.0f},
        // d = 0.08: the cut is at 1 / 1.28.
        {0.8f, 0.08f, 0.0f, 0.0f},
        // Small differences: x (1 - 16 x d) (1 - d); negative ones x (1 - 16 |x| d).
        {0.01f, 0.1f, 0.01f * (1.0f - 0.016f) * 0.9f, 1e-6f},
        {-0.01f, 0.1f, -0.01f * (1.0f - 0.016f), 1e-7f},
    };
    for (const Case& c : cases) EXPECT_NEAR(dehaloCurve(c.x, c.d), c.expected, c.tolerance) << c.x << " " << c.d;
}

TEST(EyeSharpeningTest, MaskingSetsHowMuchTheEdgesWeigh) {
    for (float edge : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
        EXPECT_EQ(sharpenEdgeWeight(edge, 0.0f), 1.0f) << edge;
        EXPECT_NEAR(sharpenEdgeWeight(edge, 0.35f), applySCurveGain(edge, 2.0f - 0.6f * 0.35f, 0.9f, 0.5f), 1e-6f)
            << edge;
    }
}

TEST(EyeSharpeningTest, TheBlurRadiusGrowsAboveTheReferenceWidth) {
    struct Case {
        int width;
        float radius, expected;
    };
    for (const Case& c :
         {Case{200, 1.5f, 1.5f}, Case{1024, 1.5f, 1.5f}, Case{2048, 1.5f, 3.0f}, Case{3072, 2.0f, 6.0f}})
        EXPECT_FLOAT_EQ(sharpenBlurRadius(c.width, c.radius), c.expected) << c.width;
}

TEST(EyeSharpeningTest, OnlyMaskedPixelsChangeAndTheExcessComesBackCapped) {
    const auto source = portraitImage(64, 48);
    // Bright channels: the part above 1 comes back only up to 1.
    for (int x = 0; x < 8; ++x) source->at(x + 20, 20) = {2.5f, 0.4f, 1.8f};
    auto mask = std::make_shared<MaskImage>(_Size<int>{64, 48}, 0.0f);
    for (int y = 10; y < 30; ++y)
        for (int x = 15; x < 40; ++x) mask->at(x, y) = 1.0f;
    mask->at(5, 5) = 0.5f;

    // In place: mask-0 pixels keep their input, although the blur was written there.
    auto inPlace = source->copy({});
    sharpenWithEdgeMap(inPlace, inPlace, 20.0f, 1.65f, 0.245f, 0.4f, mask);
    // Separate images: the source is left alone and every destination pixel is written.
    auto out = sentinelImage(source->size());
    const auto before = source->copy({});
    sharpenWithEdgeMap(source, out, 20.0f, 1.65f, 0.245f, 0.4f, mask);
    EXPECT_EQ(largestDifference(*source, *before), 0.0f);
    EXPECT_EQ(largestDifference(*out, *inPlace), 0.0f) << "in place and apart agree";
    bool sharpened = false;
    for (unsigned long long i = 0; i < out->area(); ++i) {
        const PixelRGB<float>& q = out->data()[i];
        ASSERT_FALSE(samePixel(q, {kSentinel, kSentinel, kSentinel})) << i;
        if (mask->data()[i] == 0.0f) {
            ASSERT_TRUE(samePixel(q, source->data()[i])) << i;
        }
        ASSERT_LE(std::max({q.r, q.g, q.b}), 2.0f) << i;
        sharpened = sharpened || (mask->data()[i] == 1.0f && !samePixel(q, source->data()[i]));
    }
    EXPECT_TRUE(sharpened);
    EXPECT_LE(out->at(22, 20).r, 2.0f);
    EXPECT_GE(out->at(22, 20).r, 1.0f);
}

TEST(EyeSharpeningTest, EyesAreSharpenedThroughTheWidenedEyeMask) {
    const FaceList faces = faceList({templateFace(80, 50, 120)});
    const auto source = portraitImage(160, 140);
    auto viaEyes = source->copy({}), viaMask = source->copy({});
    sharpenEyes(source, viaEyes, faces, 10.0f, 1.0f, 0.35f, 0.4f);
    sharpenWithEdgeMap(source, viaMask, 10.0f, 1.0f, 0.35f, 0.4f, createEyesSharpenMask(faces, source->size()));
    EXPECT_EQ(largestDifference(*viaEyes, *viaMask), 0.0f);
    EXPECT_GT(largestDifference(*viaEyes, *source), 0.0f);
    const auto edges = computeEdgeMap(source);
    ASSERT_TRUE(edges);
    EXPECT_EQ(edges->size(), source->size());
    for (unsigned long long i = 0; i < edges->area(); ++i) {
        ASSERT_GE(edges->data()[i], 0.0f);
        ASSERT_LE(edges->data()[i], 1.0f);
    }
}
