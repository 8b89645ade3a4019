/*
 * Checks how ImageTransformSettings compares two values and how it maps points back through its
 * affine transform, crop and orientation. The fields depend on each other: transformKind decides
 * whether the stored affine transform counts at all, in equality as well as in point mapping, so
 * the tests switch it around a transform that stays in place. Expected points are worked out by
 * hand and compared through expectPoint, while equality is tested as an exact yes or no.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/TestUtil.h"
#include "processing/ImageTransformSettings.h"

using namespace vusk;

namespace {

// The first four numbers form the identity matrix, so the transform only shifts: (0, 0) goes to
// (dx, dy).
AffineTransform translation(float dx, float dy) { return {1.0f, 0.0f, 0.0f, 1.0f, dx, dy}; }

// The tolerance is absolute. Floats near 100 lie about 7.6e-6 apart, so 1e-4 leaves room for
// roughly a dozen rounding steps.
void expectPoint(_Point<float> p, float x, float y) {
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
}

}  // namespace

TEST(ImageTransformSettingsTest, EqualityComparesTheTransformOnlyWhileItIsInForce) {
    ImageTransformSettings a, b;
    EXPECT_TRUE(a == b);
    b.setAffineTransform(translation(3, 4));
    EXPECT_TRUE(a == b) << "kind 0 ignores the transform";
    // Both kinds change together, because a differing kind alone makes the settings unequal and
    // would hide the transform comparison.
    a.transformKind = b.transformKind = 1;
    EXPECT_FALSE(a == b);
    a.setAffineTransform(translation(3, 4));
    EXPECT_TRUE(a == b);
    // The transforms match by now, so only the kind can cause the difference.
    b.transformKind = 0;
    EXPECT_FALSE(a == b);
}

TEST(ImageTransformSettingsTest, EqualityFieldByField) {
    const ImageTransformSettings base = [] {
        ImageTransformSettings s;
        s.canvasSize = {100, 50};
        s.regionRect = {0.0f, 0.0f, 100.0f, 50.0f};
        s.outputSize = {100, 50};
        return s;
    }();
    // The region cases fix an exact numeric comparison: one float step above 100 and 1e-30 against
    // 0 both count as changes, which a tolerance would swallow, while -0.0 equals 0.0, which a
    // comparison of raw bytes would reject.
    struct Case {
        const char* name;
        void (*change)(ImageTransformSettings&);
        bool equal;
    };
    // clang-format off
    const Case cases[] = {
        {"canvas height", [](ImageTransformSettings& s) { s.canvasSize = {100, 51}; }, false},
        {"region last bit", [](ImageTransformSettings& s) { s.regionRect.width = std::nextafter(100.0f, 200.0f); }, false},
        {"region -0.0", [](ImageTransformSettings& s) { s.regionRect.x = -0.0f; }, true},
        {"region 1e-30", [](ImageTransformSettings& s) { s.regionRect.y = 1e-30f; }, false},
        {"output size", [](ImageTransformSettings& s) { s.outputSize = {50, 25}; }, false},
        {"crop", [](ImageTransformSettings& s) { s.crop = CropDescription(0.0f, {0, 0, 10, 10}); }, false},
        {"orientation", [](ImageTransformSettings& s) { s.orientation = 6; }, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        ImageTransformSettings s = base;
        c.change(s);
        EXPECT_EQ(s == base, c.equal) << c.name;
    }
}

TEST(ImageTransformSettingsTest, InversePointMapping) {
    ImageTransformSettings s;
    expectPoint(s.inverseTransformPoint({12.5f, 7.0f}), 12.5f, 7.0f);
    s.transformKind = 1;
    s.setAffineTransform(translation(10, 20));
    // Undoing the shift gives 15 - 10 = 5 and 25 - 20 = 5.
    expectPoint(s.inverseTransformPoint({15.0f, 25.0f}), 5.0f, 5.0f);
    // A crop at (30, 40) moves canvas point (0, 0) to the crop's corner.
    s.transformKind = 0;
    // The translation is still stored, but kind 0 keeps it out of the result.
    s.crop = CropDescription(0.0f, {30, 40, 20, 10});
    expectPoint(s.inverseTransformPoint({0.0f, 0.0f}), 30.0f, 40.0f);
}

TEST(ImageTransformSettingsTest, SingularTransformIsReportedAndAppliedUnchanged) {
    ImageTransformSettings s;
    s.transformKind = 1;  // with the all-zero default transform
    _Point<float> p;
    const std::string err = test::captureStderr([&] { p = s.inverseTransformPoint({5.0f, 6.0f}); });
    EXPECT_NE(err.find("Could not invert transform"), std::string::npos);
    // "Unchanged" refers to the matrix, not the point: the all-zero transform is applied as it is,
    // so (5, 6) collapses to (0, 0).
    expectPoint(p, 0.0f, 0.0f);
}

TEST(ImageTransformSettingsTest, OrientationMapsDisplayedToStoredPoints) {
    // Displayed size 100 x 50; W and H as the table of the EXIF codes uses them.
    const float w = 100.0f, h = 50.0f;
    // Codes 5 to 8 swap the axes, so their stored points reach 50 in x and 100 in y. Codes 0 and 9
    // lie outside 1 to 8 and must act like 1.
    struct Case {
        int orientation;
        _Point<float> (*expected)(float x, float y, float w, float h);
    };
    // clang-format off
    const Case cases[] = {
        {1, [](float x, float y, float, float) { return _Point<float>{x, y}; }},
        {2, [](float x, float y, float W, float) { return _Point<float>{W - x, y}; }},
        {3, [](float x, float y, float W, float H) { return _Point<float>{W - x, H - y}; }},
        {4, [](float x, float y, float, float H) { return _Point<float>{x, H - y}; }},
        {5, [](float x, float y, float, float) { return _Point<float>{y, x}; }},
        {6, [](float x, float y, float W, float) { return _Point<float>{y, W - x}; }},
        {7, [](float x, float y, float W, float H) { return _Point<float>{H - y, W - x}; }},
        {8, [](float x, float y, float, float H) { return _Point<float>{H - y, x}; }},
        {0, [](float x, float y, float, float) { return _Point<float>{x, y}; }},
        {9, [](float x, float y, float, float) { return _Point<float>{x, y}; }},
    };
    // clang-format on
    const _Point<float> probes[] = {{0, 0}, {100, 50}, {10, 30}, {100, 0}};
    for (const Case& c : cases) {
        ImageTransformSettings s;
        s.orientation = c.orientation;
        const AffineTransform t = s.orientationTransform({100, 50});
        for (const _Point<float>& p : probes) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " at " << p.x << "," << p.y);
            // Code 6, for example, takes (10, 30) to (30, 100 - 10) = (30, 90), and code 8 takes
            // it to (50 - 30, 10) = (20, 10).
            const _Point<float> e = c.expected(p.x, p.y, w, h);
            expectPoint(t.transformPoint(p), e.x, e.y);
        }
    }
    ImageTransformSettings six;
    six.orientation = 6;
    expectPoint(six.orientationTransform({100, 50}).transformPoint({0, 0}), 0.0f, 100.0f);
    expectPoint(six.orientationTransform({100, 50}).transformPoint({100, 50}), 50.0f, 0.0f);
}
