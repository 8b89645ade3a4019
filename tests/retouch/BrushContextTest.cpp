/*
 * Checks how the state of a brush edit is turned into one for a preview and how it is copied. A
 * conversion maps masks and update rectangles from canvas pixels to output pixels through the
 * region shown; createPreviewContext leaves its source alone, convertToPreviewContext changes the
 * context itself. Copying has two forms: the copy constructor shares the mask images, deepCopy
 * makes new ones.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/TestUtil.h"
#include "retouch/BrushContext.h"

using namespace vusk;

namespace {

ImageTransformSettings regionSettings(_Size<int> canvas, _Rect<float> region, _Size<int> target) {
    ImageTransformSettings s;
    s.canvasSize = canvas;
    s.regionRect = region;
    s.outputSize = target;
    return s;
}

}  // namespace

TEST(BrushContextTest, UpdateRectanglesMapFloorAndCeilThenClip) {
    const ImageTransformSettings s = regionSettings({600, 300}, {100, 50, 400, 200}, {200, 100});
    struct Case {
        _Rect<int> in, expected;
    };
    // The region is shown at half size: (x - 100) / 2 and (y - 50) / 2. For {121, 61, 3, 3} the
    // side edges 10.5 and 12 become 10 and 12, so x is 10 and the width 2. Rounding outward keeps
    // partly touched pixels in the update. {90, 40, 20, 20} starts at -5 and is cut to 0.
    const Case cases[] = {
        {{120, 60, 10, 10}, {10, 5, 5, 5}},    {{121, 61, 3, 3}, {10, 5, 2, 2}}, {{90, 40, 20, 20}, {0, 0, 5, 5}},
        {{490, 240, 40, 40}, {195, 95, 5, 5}}, {{550, 60, 10, 10}, RectZero},    {RectZero, RectZero},
    };
    for (const auto& c : cases) EXPECT_EQ(mapRectToPreview(c.in, s, {200, 100}), c.expected) << c.in.x << "," << c.in.y;
}

TEST(BrushContextTest, ConversionTransformsTheMasksAndRectangles) {
    BrushContext context;
    context.canvasSize = {600, 300};
    context.mask = std::make_shared<MaskImage>(_Size<int>{600, 300}, 0.25f);
    context.maskUpdateRect = {120, 60, 10, 10};
    context.strokeUpdateRect = {550, 60, 10, 10};
    context.density = 40.0f;
    const auto preview = context.createPreviewContext(regionSettings({600, 300}, {100, 50, 400, 200}, {200, 100}));

    // The result comes as a base pointer, so the cast also checks that the brush type survived the
    // conversion.
    auto* converted = dynamic_cast<BrushContext*>(preview.get());
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(converted->isWorkingContext);
    EXPECT_FLOAT_EQ(converted->density, 40.0f);
    ASSERT_TRUE(converted->mask && converted->baseMask && converted->strokeMask);
    EXPECT_EQ(converted->mask->size(), (_Size<int>{200, 100}));
    EXPECT_NE(converted->baseMask, converted->mask);
    EXPECT_FLOAT_EQ(converted->baseMask->at(7, 7), 0.25f) << "without a base mask the new mask is copied";
    EXPECT_FLOAT_EQ(converted->strokeMask->at(7, 7), 0.0f);
    EXPECT_EQ(converted->maskUpdateRect, (_Rect<int>{10, 5, 5, 5}));
    EXPECT_EQ(converted->strokeUpdateRect, RectZero);
    EXPECT_FALSE(context.isWorkingContext) << "the source is not changed";
    EXPECT_EQ(context.mask->size(), (_Size<int>{600, 300}));
}

TEST(BrushContextTest, ConversionWithoutAMaskOnlyChangesTheSettings) {
    BaseBrushContext context;
    const ImageTransformSettings s = regionSettings({10, 10}, {0, 0, 10, 10}, {5, 5});
    // A missing mask is reported on stderr, yet the settings and the working flag are still set,
    // and no other mask is made.
    const std::string err = test::captureStderr([&] { context.convertToPreviewContext(s); });
    EXPECT_NE(err.find("Result buffer should be not nullptr"), std::string::npos);
    EXPECT_TRUE(context.isWorkingContext);
    EXPECT_EQ(context.transformSettings, s);
    EXPECT_FALSE(context.baseMask);
    EXPECT_FALSE(context.strokeMask);
}

TEST(BrushContextTest, CopiesShareImagesAndDeepCopiesOwnThem) {
    BrushContext source;
    source.mask = std::make_shared<MaskImage>(_Size<int>{4, 4}, 0.5f);
    source.brushDab = std::make_shared<MaskImage>(_Size<int>{3, 3}, 1.0f);
    source.isWorkingContext = true;
    source.transformSettings = regionSettings({4, 4}, {0, 0, 4, 4}, {2, 2});
    source.maskWasClear = true;

    BrushContext shallow(source);
    EXPECT_EQ(shallow.mask, source.mask);
    EXPECT_EQ(shallow.transformSettings, ImageTransformSettings{}) << "settings are not copied";
    EXPECT_TRUE(shallow.isWorkingContext);
    EXPECT_TRUE(shallow.maskWasClear);

    // The cast picks the constructor that takes the base part, which has no brush fields to copy.
    BrushContext fromBase(static_cast<const BaseBrushContext&>(source));
    EXPECT_FALSE(fromBase.maskWasClear) << "brush fields at their defaults";
    EXPECT_EQ(fromBase.mask, source.mask);

    const auto deep = source.deepCopy();
    ASSERT_NE(dynamic_cast<BrushContext*>(deep.get()), nullptr);
    ASSERT_TRUE(deep->mask && deep->brushDab);
    EXPECT_NE(deep->mask, source.mask);
    EXPECT_NE(deep->brushDab, source.brushDab);
    // Filling the deep copy must not show in the source, which keeps its 0.5.
    deep->mask->setFilled();
    EXPECT_FLOAT_EQ(source.mask->at(1, 1), 0.5f);
    EXPECT_FALSE(deep->baseMask) << "images that were not set stay unset";
}
