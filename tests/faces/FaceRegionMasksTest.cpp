// The face and skin masks of the face detection cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "common/FaceTemplate.h"
#include "faces/FaceRecord.h"
#include "faces/FaceRegionMasks.h"

using namespace vusk;

namespace {

using Points = std::vector<_Point<int>>;

std::shared_ptr<MaskImage> zeros(int w, int h) { return std::make_shared<MaskImage>(_Size<int>{w, h}, 0.0f); }

bool sameMask(const MaskImage& a, const MaskImage& b) {
    return a.size() == b.size() && std::equal(a.data(), a.data() + a.area(), b.data());
}

// The merge into a zero mask: the render where it is above 0 (sliding box
// sums may leave residues a hair below 0 far from the polygons).
std::shared_ptr<MaskImage> mergedIntoZeros(const MaskImage& rendered) {
    auto m = std::make_shared<MaskImage>(rendered);
    for (unsigned long long i = 0; i < m->area(); ++i) m->data()[i] = std::max(m->data()[i], 0.0f);
    return m;
}

// A face whose jaw ends lie jaw apart on one row.
FaceLandmarks faceOfJawWidth(int jaw, int cx, int cy) { return test::templateFace(cx, cy, jaw); }

}  // namespace

TEST(FaceRegionMasksTest, PolylineBandLiesOnOneSideWithPointedEnds) {
    struct Case {
        Points polyline;
        std::uint64_t width;
        Points band;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {20, 0}}, 3, {{-3, 0}, {0, 0}, {10, 0}, {20, 0}, {23, 0}, {20, 3}, {10, 3}, {0, 3}}},
        // Reversed, the band lies above.
        {{{20, 0}, {10, 0}, {0, 0}}, 3, {{23, 0}, {20, 0}, {10, 0}, {0, 0}, {-3, 0}, {0, -3}, {10, -3}, {20, -3}}},
        // A right angle takes the mitre of the two normals.
        {{{0, 0}, {10, 0}, {10, 10}}, 2, {{-2, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 12}, {8, 10}, {8, 2}, {0, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(polylineBand(c.polyline, c.width), c.band);
    // Degenerate polylines return without dividing by zero.
    EXPECT_EQ(polylineBand({}, 3), Points{});
    EXPECT_EQ(polylineBand({{4, 4}}, 3), (Points{{4, 4}}));
    EXPECT_EQ(polylineBand({{4, 4}, {4, 4}}, 3), (Points{{4, 4}, {4, 4}}));
    const Points repeated = polylineBand({{0, 0}, {0, 0}, {10, 0}, {20, 0}}, 3);
    ASSERT_EQ(repeated.size(), 10u);
    for (const _Point<int>& p : repeated) EXPECT_TRUE(p.x >= -3 && p.x <= 23 && p.y >= 0 && p.y <= 3);
}

TEST(FaceRegionMasksTest, RadiiAndBandsFollowTheJawWidth) {
    // Jaw 40: the outline radius trunc(0.8) = 0 fills the face with a hard edge.
    {
        const FaceRecord face(faceOfJawWidth(40, 50, 40));
        auto mask = zeros(100, 100);
        drawFaceRegion(mask, face);
        std::set<float> values(mask->data(), mask->data() + mask->area());
        EXPECT_EQ(values, (std::set<float>{0.0f, 1.0f}));
    }
    // Jaw 500: outline, eyes and lips radius 10; eyebrow bands 15 wide blurred by trunc(7.5) = 7.
    const FaceRecord face(faceOfJawWidth(500, 300, 220));
    ASSERT_FLOAT_EQ(face.jawWidth(), 500.0f);
    auto outline = zeros(600, 600), expected = zeros(600, 600);
    drawFaceRegion(outline, face);
    const auto blurred = renderBlurredPolygons({600, 600}, PolygonList{face.faceContour}, 10);
    EXPECT_TRUE(sameMask(*outline, *mergedIntoZeros(*blurred)));
    auto brows = zeros(600, 600);
    drawEyebrows(brows, face);
    const std::array<Polygon, 2> b = face.eyebrows();
    mergeSoftPolygons(expected, PolygonList{polylineBand(b[0], 15), polylineBand(b[1], 15)}, 7.9f);
    EXPECT_TRUE(sameMask(*brows, *expected));
}

TEST(FaceRegionMasksTest, SkinIsTheFaceWithoutEyesLipsAndBrows) {
    const FaceLandmarks a = test::templateFace(120, 100, 160), b = test::templateFace(180, 120, 150);
    FaceList faces;
    faces.emplace_back(a);
    faces.emplace_back(b);
    auto faceMask = zeros(320, 260);
    for (const FaceRecord& f : faces) drawFaceRegion(faceMask, f);
    // Overlapping outlines take the larger soft value.
    auto first = zeros(320, 260), second = zeros(320, 260);
    drawFaceRegion(first, faces.front());
    drawFaceRegion(second, faces.back());
    for (std::size_t i = 0; i < faceMask->area(); ++i)
        ASSERT_EQ(faceMask->data()[i], std::max(first->data()[i], second->data()[i])) << i;

    const auto skin = buildSkinMask(faces, faceMask);
    for (std::size_t i = 0; i < skin->area(); ++i) {
        if (faceMask->data()[i] == 0.0f) {
            ASSERT_EQ(skin->data()[i], 0.0f) << i;
        }
        ASSERT_LE(skin->data()[i], faceMask->data()[i]) << i;
    }
    const FaceRecord& face = faces.front();
    const _Point<int> eye = meanPoint(face.eyes()[0], 0, 6);
    EXPECT_LT(skin->at(eye.x, eye.y), 0.1f);
    const _Point<int> lips = meanPoint(face.outerLips(), 0, 12);
    EXPECT_LT(skin->at(lips.x, lips.y), 0.1f) << "the lips";
    EXPECT_GT(skin->at(a[30].x, a[30].y), 0.9f) << "the nose";
    EXPECT_EQ(buildSkinMask({}, zeros(7, 5))->size(), (_Size<int>{7, 5}));
}
