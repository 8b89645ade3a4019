/*
 * Checks the eye enlargement and face slimming warps on images whose pixels hold their own
 * coordinates. After a warp, red and green therefore tell which source position a pixel was
 * fetched from, so the tests can check exact sampling points and directions. Face records start
 * from a template, and then their eye or face rectangles are overwritten to place the warp where
 * the test wants it. Each output starts as a copy of the source, so a region the warp skips must
 * still match it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/FaceTemplate.h"
#include "effects/EffectTestImages.h"
#include "effects/face/FaceWarps.h"

namespace vusk {
namespace {

using test::RgbImage;

// r = x, g = y, b = 0.5: every pixel tells where it was sampled.
std::shared_ptr<RgbImage> coordinates(int w, int h) {
    // Blending neighbours linearly keeps this readable: a fetch halfway between columns 23 and 24
    // gives red 23.5.
    return test::makeImage(w, h, [](int x, int y) { return PixelRGB<float>(float(x), float(y), 0.5f); });
}

FaceRecord faceWithEyes(_Rect<int> first, _Rect<int> second) {
    FaceRecord face(test::templateFace(20.0f, 20.0f, 20.0f));
    face.eyeRects = {first, second};
    return face;
}

TEST(EnlargeEyes, NoAmountReproducesTheRegionAndTheExampleSamplesBetweenTwoPixels) {
    const auto source = coordinates(40, 40);
    // The grown regions ({-1, -1, 42, 42} at a = 0.1) clip to the whole 40 x 40 image.
    const FaceRecord face = faceWithEyes({15, 10, 10, 20}, {15, 10, 10, 20});
    // Amount 0 may still resample, so the comparison allows a small rounding error instead of
    // asking for equal bytes.
    auto same = std::make_shared<RgbImage>(*source);
    enlargeEyes(face, source, same, 0.0f);
    for (std::uint64_t i = 0; i < source->area(); ++i) {
        ASSERT_NEAR(same->data()[i].r, source->data()[i].r, 1e-4f) << i;
        ASSERT_NEAR(same->data()[i].g, source->data()[i].g, 1e-4f) << i;
    }

    // The second eye lies far outside the 40 x 40 image, so the first one alone shapes the result.
    const FaceRecord one = faceWithEyes({15, 10, 10, 20}, {500, 500, 2, 2});
    auto out = std::make_shared<RgbImage>(*source);
    enlargeEyes(one, source, out, 0.1f);
    // The expected red is 23.616: column 24 fetches from 0.384 pixels nearer the centre at column
    // 20, which is what magnifies the eye. Row 20 runs through the centre, so green stays 20.
    EXPECT_NEAR(out->at(24, 20).r, 0.384f * 23.0f + 0.616f * 24.0f, 1e-4f);
    EXPECT_NEAR(out->at(24, 20).g, 20.0f, 1e-4f);
    EXPECT_NEAR(out->at(20, 20).r, 20.0f, 1e-5f) << "the centre samples itself";
}

TEST(EnlargeEyes, RegionsOutsideOrUnderTwoPixelsAreLeftAlone) {
    const auto source = coordinates(10, 10);
    struct Case {
        const char* what;
        _Rect<int> eye;
    };
    // At a = 0.5 a 2 x 2 square grows by s = 3 rows and u = 4 columns.
    for (const Case& c : {Case{"wholly outside", {100, 100, 2, 2}}, Case{"one column inside", {13, 4, 2, 2}},
                          Case{"one row inside", {4, 12, 2, 2}}}) {
        // The grown squares start at column 13 - 4 = 9 and row 12 - 3 = 9, the last of the ten, so
        // a single column or row is left after clipping.
        auto out = std::make_shared<RgbImage>(*source);
        enlargeEyes(faceWithEyes(c.eye, c.eye), source, out, 0.5f);
        EXPECT_EQ(std::memcmp(out->data(), source->data(), source->sizeInBytes()), 0) << c.what;
    }
}

TEST(SlimFaces, NoAmountChangesNothingAndNoRollKeepsRows) {
    const auto source = coordinates(60, 60);
    FaceRecord face(test::templateFace(30.0f, 25.0f, 30.0f));
    // The rectangle and the roll are set by hand so that the checks below do not depend on the
    // template's own values.
    face.faceRect = {15, 10, 30, 30};
    face.angle = 0.0f;
    auto unchanged = std::make_shared<RgbImage>(*source);
    slimFaces(source, unchanged, {face}, 0.0f, 0.2f);
    EXPECT_EQ(std::memcmp(unchanged->data(), source->data(), source->sizeInBytes()), 0);

    auto slim = std::make_shared<RgbImage>(*source);
    slimFaces(source, slim, {face}, 0.5f, 0.2f);
    bool moved = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            // With no roll the shift is purely horizontal, so green must still equal the row.
            ASSERT_NEAR(slim->at(x, y).g, float(y), 1e-4f) << x << "," << y;
            moved = moved || std::fabs(slim->at(x, y).r - float(x)) > 0.5f;
        }
    EXPECT_TRUE(moved);
    // The sides move outward in the fetch: the face's left half samples farther left.
    EXPECT_LT(slim->at(20, 35).r, 20.0f);
    // The face's centre is at column 30. Its right half fetches from farther right, so both sides
    // draw in.
    EXPECT_GT(slim->at(40, 35).r, 40.0f);

    FaceRecord thin = face;
    thin.faceRect = {15, 10, 3, 30};
    auto same = std::make_shared<RgbImage>(*source);
    slimFaces(source, same, {thin}, 0.5f, 0.2f);
    EXPECT_EQ(std::memcmp(same->data(), source->data(), source->sizeInBytes()), 0) << "a region under 4 wide";
}

}  // namespace
}  // namespace vusk
