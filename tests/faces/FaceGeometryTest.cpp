// The face record and the feature shapes derived from the landmarks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "common/FaceTemplate.h"
#include "faces/FaceRecord.h"
#include "faces/FaceShapes.h"

using namespace vusk;

namespace {

using Points = std::vector<_Point<int>>;

// Tests a square of half side reach, each axis for itself, and not a circle. An empty list passes,
// so a size check has to come from elsewhere where it matters.
bool finiteAndNear(const Points& points, _Point<int> centre, int reach) {
    return std::all_of(points.begin(), points.end(), [&](const _Point<int>& p) {
        return std::abs(p.x - centre.x) <= reach && std::abs(p.y - centre.y) <= reach;
    });
}

}  // namespace

TEST(FaceRecordTest, SquaresAroundTheEyesAndTheMouthFollowTheLargerSide) {
    // Landmarks spanning 95 x 60: S = 95, eye squares of side trunc(9.5) = 9,
    // mouth square of side trunc(38.0) = 38.
    FaceLandmarks lm{};
    // Every landmark not set below stays at (40, 30), inside the bounds of the two jaw ends, which
    // makes it the centre of the mouth as well.
    lm.fill({40, 30});
    lm[0] = {0, 10};
    lm[16] = {95, 70};
    // The x values 20 to 25 average 22.5, which is cut to 22.
    for (int i = 36; i < 42; ++i) lm[i] = {20 + (i - 36), 25};  // mean (22, 25)
    for (int i = 42; i < 48; ++i) lm[i] = {70 + (i - 42), 26};  // mean (72, 26)
    const FaceRecord face(lm);
    EXPECT_EQ(face.faceRect, (_Rect<int>{0, 10, 95, 60}));
    // The corner is the centre minus half of the uncut side, 9.5 / 2 = 4.75, and is cut
    // afterwards: 17.25 becomes 17 and 20.25 becomes 20. Half of the cut side 9 would give 17 and
    // 20 here too, but the order is part of the expected formula.
    EXPECT_EQ(face.eyeRects[0], (_Rect<int>{static_cast<int>(22 - 4.75f), static_cast<int>(25 - 4.75f), 9, 9}));
    EXPECT_EQ(face.eyeRects[1], (_Rect<int>{67, 21, 9, 9}));
    EXPECT_EQ(face.mouthRect, (_Rect<int>{40 - 19, 30 - 19, 38, 38}));
    // The jaw width is the straight distance between landmarks 0 and 16, here across (95, 60),
    // about 112.4, and not the width of the rectangle.
    EXPECT_FLOAT_EQ(face.jawWidth(), std::sqrt(95.0f * 95.0f + 60.0f * 60.0f));
}

TEST(FaceRecordTest, OutlineStartsAndEndsAtTheJawEnds) {
    const FaceLandmarks lm = test::templateFace(300, 200, 180);
    const FaceRecord face(lm);
    // 28 points are 11 of the forehead arc, from landmark 16 over the top to landmark 0, and then
    // the 17 of the jaw. Both jaw ends therefore occur twice.
    ASSERT_EQ(face.faceContour.size(), 28u);
    ASSERT_EQ(face.jaw.size(), 17u);
    // The arc points are computed and cut to integers, so they may miss the landmark by one pixel;
    // the jaw points are copies and have to be equal.
    const auto near = [](_Point<int> a, _Point<int> b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; };
    EXPECT_TRUE(near(face.faceContour[0], lm[16]));
    EXPECT_TRUE(near(face.faceContour[10], lm[0]));
    EXPECT_EQ(face.faceContour[11], lm[0]);
    EXPECT_EQ(face.faceContour[27], lm[16]);
    EXPECT_EQ(face.outerLips(), Points(lm.begin() + 48, lm.begin() + 60));
    EXPECT_EQ(face.innerLips(), Points(lm.begin() + 60, lm.end()));
    EXPECT_EQ(face.eyes()[1], Points(lm.begin() + 42, lm.begin() + 48));
    EXPECT_EQ(face.eyebrows()[0], Points(lm.begin() + 17, lm.begin() + 22));
}

TEST(FaceRecordTest, AngleIsTheRollOfTheEyeLine) {
    struct Case {
        float turn;
        float angle;
    };
    // 0.17453293 is 10 degrees in radians. The tolerance is there because the template's landmarks
    // are whole pixels, which bends the eye line slightly.
    const Case cases[] = {{0.0f, 0.0f}, {0.17453293f, 0.1745f}, {-0.17453293f, -0.1745f}};
    for (const Case& c : cases) {
        const FaceRecord face(test::templateFace(500, 400, 400, c.turn));
        EXPECT_NEAR(face.getAngle(), c.angle, 0.01f) << c.turn;
    }
}

TEST(FaceRecordTest, IntegerMeansTruncateTowardZero) {
    // The means are -1.5 and 3.5. Cutting toward zero gives -1 and 3, where rounding down would
    // give -2 for the first.
    EXPECT_EQ(meanPoint(Points{{-1, 3}, {-2, 4}}, 0, 2), (_Point<int>{-1, 3}));
    // Bounds in the wrong order are swapped: 3 and 1 select the points 1 and 2, and their mean
    // -1.5 is cut to -1.
    EXPECT_EQ(meanPoint(Points{{5, 5}, {-1, -1}, {-2, -2}}, 3, 1), (_Point<int>{-1, -1}));
    // A range beyond the points is cut to them; an empty one is the origin.
    EXPECT_EQ(meanPoint(Points{{4, 8}}, 0, 5), (_Point<int>{4, 8}));
    EXPECT_EQ(meanPoint(Points{}, 0, 2), (_Point<int>{0, 0}));
    Points square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Scaling is about the polygon's own centre, (5, 5): 0 moves to -5 and 10 to 15.
    scalePolygon(square, 2.0f);
    EXPECT_EQ(square, (Points{{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}));
    // With two factors x and y are scaled apart. x goes from -5..15 back to 0..10, and y keeps its
    // range under the factor 1.
    scalePolygon(square, 0.5f, 1.0f);
    EXPECT_EQ(square, (Points{{0, -5}, {10, -5}, {10, 15}, {0, 15}}));
}

TEST(FaceShapesTest, EyebrowBandIsTwoThirdsOnTheEyeSide) {
    // With 100 as the second argument the band is 6 pixels thick: 4 below the brow, where the eye
    // is since y grows downwards, and 2 above. The lower edge runs backwards and the upper one
    // forwards, so the ten points go round the band without crossing.
    const Points band = eyebrowBand({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}, 100);
    EXPECT_EQ(band,
              (Points{{40, 4}, {30, 4}, {20, 4}, {10, 4}, {0, 4}, {0, -2}, {10, -2}, {20, -2}, {30, -2}, {40, -2}}));
}

TEST(FaceShapesTest, UnderEyeShapeLiesBelowTheLowerLid) {
    const Points eye{{0, 0}, {13, -5}, {27, -5}, {40, 0}, {27, 5}, {13, 5}};
    const EyeAxis axis = makeEyeAxis(eye);
    EXPECT_EQ(axis.centre, (_Point<int>{20, 0}));
    EXPECT_FLOAT_EQ(axis.length, 40.0f);
    // The eye's lowest points are at y = 5 and the shape starts at y = 6, so the two do not
    // overlap. It reaches 6 pixels past each corner of the 40 pixel wide eye, and the last two
    // points close it along the lid.
    EXPECT_EQ(underEyeShape(eye, axis), (Points{{46, 6},
                                                {44, 13},
                                                {40, 22},
                                                {34, 28},
                                                {27, 33},
                                                {20, 34},
                                                {10, 33},
                                                {4, 28},
                                                {-2, 22},
                                                {-6, 13},
                                                {-6, 6},
                                                {10, 13},
                                                {29, 13}}));
}

TEST(FaceShapesTest, EyeAreasLiftTheBrowsAndHoldTheEyes) {
    const FaceLandmarks lm = test::templateFace(400, 300, 300);
    const FaceRecord face(lm);
    // The expected lift below is straight up, which holds for a face without roll.
    ASSERT_EQ(face.getAngle(), 0.0f);
    const std::array<Polygon, 2> areas = face.eyeAreas();
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(areas[k].size(), 9u);
        const Polygon brow = face.eyebrows()[k];
        // The lift is a tenth of the brow's horizontal extent, cut to whole pixels.
        const int lift = static_cast<int>(0.1f * static_cast<float>(std::abs(brow.back().x - brow.front().x)));
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(areas[k][i], (_Point<int>{brow[i].x, brow[i].y - lift})) << k << i;
        Polygon eye = face.eyes()[k];
        scalePolygon(eye, 2.4f);
        // After the five brow points the area turns back along the eye, enlarged 2.4 times about
        // its centre, from corner 3 to corner 0. That direction closes the polygon without a
        // crossing.
        EXPECT_EQ(areas[k][5], eye[3]);
        EXPECT_EQ(areas[k][8], eye[0]);
    }
}

TEST(FaceShapesTest, TheSidesOfASymmetricFaceMirrorEachOther) {
    const FaceRecord face(test::templateFace(400, 300, 300));
    ASSERT_EQ(face.sidesPolygon().size(), 14u);
    const std::array<Polygon, 2> sides = faceSidePolygons(face);
    ASSERT_EQ(sides[0].size(), 9u);
    ASSERT_EQ(sides[1].size(), 9u);
    // Both end on the centre line M1-M2, in opposite directions.
    EXPECT_EQ(sides[0][7], sides[1][8]);
    EXPECT_EQ(sides[0][8], sides[1][7]);
    EXPECT_NEAR(sides[0][7].x, 400, 1);
    EXPECT_LT(sides[0][8].y, sides[0][7].y) << "M1 over the forehead, M2 lower";
    // Side 0 holds landmark 0, side 1 landmark 16, mirrored about x = 400.
    EXPECT_EQ(sides[0][3], face.landmarks[0]);
    EXPECT_EQ(sides[1][3], face.landmarks[16]);
    // The two sides run round in opposite directions, so point i of one mirrors point 6 - i of the
    // other; i = 3 pairs landmark 0 with landmark 16. One pixel of slack allows for whole-pixel
    // coordinates.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(sides[0][i].x - 400, 400 - sides[1][6 - i].x, 1) << i;
}

TEST(FaceShapesTest, DegenerateLandmarksGiveShapesWithoutDividingByZero) {
    // Jaw ends that coincide, an eye whose corners coincide and eyebrows with
    // repeated points: every shape stays finite and near its points.
    FaceLandmarks lm = test::templateFace(200, 200, 100);
    // With no distance between the jaw ends there is no direction for the forehead arc to follow.
    lm[16] = lm[0];
    for (int i = 36; i < 42; ++i) lm[i] = {170, 190};
    lm[18] = lm[17];
    // The assignment runs from right to left, so the whole second brow collapses onto landmark 26,
    // while the first has just one repeated pair.
    lm[22] = lm[23] = lm[24] = lm[25] = lm[26];
    const FaceRecord face(lm);
    EXPECT_TRUE(finiteAndNear(face.faceContour, {200, 200}, 150));
    const Polygon eye = face.eyes()[0];
    const EyeAxis axis = makeEyeAxis(eye);
    EXPECT_EQ(axis.length, 0.0f);
    // A zero axis length scales all offsets away, so the shape shrinks to the eye's single point.
    EXPECT_TRUE(finiteAndNear(underEyeShape(eye, axis), {170, 190}, 1));
    for (const Polygon& brow : face.eyebrows()) EXPECT_TRUE(finiteAndNear(eyebrowBand(brow, 100), {200, 200}, 120));
    for (const Polygon& area : face.eyeAreas()) EXPECT_TRUE(finiteAndNear(area, {200, 200}, 150));
    for (const Polygon& side : faceSidePolygons(face)) EXPECT_TRUE(finiteAndNear(side, {200, 200}, 150));
    // Fewer than two points: the points as they are, twice.
    EXPECT_EQ(eyebrowBand({{3, 4}}, 100), (Points{{3, 4}, {3, 4}}));
    EXPECT_TRUE(eyebrowBand({}, 100).empty());
    EXPECT_EQ(makeEyeAxis({}).length, 0.0f);
}

TEST(FaceRecordTest, FarLandmarksDoNotOverflow) {
    FaceLandmarks lm{};
    lm.fill({0, 0});
    lm[0] = {INT_MIN, INT_MIN};
    lm[16] = {INT_MAX, INT_MAX};
    const FaceRecord face(lm);
    // Each axis spans 2^32 - 1, which no int holds, and the diagonal is about 6.07e9. The
    // differences have to be taken in a wider type.
    EXPECT_GT(face.jawWidth(), 6e9f);
    // The true width does not fit the rectangle's int either and saturates instead of wrapping to
    // a negative value.
    EXPECT_EQ(face.faceRect.width, INT_MAX);
    EXPECT_EQ(face.faceContour.size(), 28u);
}
