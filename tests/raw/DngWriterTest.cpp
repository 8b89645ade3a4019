/*
 * Writes synthetic pictures as DNG files into a temporary directory and opens them with LibRaw, so
 * that a reader other than the project's own judges the result. The layout test compares every
 * stored sample with what mosaicOf gives for the same picture and options. The other tests look at
 * the colour tags, the preview and the crop through LibRaw's parsed fields. Each LibRaw object
 * must open the file before its fields mean anything, and must unpack it before raw samples can be
 * read.
 */
#include <gtest/gtest.h>

#include <libraw/libraw.h>

#include "common/DngWriter.h"
#include "common/TestUtil.h"

namespace vusk::test {
namespace {

// Red follows x alone, green y alone and blue their sum, so a mosaic that is shifted, mirrored or
// transposed gives other samples than the expected one.
std::shared_ptr<ImageDataRGBf> distinctPicture(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, LINEAR_SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->at(x, y) = {0.01f * x, 0.5f + 0.01f * y, 0.002f * (x + y)};
    return image;
}

// LibRaw reads the written file back: the stored size, LibRaw's flip, every
// site's colour and sample.
TEST(DngWriter, LibRawReadsEveryLayoutAndOrientation) {
    struct Case {
        CfaLayout layout;
        int orientation;
        int flip;
        int width, height;
    };
    const Case cases[] = {
        {CfaLayout::RGGB, 1, 0, 40, 24},     {CfaLayout::GRBG, 3, 3, 40, 24}, {CfaLayout::GBRG, 6, 6, 40, 24},
        {CfaLayout::BGGR, 8, 5, 40, 24},     {CfaLayout::RGGB, 6, 6, 41, 25}, {CfaLayout::XTrans, 1, 0, 1200, 36},
        {CfaLayout::XTrans, 6, 6, 36, 1200},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.layout) << " orientation " << c.orientation);
        auto picture = distinctPicture(c.width, c.height);
        DngOptions options;
        options.layout = c.layout;
        options.orientation = c.orientation;
        options.iso = 400;
        const std::string path = (dir / "w.dng").string();
        ASSERT_TRUE(writeDng(path, *picture, options));

        LibRaw raw;
        ASSERT_EQ(raw.open_file(path.c_str()), LIBRAW_SUCCESS);
        ASSERT_EQ(raw.unpack(), LIBRAW_SUCCESS);
        // Orientations 6 and 8 are quarter turns, so the stored mosaic has its sides exchanged: a
        // 40 x 24 picture is stored 24 wide and 40 high.
        const bool swapped = c.orientation == 6 || c.orientation == 8;
        const int sw = swapped ? c.height : c.width, sh = swapped ? c.width : c.height;
        EXPECT_EQ(raw.imgdata.sizes.raw_width, sw);
        EXPECT_EQ(raw.imgdata.sizes.raw_height, sh);
        EXPECT_EQ(raw.imgdata.sizes.flip, c.flip);
        EXPECT_EQ(raw.imgdata.idata.filters == 9, c.layout == CfaLayout::XTrans);
        EXPECT_FLOAT_EQ(raw.imgdata.other.iso_speed, 400.0f);
        const std::vector<std::uint16_t> mosaic = mosaicOf(*picture, options);
        int wrong = 0;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                const int libraw = raw.COLOR(y, x);
                // LibRaw may number the second green of a Bayer tile 3, which is folded into 1
                // before the comparison.
                wrong += (libraw == 3 ? 1 : libraw) != cfaColorAt(c.layout, x, y);
                // raw_pitch counts bytes and a sample takes two, so half of it is the row stride,
                // which may exceed sw.
                wrong += raw.imgdata.rawdata.raw_image[y * raw.imgdata.sizes.raw_pitch / 2 + x] !=
                         mosaic[static_cast<std::size_t>(y) * sw + x];
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DngWriter, ColourTagsReachLibRaw) {
    TempDir dir;
    // LibRaw refuses frames under 22 sites a side.
    auto picture = distinctPicture(32, 32);
    DngOptions options;
    // The expected multipliers are 1 / 0.5 = 2 for red and 1 / 0.8 = 1.25 for blue. The checks
    // divide by green, so LibRaw's own scaling drops out.
    options.asShotNeutral = std::array<double, 3>{0.5, 1.0, 0.8};
    const std::string path = (dir / "c.dng").string();
    ASSERT_TRUE(writeDng(path, *picture, options));
    LibRaw raw;
    ASSERT_EQ(raw.open_file(path.c_str()), LIBRAW_SUCCESS);
    // cam_mul is the inverse of the neutral, green 1.
    EXPECT_NEAR(raw.imgdata.color.cam_mul[0] / raw.imgdata.color.cam_mul[1], 2.0, 1e-4);
    EXPECT_NEAR(raw.imgdata.color.cam_mul[2] / raw.imgdata.color.cam_mul[1], 1.25, 1e-4);
    // No matrix or illuminant is set above, so these checks pin the writer's defaults.
    EXPECT_NEAR(raw.imgdata.color.dng_color[0].colormatrix[0][0], 3.2404542, 1e-5);
    EXPECT_NEAR(raw.imgdata.color.dng_color[0].colormatrix[2][2], 1.0572252, 1e-5);
    EXPECT_EQ(raw.imgdata.color.dng_color[0].illuminant, 21);
}

TEST(DngWriter, PreviewAndCropKeepTheRawReadable) {
    TempDir dir;
    auto picture = distinctPicture(64, 48);
    DngOptions options;
    options.previewWidth = 32;
    options.cropMargin = 4;
    const std::string path = (dir / "p.dng").string();
    ASSERT_TRUE(writeDng(path, *picture, options));
    LibRaw raw;
    ASSERT_EQ(raw.open_file(path.c_str()), LIBRAW_SUCCESS);
    // The margin of 4 must not shrink the stored mosaic, which stays 64 x 48.
    EXPECT_EQ(raw.imgdata.sizes.raw_width, 64);
    EXPECT_EQ(raw.imgdata.sizes.raw_height, 48);
    EXPECT_EQ(raw.imgdata.thumbnail.twidth, 32);
    EXPECT_EQ(raw.unpack(), LIBRAW_SUCCESS);
}

}  // namespace
}  // namespace vusk::test
