// Soft polygon masks and the feature masks of faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "common/FaceTemplate.h"
#include "faces/FaceMasks.h"
#include "faces/FaceRecord.h"
#include "faces/FaceShapes.h"
#include "faces/SoftPolygons.h"

using namespace vusk;

namespace {

// The starting point for the drawing tests: drawing keeps the larger value at a pixel, so over
// zeros the result is the drawn shape itself.
std::shared_ptr<MaskImage> zeros(int w, int h) { return std::make_shared<MaskImage>(_Size<int>{w, h}, 0.0f); }

// Compares exactly, without a tolerance. The sizes come first because std::equal takes the length
// from a and would read past the end of a smaller b.
bool sameMask(const MaskImage& a, const MaskImage& b) {
    return a.size() == b.size() && std::equal(a.data(), a.data() + a.area(), b.data());
}

// An empty mask gives 0: max_element would return the end pointer there, which must not be
// dereferenced.
float maxOf(const MaskImage& m) { return m.area() ? *std::max_element(m.data(), m.data() + m.area()) : 0.0f; }

FaceList facesOf(std::initializer_list<FaceLandmarks> sets) {
    FaceList faces;
    for (const FaceLandmarks& s : sets) faces.emplace_back(s);
    return faces;
}

}  // namespace

// Every case is drawn twice on the same mask. The first drawing shows whether the polygons reach
// the mask at all, the second that values are merged by maximum, since a sum would grow at the
// soft edges.
TEST(SoftPolygonsTest, SetsOutsideOrEmptyLeaveTheMaskAndRedrawingChangesNothing) {
    struct Case {
        const char* what;
        PolygonList polygons;
        int radius;
        bool changes;
    };
    // The polygon "beyond the reach of the blur" ends at x = -6. With radius 5 its softening gets
    // as far as x = -1, one column short of the mask, so nothing may change.
    const Case cases[] = {
        {"no polygons", {}, 3, false},
        {"an empty polygon", {Polygon{}}, 3, false},
        {"wholly left", {{{-50, 5}, {-20, 5}, {-20, 20}, {-50, 20}}}, 3, false},
        {"wholly below", {{{5, 60}, {30, 60}, {30, 90}}}, 2, false},
        {"beyond the reach of the blur", {{{-40, 5}, {-6, 5}, {-6, 30}, {-40, 30}}}, 5, false},
        {"inside", {{{10, 10}, {30, 10}, {30, 25}, {10, 25}}}, 2, true},
        {"across the left border", {{{-10, 5}, {8, 5}, {8, 30}, {-10, 30}}}, 2, true},
        {"two overlapping", {{{5, 5}, {25, 5}, {25, 25}}, {{15, 15}, {38, 15}, {38, 35}, {15, 35}}}, 3, true},
    };
    for (const Case& c : cases) {
        auto mask = zeros(40, 40);
        // A value in the bottom left corner, away from all the polygons of the table. With plain
        // zeros a drawing that overwrote the whole mask instead of merging into it could go
        // unnoticed.
        mask->at(0, 39) = 0.3f;
        const MaskImage before = *mask;
        drawSoftPolygons(mask, c.polygons, c.radius);
        EXPECT_EQ(!sameMask(*mask, before), c.changes) << c.what;
        EXPECT_EQ(mask->at(0, 39), 0.3f) << c.what << ": a higher value is never lowered";
        EXPECT_LE(maxOf(*mask), 1.0f) << c.what;
        const MaskImage once = *mask;
        drawSoftPolygons(mask, c.polygons, c.radius);
        EXPECT_TRUE(sameMask(*mask, once)) << c.what << ": the maximum, not the sum";
    }
    // There is nothing to compare here: the check is that a null mask returns without a crash.
    drawSoftPolygons(nullptr, PolygonList{{{0, 0}, {5, 0}, {5, 5}}}, 1);
}

TEST(SoftPolygonsTest, ABorderCrossingPolygonIsFilledOnlyInside) {
    // Clipped at the border the patch repeats its own edge, so the inside of a
    // polygon reaching past the left border stays 1 right up to column 0.
    auto mask = zeros(40, 30);
    drawSoftPolygons(mask, PolygonList{{{-20, 5}, {20, 5}, {20, 25}, {-20, 25}}}, 3);
    EXPECT_FLOAT_EQ(mask->at(0, 15), 1.0f);
    // Column 20 is the polygon's right edge, where the blur passes through about one half. Column
    // 30 is ten pixels further out, past the reach of radius 3, and so exactly 0.
    EXPECT_NEAR(mask->at(20, 15), 0.5f, 0.1f);
    EXPECT_EQ(mask->at(30, 15), 0.0f);
    // The same polygon drawn on a wider mask with the left part inside gives
    // the same right edge.
    auto wide = zeros(80, 30);
    drawSoftPolygons(wide, PolygonList{{{20, 5}, {60, 5}, {60, 25}, {20, 25}}}, 3);
    // The wide polygon is the first one moved right by 40, so column x here matches column x + 40
    // there: the edge at 20 is compared with the edge at 60.
    for (int x = 10; x < 40; ++x) EXPECT_FLOAT_EQ(mask->at(x, 15), wide->at(x + 40, 15)) << x;
}

TEST(SoftPolygonsTest, BothSetFormsDrawAlike) {
    const Polygon a{{5, 5}, {15, 5}, {15, 12}, {5, 12}}, b{{20, 8}, {32, 8}, {26, 20}};
    auto fromList = zeros(40, 30), fromPair = zeros(40, 30);
    drawSoftPolygons(fromList, PolygonList{a, b}, 2);
    drawSoftPolygons(fromPair, PolygonPair{a, b}, 2);
    EXPECT_TRUE(sameMask(*fromList, *fromPair));
    // The points span x 5 to 32 and y 5 to 20. Widened by the radius 2 on each side that is 3 to
    // 34 and 3 to 22, hence the width 31 and the height 19.
    EXPECT_EQ(polygonsBounds(PolygonPair{a, b}, 2), (_Rect<int>{3, 3, 31, 19}));
    EXPECT_EQ(polygonsBounds(PolygonList{}, 2), (_Rect<int>{}));
    // The offset is subtracted, not added: (5, 5) becomes (0, 0) and (15, 12) becomes (10, 7).
    // This moves polygons into the coordinates of a patch that starts at the offset.
    EXPECT_EQ(translatePolygons(PolygonList{a}, {5, 5}).front(), (Polygon{{0, 0}, {10, 0}, {10, 7}, {0, 7}}));
    const auto rendered = renderSoftPolygons({40, 30}, PolygonList{a, b}, 2);
    EXPECT_TRUE(sameMask(*rendered, *fromList)) << "a patch with the full reach of the blur equals the whole render";
}

TEST(FeatureMasksTest, RadiiFollowTheFaceWidth) {
    // A face 20 wide: faces are softened by trunc(2.6) = 2, lips by 1 (0.5 raised).
    const FaceLandmarks lm = test::templateFace(30, 20, 20);
    const FaceRecord face(lm);
    // The radii used below hold just for this width, so a change of the template face stops the
    // test here instead of giving puzzling mask differences.
    ASSERT_EQ(face.faceRect.width, 20);
    auto outline = zeros(60, 50);
    drawSoftPolygons(outline, PolygonList{face.faceContour}, 2);
    EXPECT_TRUE(sameMask(*createFacesMask({lm}, {60, 50}), *outline));
    auto lips = zeros(60, 50), mouth = zeros(60, 50);
    drawSoftPolygons(lips, PolygonList{face.outerLips()}, 1);
    drawSoftPolygons(mouth, PolygonList{face.innerLips()}, 1);
    // The mouth is taken out by multiplying, not subtracting: where it is 1 the lips become 0, and
    // on its soft edge at 0.5 they are halved. The result therefore stays within 0..1.
    for (std::size_t i = 0; i < lips->area(); ++i) lips->data()[i] *= 1.0f - mouth->data()[i];
    EXPECT_TRUE(sameMask(*createLipsMask(facesOf({lm}), {60, 50}), *lips));
}

TEST(FeatureMasksTest, LipsLeaveOutTheOpenMouth) {
    const FaceLandmarks lm = test::templateFace(150, 80, 280);
    const auto lips = createLipsMask(facesOf({lm}), {300, 300});
    // Points 60 to 67 are the inner lips, and their mean lies inside the opening. The samples
    // further down start at outer lip points 57 and 51 and step a few pixels towards the mouth,
    // because a point on the contour itself is in the soft edge.
    const _Point<int> opening = meanPoint(Polygon(lm.begin() + 60, lm.end()), 0, 8);
    EXPECT_LT(lips->at(opening.x, opening.y), 0.01f) << "inside the mouth opening";
    EXPECT_GT(lips->at(lm[57].x, lm[57].y - 4), 0.3f) << "on the lower lip";
    EXPECT_GT(lips->at(lm[51].x, lm[51].y + 3), 0.3f) << "on the upper lip";
    // Inner lips all on one row fill nothing: the outer lips alone.
    FaceLandmarks closed = lm;
    // With all eight points on one row the inner polygon has no area, so its mask must be 0
    // everywhere and the product must leave the outer lips unchanged to the last bit.
    for (int i = 60; i < 68; ++i) closed[i].y = lm[60].y;
    const FaceRecord face(closed);
    auto outer = zeros(300, 300);
    // The radius follows the face width, cut to a whole number and at least 1. A width of 20 gives
    // 0.5, cut to 0 and raised to 1; a width of 280 would give 7.
    drawSoftPolygons(outer, PolygonList{face.outerLips()}, std::max(static_cast<int>(0.025f * face.faceRect.width), 1));
    EXPECT_TRUE(sameMask(*createLipsMask(facesOf({closed}), {300, 300}), *outer));
}

TEST(FeatureMasksTest, FaceSideMasksAreHardHalvesWithoutTheEyes) {
    const FaceLandmarks lm = test::templateFace(150, 120, 200);
    const FaceRecord face(lm);
    const auto sides = createFaceSideMasks(face, {300, 300});
    for (std::size_t k = 0; k < 2; ++k) {
        // Collecting the distinct values proves the hard edge: a single blurred pixel would add a
        // third value to the set.
        std::set<float> values(sides[k]->data(), sides[k]->data() + sides[k]->area());
        EXPECT_EQ(values, (std::set<float>{0.0f, 1.0f})) << k;
        const _Point<int> eyeCentre = meanPoint(face.eyes()[k], 0, 6);
        EXPECT_EQ(sides[k]->at(eyeCentre.x, eyeCentre.y), 0.0f) << "no eye in side " << k;
    }
    // Each side covers its own cheek, not the other's.
    const _Point<int> left{lm[2].x + 20, lm[2].y - 5}, right{lm[14].x - 20, lm[14].y - 5};
    EXPECT_EQ(sides[0]->at(left.x, left.y), 1.0f);
    EXPECT_EQ(sides[0]->at(right.x, right.y), 0.0f);
    EXPECT_EQ(sides[1]->at(right.x, right.y), 1.0f);
}

TEST(FeatureMasksTest, BuildersOfNoFacesGiveZeroMasksOfTheSize) {
    struct Case {
        const char* what;
        std::shared_ptr<MaskImage> mask;
    };
    const FaceList none;
    // The size is deliberately not square, so a builder that swapped width and height would be
    // caught by the size check.
    const Case cases[] = {
        {"faces", createFacesMask({}, {31, 17})},
        {"faces from records", renderFacesMask(none, {31, 17})},
        {"under the eyes", createUnderEyesMask(none, {31, 17})},
        {"lips", createLipsMask(none, {31, 17})},
        {"eyebrows", createEyebrowsMask(none, {31, 17})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.mask) << c.what;
        EXPECT_EQ(c.mask->size(), (_Size<int>{31, 17})) << c.what;
        EXPECT_EQ(maxOf(*c.mask), 0.0f) << c.what;
    }
    // Without faces the subtractions give the base clamped to 0..1.
    auto base = zeros(4, 1);
    // One value below the range, one inside it, one on its upper end and one above it. The clamp
    // has to change the first and the last and keep the other two.
    base->data()[0] = -0.5f;
    base->data()[1] = 0.25f;
    base->data()[2] = 1.0f;
    base->data()[3] = 3.0f;
    for (const auto& m : {subtractFeaturesFromMask(none, base), subtractMouthFromMask(none, base)})
        EXPECT_EQ(std::vector<float>(m->data(), m->data() + 4), (std::vector<float>{0.0f, 0.25f, 1.0f, 1.0f}));
    // A null base gives an empty mask, not a null pointer, so the result can be used without a
    // check.
    EXPECT_EQ(subtractFeaturesFromMask(none, nullptr)->area(), 0u);
}

TEST(FeatureMasksTest, FeaturesAreCutOutOfTheFaceAndOverlapsTakeTheMaximum) {
    const FaceLandmarks a = test::templateFace(120, 110, 160), b = test::templateFace(190, 130, 150);
    const FaceList both = facesOf({a, b});
    const auto faces = createFacesMask({a, b}, {320, 260});
    const auto skin = subtractFeaturesFromMask(both, faces);
    const auto skinWithoutMouth = subtractMouthFromMask(both, faces);
    // Where two faces overlap, the features of one may cut into the other, so the pair is held to
    // an upper bound: cutting out never raises a value. The exact values are checked below on one
    // face.
    for (std::size_t i = 0; i < faces->area(); ++i) {
        ASSERT_LE(skin->data()[i], faces->data()[i]) << i;
        ASSERT_LE(skinWithoutMouth->data()[i], faces->data()[i]) << i;
    }
    // One face alone: its eyes and mouth are cut out, its nose tip is not.
    const FaceList one = facesOf({a});
    const auto faceA = createFacesMask({a}, {320, 260});
    const auto skinA = subtractFeaturesFromMask(one, faceA), noMouthA = subtractMouthFromMask(one, faceA);
    const _Point<int> eye = meanPoint(one.front().eyes()[0], 0, 6);
    EXPECT_EQ(skinA->at(eye.x, eye.y), 0.0f) << "no skin in the eye";
    EXPECT_EQ(skinA->at(a[62].x, a[62].y), 0.0f) << "no skin in the mouth";
    EXPECT_EQ(noMouthA->at(a[62].x, a[62].y), 0.0f);
    EXPECT_FLOAT_EQ(noMouthA->at(eye.x, eye.y), 1.0f) << "the red-skin mask keeps the eyes";
    EXPECT_FLOAT_EQ(skinA->at(a[30].x, a[30].y), 1.0f) << "the nose tip is skin";

    // The three builders share one signature, which lets a single loop take them as function
    // pointers. Drawing both faces together must equal the pixelwise maximum of drawing each
    // alone, so the order of the faces doesn't matter.
    for (const auto& build : {createUnderEyesMask, createLipsMask, createEyebrowsMask}) {
        const auto together = build(both, {320, 260});
        const auto first = build(facesOf({a}), {320, 260}), other = build(facesOf({b}), {320, 260});
        for (std::size_t i = 0; i < together->area(); ++i)
            ASSERT_FLOAT_EQ(together->data()[i], std::max(first->data()[i], other->data()[i])) << i;
    }
}

TEST(FeatureMasksTest, UnderEyeMasksLieBelowTheEyes) {
    const FaceLandmarks lm = test::templateFace(150, 120, 200);
    const FaceRecord face(lm);
    const auto both = createUnderEyesMask(facesOf({lm}), {300, 300});
    for (std::size_t k = 0; k < 2; ++k) {
        const Polygon eye = face.eyes()[k];
        const auto one = createUnderEyeMask(face, {300, 300}, eye);
        const EyeAxis axis = makeEyeAxis(eye);
        // Rows grow downwards, so + 27 is below the eye and - 15 above it. The offsets suit this
        // template face of width 200 and have to change along with it.
        EXPECT_GT(one->at(axis.centre.x, axis.centre.y + 27), 0.5f) << k;
        EXPECT_EQ(one->at(axis.centre.x, axis.centre.y - 15), 0.0f) << k;
        // The mask for all eyes is merged by maximum, so no single eye's mask may exceed it at any
        // pixel.
        for (std::size_t i = 0; i < one->area(); ++i) ASSERT_LE(one->data()[i], both->data()[i]);
    }
}
