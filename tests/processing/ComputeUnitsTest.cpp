/*
 * Checks how compute units build, hold, patch and drop what they derive from a source raster: full
 * result, thumbnail, preview, transformed image and coverage mask. The tests give a unit its
 * transform settings, request products, then change the source or the settings and see which
 * products survive. Held shared pointers serve as identity checks, telling a product patched in
 * place from one made anew. Changes also gather in update rectangles, one for the full result and
 * one for the preview, which a take call returns and resets, so the order of get and take calls
 * decides what an expectation sees.
 */
#include <gtest/gtest.h>

#include "LayerEffectsSupport.h"
#include "color/ImageDataResample.h"
#include "common/TestUtil.h"
#include "processing/ImageComputeUnit.h"
#include "processing/MaskComputeUnit.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// With the crop left out, the canvas itself sets the sizes, as the uncropped cases below expect.
ImageTransformSettings withCanvas(_Size<int> canvas, CropDescription crop = {}) {
    ImageTransformSettings s = canvasSettings(canvas);
    s.crop = crop;
    return s;
}

// Column index as the red value, so a placement shows in the pixels.
std::shared_ptr<ImageDataRGBf> columnRamp(_Size<int> size) {
    auto image = std::make_shared<ImageDataRGBf>(size, PixelRGB<float>(0.0f), TOLVA_RGB);
    // Red runs from 0 to just below 1: in a 400 wide image column 100 holds 0.25 and the last
    // column 399/400.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image->at(x, y) = {static_cast<float>(x) / static_cast<float>(size.width), 0.5f, 0.5f};
    return image;
}

}  // namespace

TEST(ComputeUnitTest, ThumbnailAndPreviewSizes) {
    struct Case {
        _Size<int> canvas;
        CropDescription crop;
        // The expected thumbnails fit a scale of 120 over the longer side, capped at 1/4: 4000 x
        // 3000 gives 120 x 90, while 300 x 200 stops at 75 x 50. For 3 x 2 the quarter falls below
        // one pixel and cuts to 0 x 0. Previews bring the longer side to 500 whatever the canvas
        // size.
        _Size<int> thumbnail, preview;
        // Relative to the crop: the crop starting at 100,100 still gives an origin of 0,0, with
        // the crop's own 1000 x 500.
        _Rect<float> canvasRect;
    } cases[] = {
        {{4000, 3000}, {}, {120, 90}, {500, 375}, {0, 0, 4000, 3000}},
        {{300, 200}, {}, {75, 50}, {500, 333}, {0, 0, 300, 200}},
        // Small canvases are scaled up to the preview.
        {{200, 100}, {}, {50, 25}, {500, 250}, {0, 0, 200, 100}},
        {{4000, 3000}, CropDescription(0.0f, {100, 100, 1000, 500}), {120, 60}, {500, 250}, {0, 0, 1000, 500}},
        {{3, 2}, {}, {0, 0}, {500, 333}, {0, 0, 3, 2}},
    };
    for (const auto& c : cases) {
        // The source is 1 x 1 in every case, so the expected sizes can come only from the canvas
        // and the crop.
        MaskComputeUnit unit(_Size<int>{1, 1});
        unit.setTransformSettings(withCanvas(c.canvas, c.crop));
        EXPECT_EQ(unit.thumbnailSize(), c.thumbnail) << c.canvas.width;
        EXPECT_EQ(unit.previewSize(), c.preview) << c.canvas.width;
        EXPECT_EQ(unit.canvasRect(), c.canvasRect) << c.canvas.width;
    }
}

TEST(ComputeUnitTest, UpdateRectanglesGrowUntilTaken) {
    MaskComputeUnit unit(_Size<int>{4, 4});
    unit.addUpdatedRect({0, 0, 10, 10});
    unit.addUpdatedRect({20, 20, 10, 10});
    // The result is the bounding box of both rectangles, gap included: 0 to 10 joined with 20 to
    // 30 gives 0 to 30 on each axis.
    EXPECT_EQ(unit.takeUpdateRect(), (_Rect<int>{0, 0, 30, 30}));
    EXPECT_TRUE(unit.takeUpdateRect().isEmptyRect());
    unit.addPreviewUpdatedRect({5, 5, 1, 1});
    unit.addPreviewUpdatedRect({2, 8, 2, 2});
    // Columns 5..6 joined with 2..4 span 2..6, and rows 5..6 joined with 8..10 span 5..10, hence 4
    // wide and 5 high.
    EXPECT_EQ(unit.takePreviewUpdateRect(), (_Rect<int>{2, 5, 4, 5}));
}

TEST(ComputeUnitTest, SourceChangePatchesTheHeldResultWithOnePixelMargin) {
    auto mask = std::make_shared<MaskImage>(_Size<int>{40, 30}, 0.0f);
    MaskComputeUnit unit(mask);
    unit.setTransformSettings(withCanvas({40, 30}));
    const auto full = unit.getFullResult();
    // Holding the old thumbnail keeps its address in use, so a different pointer later proves a
    // new object.
    const auto thumbnail = unit.getThumbnail();
    // Making the full result reports its whole area. Taking it here leaves only the patch for the
    // next check.
    EXPECT_EQ(unit.takeUpdateRect(), (_Rect<int>{0, 0, 40, 30}));

    mask->fillRect(1.0f, {10, 10, 5, 5});
    unit.updateFullResultInRect(mask, {10, 10, 5, 5});
    // One pixel is added on each side: 10 - 1 = 9 for the origin and 5 + 2 = 7 for the size.
    EXPECT_EQ(unit.takeUpdateRect(), (_Rect<int>{9, 9, 7, 7}));
    // Patched in place, the thumbnail made again.
    EXPECT_EQ(unit.getFullResult(), full);
    EXPECT_FLOAT_EQ(full->at(12, 12), 1.0f);
    EXPECT_FLOAT_EQ(full->at(20, 20), 0.0f);
    EXPECT_NE(unit.getThumbnail(), thumbnail);

    // A raster of another size or a rectangle outside the source is ignored.
    unit.updateFullResultInRect(std::make_shared<MaskImage>(_Size<int>{4, 4}, 1.0f), {0, 0, 2, 2});
    // Columns 35 to 45 run past the width of 40. The call is dropped whole; the part inside the
    // source is not patched either.
    unit.updateFullResultInRect(mask, {35, 0, 10, 5});
    EXPECT_TRUE(unit.takeUpdateRect().isEmptyRect());

    const auto preview = unit.getPreview();
    // Discards what making the preview reported, so that the rectangle read below belongs to the
    // source change alone.
    unit.takePreviewUpdateRect();
    unit.updateSourceInRect(mask, {10, 10, 5, 5});
    const _Rect<int> p = unit.takePreviewUpdateRect();
    EXPECT_FALSE(p.isEmptyRect());
    // Read through the pointer taken before the change, at the middle of the patch, away from the
    // edges where ones meet zeros.
    EXPECT_FLOAT_EQ(preview->at(p.x + p.width / 2, p.y + p.height / 2), 1.0f);
}

TEST(ComputeUnitTest, SettingsChangesDropOnlyWhatDependsOnThem) {
    MaskComputeUnit unit(_Size<int>{40, 30});
    const ImageTransformSettings base = withCanvas({40, 30});
    unit.setTransformSettings(base);
    unit.getFullResult();
    unit.getThumbnail();
    const auto preview = unit.getPreview();

    // Equal settings must not cost a recomputation.
    unit.setTransformSettings(base);
    EXPECT_TRUE(unit.hasFullResult());
    EXPECT_TRUE(unit.hasThumbnail());
    EXPECT_FALSE(unit.takeUpdateRect().isEmptyRect());

    ImageTransformSettings smaller = base;
    // The full result and the thumbnail depend on the output size. The preview does not, so the
    // same object must come back.
    smaller.outputSize = {20, 15};
    unit.setTransformSettings(smaller);
    EXPECT_FALSE(unit.hasFullResult());
    EXPECT_FALSE(unit.hasThumbnail());
    EXPECT_EQ(unit.getPreview(), preview);
    // Still pending from the first preview request. Taking it makes the empty rectangle after the
    // crop change meaningful.
    EXPECT_FALSE(unit.takePreviewUpdateRect().isEmptyRect());
    EXPECT_EQ(unit.getFullResult()->size(), (_Size<int>{20, 15}));

    ImageTransformSettings cropped = smaller;
    // The crop changes the shape from 4:3 to 2:1, so the preview goes too and is made again at 500
    // x 250.
    cropped.crop = CropDescription(0.0f, {0, 0, 20, 10});
    unit.setTransformSettings(cropped);
    EXPECT_FALSE(unit.hasFullResult());
    EXPECT_FALSE(unit.hasPreview());
    EXPECT_TRUE(unit.takePreviewUpdateRect().isEmptyRect());
    EXPECT_EQ(unit.getPreview()->size(), (_Size<int>{500, 250}));
}

TEST(ComputeUnitTest, TransformedImageFillsTheCanvasCentred) {
    const auto source = columnRamp({400, 300});
    RGBComputeUnit unit(source);
    // Filling takes the larger of 200/400 and 200/300. The height then fits exactly, and the width
    // overhangs by 66, half of it cut on each side.
    unit.setTransformSettings(withCanvas({200, 200}));
    unit.createTransformedImage();
    const auto transformed = unit.getTransformed();
    ASSERT_TRUE(transformed);
    ASSERT_EQ(transformed->size(), (_Size<int>{200, 200}));
    // Scale 2/3: 266 x 200, of which columns 33..232 are kept.
    const auto expected = resized(*source, {266, 200}, {}, true)->copy({33, 0, 200, 200});
    for (int x : {0, 100, 199}) EXPECT_FLOAT_EQ(transformed->at(x, 50).r, expected->at(x, 50).r) << x;

    RGBComputeUnit same(source);
    same.setTransformSettings(withCanvas({400, 300}));
    same.createTransformedImage();
    // With the canvas equal to the source size, the source itself is handed out, without a copy.
    EXPECT_EQ(same.getTransformed(), source);

    // No settings were given here, so there is no canvas to fill: the call logs and leaves the
    // result empty.
    RGBComputeUnit none(source);
    const std::string err = captureStderr([&] { none.createTransformedImage(); });
    EXPECT_NE(err.find("Can't create transformed image with these canvas and/or image sizes!"), std::string::npos);
    EXPECT_FALSE(none.getTransformed());
}

TEST(ComputeUnitTest, UnitWithoutSourceAdoptsACopyOfTheChangedRaster) {
    RGBComputeUnit unit(nullptr);
    const auto raster = columnRamp({8, 8});
    testing::internal::CaptureStdout();
    unit.updateSourceInRect(raster, {0, 0, 2, 2});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Should not be here.\n");
    ASSERT_TRUE(unit.getSource());
    EXPECT_NE(unit.getSource(), raster);
    // Pixel 4,4 lies outside the 2 x 2 rectangle, so the entire raster was adopted and not just
    // the changed part.
    EXPECT_FLOAT_EQ(unit.getSource()->at(4, 4).r, raster->at(4, 4).r);
    EXPECT_TRUE(unit.takePreviewUpdateRect().isEmptyRect());
}

TEST(ComputeUnitTest, RotatedImageGetsACoverageMaskUntilTheTransformIsGone) {
    ImageComputeUnit unit(makeImage({40, 30}, PixelRGB<float>(0.5f), false));
    ImageTransformSettings s = canvasSettings({40, 30});
    AffineTransform rotation = AffineTransform::identity();
    // The two translations put the rotation about 20,15, the middle of the canvas. That point
    // stays covered while the corners turn out of the image.
    rotation.translate(20.0f, 15.0f);
    rotation.rotate(0.3f);
    rotation.translate(-20.0f, -15.0f);
    s.transformKind = 1;
    s.setAffineTransform(rotation);
    unit.setTransformSettings(s);
    const auto coverage = unit.getCoverageMask();
    ASSERT_TRUE(coverage);
    EXPECT_EQ(coverage->size(), (_Size<int>{40, 30}));
    EXPECT_FLOAT_EQ(coverage->at(20, 15), 1.0f);
    EXPECT_LT(coverage->at(0, 0), 0.5f);
    EXPECT_TRUE(unit.getCoverageMaskThumbnail());
    EXPECT_TRUE(unit.getCoverageMaskPreview());

    // The rotation stays in the settings; the kind alone switches the transform off and takes the
    // coverage mask with it.
    s.transformKind = 0;
    unit.setTransformSettings(s);
    EXPECT_FALSE(unit.getCoverageMask());
    EXPECT_EQ(unit.getFullResult()->size(), (_Size<int>{40, 30}));
    EXPECT_FLOAT_EQ(unit.getFullResult()->at(3, 3).g, 0.5f);
}

TEST(ComputeUnitTest, CopiesShareTheSourceButNoProducts) {
    auto mask = std::make_shared<MaskImage>(_Size<int>{10, 10}, 1.0f);
    MaskComputeUnit unit(mask);
    unit.setTransformSettings(withCanvas({10, 10}));
    unit.getFullResult();
    // The copy takes over the source pointer and the settings, and has to compute its own full
    // result.
    const MaskComputeUnit copy(unit);
    EXPECT_EQ(copy.getImage(), mask);
    EXPECT_FALSE(copy.hasFullResult());
    EXPECT_TRUE(copy.transformSettings() == unit.transformSettings());
}
