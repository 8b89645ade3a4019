/*
 * Follows landmarks on their way to a soft mask, using computed faces, so neither a model nor a
 * photo is needed. The forehead arc is checked first, then the closed outline it forms with the
 * jaw, the mapping of landmarks into an image region, and the drawing of polygons with a softened
 * edge. The mask tests build on these: one draws a face's outline by hand and expects
 * createFacesMask to match it pixel for pixel. Coordinates are compared exactly, cut to integers
 * as they are, while pixels on a softened edge are given a range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "faces/FaceMasks.h"
#include "faces/FaceRecord.h"
#include "faces/FaceTransform.h"

using namespace vusk;

namespace {

// An upright face: the jaw runs as a lower half circle of radius r from
// (cx - r, cy) round the chin to (cx + r, cy); every other landmark sits
// inside it.
FaceLandmarks syntheticFace(int cx, int cy, int r) {
    FaceLandmarks face{};
    for (int i = 0; i <= 16; ++i) {
        // The angle falls from pi to 0, and since y grows downwards the positive sine puts the
        // chin below the centre: i = 0 is (cx - r, cy), i = 8 is (cx, cy + r), i = 16 is (cx + r,
        // cy).
        const double t = std::numbers::pi * (1.0 - i / 16.0);
        face[static_cast<std::size_t>(i)] = {cx + static_cast<int>(std::lround(r * std::cos(t))),
                                             cy + static_cast<int>(std::lround(r * std::sin(t)))};
    }
    // The remaining landmarks stay within 2 pixels of the centre in x and 3 in y. The highest lies
    // at cy - 3, and that sets the top of the face rectangle.
    for (int i = 17; i < 68; ++i) face[static_cast<std::size_t>(i)] = {cx + (i % 5) - 2, cy + (i % 7) - 3};
    return face;
}

// Both helpers read through the iterator they get back, so they need a mask with at least one
// pixel.
float maxOf(const MaskImage& m) { return *std::max_element(m.data(), m.data() + m.area()); }
float minOf(const MaskImage& m) { return *std::min_element(m.data(), m.data() + m.area()); }

}  // namespace

TEST(FaceRecordTest, ForeheadArcRunsFromTheSecondJawEndOverTheTop) {
    // Ten steps give eleven points, starting at the second end. The half width is 50 and the
    // height 50 * 1.25 = 62.5, cut toward zero to -62 at the top. One step of 18 degrees gives x =
    // 50 + 47.55, cut to 97, and y = -19.3, cut to -19.
    const std::vector<_Point<int>> arc = halfEllipseArc(10, {0, 0}, {100, 0}, 1.25f);
    const std::vector<_Point<int>> expected{{100, 0},  {97, -19}, {90, -36}, {79, -50}, {65, -59}, {49, -62},
                                            {34, -59}, {20, -50}, {9, -36},  {2, -19},  {0, 0}};
    EXPECT_EQ(arc, expected);
    // Coinciding ends give no direction: the arc collapses onto the point.
    EXPECT_EQ(halfEllipseArc(4, {7, 3}, {7, 3}, 1.25f), std::vector<_Point<int>>(5, _Point<int>(7, 3)));
}

TEST(FaceRecordTest, OutlineIsTheArcThenTheJawAndTheRectangleHasNoPlusOne) {
    const FaceLandmarks lm = syntheticFace(200, 150, 50);
    const FaceRecord face(lm);
    ASSERT_EQ(face.jaw.size(), 17u);
    ASSERT_EQ(face.faceContour.size(), 28u);
    EXPECT_EQ(face.faceContour[11], lm[0]);
    EXPECT_EQ(face.faceContour[27], lm[16]);
    // Point 5 is the middle of the arc, about 62 pixels above the jaw ends at y = 150.
    EXPECT_LT(face.faceContour[5].y, 150 - 50) << "the arc rises above the jaw ends";
    // The sides are maximum minus minimum: 250 - 150 = 100, and 200 - 147 = 53, the top coming
    // from the inner landmarks.
    EXPECT_EQ(face.faceRect, (_Rect<int>{150, 147, 100, 53}));
}

TEST(FaceTransformTest, SetsAreScaledToTheTargetAndShiftedByTheRegion) {
    struct Case {
        const char* what;
        _Size<int> facesSize, target;
        _Rect<int> imageRect, roi;
        _Point<int> in, out;
    };
    // clang-format off
    const Case cases[] = {
        {"whole, same size", {4000, 3000}, {4000, 3000}, {0, 0, 4000, 3000}, {}, {1999, 1501}, {1999, 1501}},
        {"whole, quarter size", {4000, 3000}, {1000, 750}, {0, 0, 4000, 3000}, {}, {1999, 1501}, {499, 375}},
        {"region equal to the image", {4000, 3000}, {1000, 750}, {0, 0, 4000, 3000}, {0, 0, 4000, 3000},
         {1999, 1501}, {499, 375}},
        {"a region", {4000, 3000}, {1000, 750}, {0, 0, 4000, 3000}, {1000, 500, 2000, 1500}, {2000, 1500}, {500, 500}},
        {"a point left of the region", {4000, 3000}, {1000, 750}, {0, 0, 4000, 3000}, {1000, 500, 2000, 1500},
         {0, 0}, {-500, -250}},
        {"the shift saturates far outside", {4000, 3000}, {2000, 1500}, {0, 0, 4000, 3000}, {1000, 500, 2000, 1500},
         {INT_MIN, INT_MIN}, {INT_MIN, INT_MIN}},
    };
    // clang-format on
    for (const Case& c : cases) {
        FaceLandmarks face{};
        face.fill(c.in);
        // All 68 landmarks hold the same input point, so reading one of them back is enough. In
        // the region case 2000 x 1500 pixels fill a target of 1000 x 750, a factor of 0.5: (2000 -
        // 1000) * 0.5 = 500 and (1500 - 500) * 0.5 = 500. A point left of and above the region
        // comes out negative and is kept, not clipped.
        const std::vector<FaceLandmarks> mapped =
            transformFacesToRoi({face}, c.facesSize, c.target, c.imageRect, c.roi);
        ASSERT_EQ(mapped.size(), 1u) << c.what;
        EXPECT_EQ(mapped[0][30], c.out) << c.what;
    }
    EXPECT_TRUE(transformFacesToRoi({}, {10, 10}, {5, 5}, {0, 0, 10, 10}, {}).empty());
    // A degenerate region places nothing and divides by nothing.
    FaceLandmarks face{};
    face.fill({7, 9});
    // The region has no width, so the landmarks come back unchanged.
    EXPECT_EQ(transformFacesToRoi({face}, {10, 10}, {5, 5}, {0, 0, 10, 10}, {2, 2, 0, 5})[0][0], (_Point<int>{7, 9}));
    // A one-pixel region of a huge image scales beyond int: the width saturates.
    const auto far = transformFacesToRoi({face}, {10, 10}, {INT_MAX, 10}, {0, 0, INT_MAX, 10}, {5, 0, 1, 1});
    ASSERT_EQ(far.size(), 1u);
    // A result that wrapped past INT_MAX could turn negative, so the sign is what is checked.
    EXPECT_GE(far[0][0].x, 0);
}

TEST(SoftPolygonsTest, FilledInsideHalfOnTheEdgeAndNeverLowered) {
    auto maskPtr = std::make_shared<MaskImage>(_Size<int>{60, 40}, 0.0f);
    MaskImage& mask = *maskPtr;
    // This pixel lies outside the area the drawing touches, which begins at (7, 7), and has to
    // keep its value.
    mask.at(2, 2) = 0.7f;
    const Polygon square{{10, 10}, {50, 10}, {50, 30}, {10, 30}};
    drawSoftPolygons(maskPtr, PolygonList{square}, 3);
    EXPECT_FLOAT_EQ(mask.at(30, 20), 1.0f) << "more than the radius inside";
    EXPECT_NEAR(mask.at(30, 10), 0.5f, 0.1f) << "about half on a straight edge";
    EXPECT_EQ(mask.at(2, 2), 0.7f) << "outside the patch nothing changes";
    EXPECT_EQ(mask.at(55, 35), 0.0f);
    // A full copy, taken before the second drawing changes the mask in place.
    const MaskImage once = mask;
    // Drawing the same shape twice must change nothing: an edge pixel of 0.5 stays 0.5 under the
    // maximum, where a sum would bring it to 1.
    drawSoftPolygons(maskPtr, PolygonList{square}, 3);
    EXPECT_TRUE(std::equal(mask.data(), mask.data() + mask.area(), once.data())) << "the maximum, not the sum";
    // The radius is added on each side: 10 - 3 = 7 for the corner, 40 + 6 = 46 and 20 + 6 = 26 for
    // the sides.
    EXPECT_EQ(polygonsBounds(PolygonList{square}, 3), (_Rect<int>{7, 7, 46, 26}));
}

TEST(FaceMaskTest, NoFacesGiveAZeroMaskOfTheSize) {
    const auto mask = createFacesMask({}, {31, 17});
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->size(), (_Size<int>{31, 17}));
    EXPECT_EQ(maxOf(*mask), 0.0f);
    // A face on an image without pixels still gives a mask object, with area 0; maxOf cannot be
    // used on it.
    const auto empty = createFacesMask({syntheticFace(5, 5, 3)}, {0, 0});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->area(), 0u);
}

TEST(FaceMaskTest, AFaceIsOneInsideZeroAwayAndSoftAtItsOutline) {
    const FaceLandmarks lm = syntheticFace(100, 80, 40);
    const auto mask = createFacesMask({lm}, {220, 200});
    EXPECT_FLOAT_EQ(mask->at(100, 80), 1.0f) << "between the eyes";
    // The arc peaks about 50 pixels above the centre, near y = 30. With a softening radius of 10,
    // y = 45 is already fully inside.
    EXPECT_FLOAT_EQ(mask->at(100, 45), 1.0f) << "the forehead is inside";
    EXPECT_EQ(mask->at(5, 195), 0.0f);
    EXPECT_EQ(mask->at(210, 10), 0.0f);
    const float chin = mask->at(lm[8].x, lm[8].y - 1);
    EXPECT_GT(chin, 0.2f);
    EXPECT_LT(chin, 0.8f);
    EXPECT_LE(maxOf(*mask), 1.0f);
    EXPECT_GE(minOf(*mask), 0.0f);

    // The edge is softened by 0.13 of the face width: 80 gives radius 10.
    auto drawn = std::make_shared<MaskImage>(_Size<int>{220, 200}, 0.0f);
    drawSoftPolygons(drawn, PolygonList{FaceRecord(lm).faceContour}, 10);
    // Equality of each pixel ties createFacesMask to this outline and this radius, so a change to
    // either shows up here.
    EXPECT_TRUE(std::equal(drawn->data(), drawn->data() + drawn->area(), mask->data()));
}

TEST(FaceMaskTest, OverlappingFacesTakeTheMaximum) {
    // The centres are 25 pixels apart and the radii are 30, so the faces overlap, soft edges
    // included. There a sum would exceed 1, and drawing one over the other would lose the first.
    const FaceLandmarks a = syntheticFace(60, 60, 30), b = syntheticFace(85, 65, 30);
    const auto both = createFacesMask({a, b}, {160, 120});
    const auto first = createFacesMask({a}, {160, 120});
    const auto second = createFacesMask({b}, {160, 120});
    for (std::size_t i = 0; i < both->area(); ++i)
        ASSERT_EQ(both->data()[i], std::max(first->data()[i], second->data()[i])) << i;
    EXPECT_LE(maxOf(*both), 1.0f);
}

TEST(FaceMaskTest, LandmarksOutsideTheImageAreClipped) {
    struct Case {
        const char* what;
        FaceLandmarks face;
        int touches;  // 1 yes, 0 no, -1 either
    };
    FaceLandmarks far{};
    // Differences between these landmarks do not fit an int, so any bounds or widths taken from
    // them must not wrap.
    far.fill({INT_MAX, INT_MIN});
    far[3] = {INT_MIN, INT_MAX};
    far[16] = {INT_MIN, INT_MIN};
    const Case cases[] = {
        {"across the left edge", syntheticFace(0, 30, 25), 1},
        {"across the bottom right corner", syntheticFace(48, 38, 20), 1},
        {"wholly to the left", syntheticFace(-200, 20, 25), 0},
        {"wholly below", syntheticFace(20, 500, 25), 0},
        {"at the ends of the integers", far, -1},
    };
    for (const Case& c : cases) {
        const auto mask = createFacesMask({c.face}, {50, 40});
        ASSERT_TRUE(mask) << c.what;
        ASSERT_EQ(mask->size(), (_Size<int>{50, 40})) << c.what;
        EXPECT_LE(maxOf(*mask), 1.0f) << c.what;
        EXPECT_GE(minOf(*mask), 0.0f) << c.what;
        // For the extreme landmarks no coverage is claimed; the size of the mask and its range
        // from 0 to 1 are what has to hold.
        if (c.touches >= 0) {
            EXPECT_EQ(maxOf(*mask) > 0.0f, c.touches == 1) << c.what;
        }
    }
}
