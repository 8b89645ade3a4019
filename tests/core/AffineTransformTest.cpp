/*
 * Pins down the order in which affine steps combine, how inversion behaves, and how a crop maps
 * between source and result. Expected points are worked out by hand, or one mapping is checked
 * against another that must agree with it. Float results are compared within a tolerance, exact
 * ones with EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/TestUtil.h"
#include "core/AffineTransform.h"

using namespace vusk;

namespace {

void expectPoint(_Point<float> p, float x, float y, float tol = 1e-5f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

}  // namespace

TEST(AffineTransformTest, BuildersPrependSoTheLastCallActsFirst) {
    AffineTransform t = AffineTransform::identity();
    t.scale(2, 3);
    t.translate(10, 0);
    // The translation acts first: (1, 1) becomes (11, 1), then the scale gives (22, 3). The other
    // order would give (12, 3).
    expectPoint(t.transformPoint({1, 1}), 22, 3);
}

TEST(AffineTransformTest, PrependAndAppendOrder) {
    const AffineTransform scale{2, 0, 0, 3, 0, 0};
    AffineTransform p = AffineTransform::identity();
    p.translate(10, 0);
    AffineTransform a = p;
    // Prepending makes the scale act before the translation: (1, 1), (2, 3), (12, 3). Appending
    // makes it act after: (1, 1), (11, 1), (22, 3).
    p.prepend(scale);
    a.append(scale);
    expectPoint(p.transformPoint({1, 1}), 12, 3);
    expectPoint(a.transformPoint({1, 1}), 22, 3);
}

TEST(AffineTransformTest, RotateQuarterTurn) {
    AffineTransform t = AffineTransform::identity();
    t.rotate(std::numbers::pi_v<float> / 2);
    // A positive angle takes the x axis towards negative y.
    expectPoint(t.transformPoint({1, 0}), 0, -1);
}

TEST(AffineTransformTest, InvertRoundTripsAndRefusesSingularMaps) {
    AffineTransform id = AffineTransform::identity();
    EXPECT_TRUE(id.invert());
    EXPECT_EQ(id, AffineTransform::identity());

    AffineTransform t = AffineTransform::identity();
    t.rotate(0.3f);
    t.scale(2, 0.5f);
    t.translate(7, -3);
    AffineTransform inv = t;
    ASSERT_TRUE(inv.invert());
    expectPoint(inv.transformPoint(t.transformPoint({4, 9})), 4, 9, 1e-4f);

    // The linear part is all zero, so no inverse exists. A refused inversion must report it on
    // standard error and leave the translation as it was.
    AffineTransform singular{0, 0, 0, 0, 1, 2};
    bool ok = true;
    const std::string err = test::captureStderr([&] { ok = singular.invert(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Could not invert transform\n"), std::string::npos);
    EXPECT_EQ(singular.tx, 1);
    EXPECT_EQ(singular.ty, 2);
}

TEST(CropDescriptionTest, DefaultIsIdentity) {
    CropDescription def;
    EXPECT_EQ(def, CropDescription());
    EXPECT_EQ(def.getAffineTransform(), AffineTransform::identity());
    // Angles compare exactly, so even a tiny rotation makes a different crop.
    EXPECT_NE(CropDescription(0.0f, {}), CropDescription(1e-30f, {}));
}

TEST(CropDescriptionTest, UnrotatedCropMappings) {
    const CropDescription crop(0.0f, {10, 20, 100, 50});
    const AffineTransform t = crop.getAffineTransform();
    expectPoint(t.transformPoint({10, 20}), 0, 0);
    expectPoint(t.transformPoint({110, 70}), 100, 50);
    // The working area covers source x 0 to 50 and y 0 to 50. Less the crop's origin (10, 20) that
    // is -10 to 40 and -20 to 30, and clamping at zero leaves 40 x 30.
    EXPECT_EQ(crop.roiForWorkingRoi({0, 0, 50, 50}), (_Rect<float>{0, 0, 40, 30}));
    EXPECT_EQ(crop.workRoiForRoi({0, 0, 100, 50}, {200, 100}), (_Rect<float>{10, 20, 100, 50}));
}

TEST(CropDescriptionTest, RotatedCropAgreesWithItsTransformAndClamps) {
    const CropDescription crop(0.2f, {30, 40, 120, 80});
    const AffineTransform t = crop.getAffineTransform();
    // The crop's corner, a point inside it and one outside it: the point mappings must not clamp,
    // or the last could not come back.
    for (const _Point<float> p : {_Point<float>{30, 40}, _Point<float>{100, 90}, _Point<float>{5, 200}}) {
        const auto viaMap = crop.sourceToResult(p);
        const auto viaTransform = t.transformPoint(p);
        expectPoint(viaTransform, viaMap.x, viaMap.y, 1e-3f);
        const auto back = crop.resultToSource(viaMap);
        expectPoint(back, p.x, p.y, 1e-3f);
    }
    const auto whole = crop.roiForWorkingRoi({0, 0, 400, 300});
    EXPECT_EQ(whole, (_Rect<float>{0, 0, 120, 80}));
    const auto need = crop.workRoiForRoi({0, 0, 120, 80}, {400, 300});
    // The rotated crop's bounding box is larger than the crop and lies inside the source.
    EXPECT_LT(need.x, 30);
    EXPECT_LT(need.y, 40);
    EXPECT_GT(need.width, 120);
    EXPECT_GT(need.height, 80);
    EXPECT_GE(need.x, 0);
    EXPECT_LE(need.x + need.width, 400);
}
