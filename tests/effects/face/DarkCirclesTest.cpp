// Dark circles under the eyes and the eye-sharpen mask.
#include <gtest/gtest.h>

#include "common/FaceTemplate.h"
#include "effects/face/DarkCircles.h"
#include "effects/face/FaceRetouchTestImages.h"
#include "faces/FaceMasks.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// A portrait whose areas under the eyes are darker than the rest of the face.
std::shared_ptr<RgbImage> darkCirclesPortrait(const FaceList& faces, _Size<int> size) {
    // The darkening uses the same mask function as the effect's tests, so the dark areas lie
    // exactly where the brightening is expected. A full mask value leaves 0.6 of the brightness
    // and a half one 0.8, with soft edges between.
    auto image = portraitImage(size.width, size.height);
    const auto under = createUnderEyesMask(faces, size);
    for (unsigned long long i = 0; i < image->area(); ++i) {
        const float k = 1.0f - 0.4f * under->data()[i];
        PixelRGB<float>& p = image->data()[i];
        p = {p.r * k, p.g * k, p.b * k};
    }
    return image;
}

}  // namespace

TEST(DarkCirclesTest, OnlyPixelsUnderTheEyesAreBrightened) {
    const FaceList faces = faceList({templateFace(90, 60, 140)});
    const _Size<int> size{180, 160};
    const auto source = darkCirclesPortrait(faces, size);
    // The output starts filled with a marker value instead of a picture, so a pixel that still
    // holds it was not written. That tells skipping a pixel apart from writing its old value back.
    auto out = sentinelImage(size);
    reduceDarkCircles(source, out, faces, 1.0f);
    const auto under = createUnderEyesMask(faces, size);
    bool brightened = false;
    for (unsigned long long i = 0; i < out->area(); ++i) {
        const PixelRGB<float>& q = out->data()[i];
        // Outside the mask nothing may be written at all. Inside it a pixel may also be skipped,
        // so only those that were written are held to the brightness rule.
        if (under->data()[i] <= 0.0f) {
            ASSERT_TRUE(samePixel(q, {kSentinel, kSentinel, kSentinel})) << "written outside at " << i;
        } else if (!samePixel(q, {kSentinel, kSentinel, kSentinel})) {
            // Never darker, beyond the S-curve round trip's resolution.
            ASSERT_GE(q.g, source->data()[i].g - 2e-3f) << i;
            brightened = brightened || q.g > source->data()[i].g + 1e-3f;
        }
    }
    EXPECT_TRUE(brightened);
}

TEST(DarkCirclesTest, NoReferenceOrNoAmountChangesNothing) {
    const FaceList faces = faceList({templateFace(90, 60, 140)});
    const _Size<int> size{180, 160};
    // Amount 0: gain 1, only the S-curve round trip's resolution shows.
    const auto source = darkCirclesPortrait(faces, size);
    // Starts from the source and not from the marker, because pixels outside the mask are not
    // written and would otherwise count as large differences.
    auto out = source->copy({});
    reduceDarkCircles(source, out, faces, 0.0f);
    EXPECT_LT(largestDifference(*out, *source), 2e-3f);
    // A black picture: the sides' reference is 0, no pixel is darker than it.
    const auto black = std::make_shared<RgbImage>(size, PixelRGB<float>{0.0f, 0.0f, 0.0f}, TOLVA_RGB);
    auto untouched = sentinelImage(size);
    reduceDarkCircles(black, untouched, faces, 1.0f);
    for (unsigned long long i = 0; i < untouched->area(); ++i)
        ASSERT_TRUE(samePixel(untouched->data()[i], {kSentinel, kSentinel, kSentinel})) << i;
}

TEST(DarkCirclesTest, MeanBrightnessCountsOnlyClearlyInsidePixels) {
    auto image = std::make_shared<RgbImage>(_Size<int>{4, 1}, TOLVA_RGB);
    // Brightness rises 0, 0.3, 0.6, 0.9 from left to right, so the mean reveals which pixels were
    // counted.
    for (int x = 0; x < 4; ++x) image->at(x, 0) = {0.3f * x, 0.3f * x, 0.3f * x};
    auto mask = std::make_shared<MaskImage>(_Size<int>{4, 1}, 0.0f);
    EXPECT_EQ(meanBrightnessInMask(image, mask), 0.0f) << "no pixel above 0.5";
    mask->at(0, 0) = 0.5f;
    EXPECT_EQ(meanBrightnessInMask(image, mask), 0.0f);
    // Pixels 1 and 3 now count equally: (0.3 + 0.9) / 2 = 0.6. Weighting by the mask would give
    // 0.675, and including pixel 0, whose mask is exactly 0.5, would give 0.4.
    mask->at(1, 0) = 0.6f;
    mask->at(3, 0) = 1.0f;
    EXPECT_NEAR(meanBrightnessInMask(image, mask), 0.6f, 1e-6f);
    // A mask of another size than the image gives 0, even though it is full everywhere.
    EXPECT_EQ(meanBrightnessInMask(image, std::make_shared<MaskImage>(_Size<int>{2, 2}, 1.0f)), 0.0f);
}

TEST(DarkCirclesTest, TheSharpenMaskWidensTheEyesAndNarrowFacesUseRadiusOne) {
    Polygon eye{{0, 0}, {4, -2}, {8, -2}, {12, 0}, {8, 2}, {4, 2}};
    // The chosen points move away from the centre at (6, 0): the point (4, -2) lies 2 left and 2
    // up, so factors 2 and 3 take it to (2, -6). The corners stay where they are.
    scaleSelectedPoints(eye, {1, 2, 4, 5}, 2.0f, 3.0f);
    EXPECT_EQ(eye, (Polygon{{0, 0}, {2, -6}, {10, -6}, {12, 0}, {10, 6}, {2, 6}}));
    // The polygon has six points, so index 9 must be ignored. The corners double their distance of
    // 6 from the centre and end at -6 and 18.
    scaleSelectedPoints(eye, {0, 3, 9}, 2.0f, 2.0f);
    EXPECT_EQ(eye[0], (_Point<int>{-6, 0}));
    EXPECT_EQ(eye[3], (_Point<int>{18, 0}));

    struct Case {
        float width;
        int radius;
    };
    for (const Case& c : {Case{40.0f, 1}, Case{49.0f, 1}, Case{75.0f, 3}}) {
        const FaceList faces = faceList({templateFace(60, 40, c.width)});
        std::array<Polygon, 2> eyes = faces.front().eyes();
        // Repeats the widening by hand, lid points first and corners second. The masks are
        // compared exactly, so the factors and the order of the two steps have to match those of
        // the mask function.
        for (Polygon& e : eyes) {
            scaleSelectedPoints(e, {1, 2, 4, 5}, 2.3f, 3.0f);
            scaleSelectedPoints(e, {0, 3}, 2.0f, 2.0f);
        }
        auto expected = std::make_shared<MaskImage>(_Size<int>{120, 100}, 0.0f);
        drawSoftPolygons(expected, PolygonPair(eyes), c.radius);
        const auto mask = createEyesSharpenMask(faces, {120, 100});
        EXPECT_TRUE(std::equal(mask->data(), mask->data() + mask->area(), expected->data())) << c.width;
    }
}
