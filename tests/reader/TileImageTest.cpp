/*
 * Checks cutting an image into blocks of 256 by 256 pixels and joining them again bit for bit.
 * Images come from a generated gradient, a written file or a photo; they are tiled, then compared
 * through copy(), which gives an image of its own. The tests also pin down which tiles are
 * smaller, what the unused part of a block holds, and which refused argument gives which message.
 * Scaled copies of an image are checked here too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "common/ImageFixtures.h"
#include "common/TestUtil.h"
#include "io/ImageMagickReader.h"
#include "reader/TileImage.h"

using namespace vusk;

namespace {

using ImagePtr = std::shared_ptr<_ImageData<PixelRGB<float>>>;

// Compares bit for bit with no tolerance, so tiling must move the floats unchanged. The type check
// comes first because memcmp reads a.sizeInBytes() bytes from both buffers.
bool samePixels(const _ImageData<PixelRGB<float>>& a, const _ImageData<PixelRGB<float>>& b) {
    if (!a.isSameType(b)) return false;
    return std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0;
}

std::shared_ptr<PxImage> pxImageOver(const ImagePtr& pixels) {
    auto metadata = std::make_shared<const ImageMetadata>();
    auto source = std::make_shared<const ImageSource>(pixels, metadata);
    return std::make_shared<NpImage>(std::make_shared<Image>(source));
}

// Catches VuskException alone, so another exception type leaves the helper and fails the test. The
// marker returned at the end matches no expected message, which makes a missing throw show up as a
// plain string mismatch.
template <typename F>
std::string thrownMessage(F&& f) {
    try {
        f();
    } catch (const VuskException& e) {
        return e.msg();
    }
    return "<nothing thrown>";
}

// Exposes the protected rebuilding of one tile.
class RebuildableTiles : public NpTileImage {
public:
    using NpTileImage::initImageTile;
    using NpTileImage::NpTileImage;
};

}  // namespace

TEST(TileImageTest, TileGridAndEdgeTiles) {
    struct Case {
        int w, h;
        std::uint64_t tilesW, tilesH, lastW, lastH;
    };
    // The last tile holds what is left after the full ones: 1000 - 3 * 256 = 232 and 600 - 2 * 256
    // = 88. An exact multiple such as 512 gives two full tiles and no empty third, while 513 adds
    // one of height 1.
    for (const Case c : {Case{1000, 600, 4, 3, 232, 88}, Case{257, 1, 2, 1, 1, 1}, Case{256, 256, 1, 1, 256, 256},
                         Case{1, 1, 1, 1, 1, 1}, Case{512, 513, 2, 3, 256, 1}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto image = test::makeGradientImage(c.w, c.h, PROPHOTO_RGB);
        NpTileImage tiled(image);
        EXPECT_EQ(tiled.width(), static_cast<std::uint64_t>(c.w));
        EXPECT_EQ(tiled.height(), static_cast<std::uint64_t>(c.h));
        EXPECT_EQ(tiled.tiles_w(), c.tilesW);
        EXPECT_EQ(tiled.tiles_h(), c.tilesH);
        EXPECT_EQ(tiled.getColorProfile(), PROPHOTO_RGB);
        for (std::uint64_t y = 0; y < c.tilesH; ++y)
            for (std::uint64_t x = 0; x < c.tilesW; ++x) {
                const ImageTileData& t = tiled.tile(x, y);
                EXPECT_EQ(t.width(), x + 1 == c.tilesW ? c.lastW : 256u);
                EXPECT_EQ(t.height(), y + 1 == c.tilesH ? c.lastH : 256u);
            }
        EXPECT_THROW(tiled.tile(c.tilesW, 0), std::out_of_range);

        auto back = tiled.copy();
        ASSERT_TRUE(back);
        EXPECT_NE(back.get(), image.get());
        EXPECT_TRUE(samePixels(*back, *image));
    }
}

TEST(TileImageTest, EdgeTilesKeepTheirUnusedPartZero) {
    auto image = test::makeGradientImage(266, 10);
    // No channel is 0, so a value spilled into the unused part of a tile would show.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 266; ++x) image->at(x, y) = {1.0f, 2.0f, 3.0f};
    NpTileImage tiled(image);
    // 266 = 256 + 10, so this tile uses 10 columns, and its pixel [9][9] is image pixel (265, 9).
    const ImageTileData& edge = tiled.tile(1, 0);
    ASSERT_EQ(edge.width(), 10u);
    ASSERT_EQ(edge.height(), 10u);
    EXPECT_FLOAT_EQ(edge.getRow(9)[9].b, 3.0f);
    // Right of the used width and below the used height the block stays 0.
    EXPECT_EQ(edge.getRow(9)[10].r, 0.0f);
    EXPECT_EQ(edge.getRow(255)[0].g, 0.0f);
    EXPECT_EQ(edge.getRow(255)[255].b, 0.0f);
}

TEST(TileImageTest, TileRows) {
    ImageTileData tile(10, 10);
    EXPECT_EQ(ImageTileData::tileSize(), 256u);
    // The stride is the full 256 pixels although only 10 are used, so the next row is not found by
    // adding width().
    EXPECT_EQ(tile.getRow(1) - tile.getRow(0), 256);
    EXPECT_EQ(tile.getRow(0), tile.data());
    // Rows are bounded by the block, not by the used height of 10: 255 is still valid below, 256
    // is refused. as_const picks the const overload for the same check.
    EXPECT_EQ(thrownMessage([&] { tile.getRow(256); }), "[ImageTileData::getRow] invalid argument");
    EXPECT_EQ(thrownMessage([&] { std::as_const(tile).getRow(1u << 20); }), "[ImageTileData::getRow] invalid argument");

    const std::vector<PixelRGB<float>> row(256, PixelRGB<float>{0.5f, 0.25f, 0.125f});
    // The third argument counts bytes: 256 pixels of three 4-byte floats are 3072. That fills the
    // last row exactly, and the row before it must stay 0.
    tile.setRow(row.data(), 255, 3072);
    EXPECT_EQ(tile.getRow(255)[255].g, 0.25f);
    EXPECT_EQ(tile.getRow(254)[255].g, 0.0f);
    // Writes past the block are refused instead of corrupting memory.
    EXPECT_THROW(tile.setRow(row.data(), 256, 12), VuskException);
    EXPECT_THROW(tile.setRow(row.data(), 0, 3073), VuskException);

    ImageTileData copied = tile;
    EXPECT_EQ(copied.width(), 10u);
    EXPECT_EQ(copied.getRow(255)[255].b, 0.125f);
    EXPECT_NE(copied.data(), tile.data());

    EXPECT_THROW(ImageTileData(0, 5), VuskException);
    EXPECT_THROW(ImageTileData(257, 5), VuskException);
}

TEST(TileImageTest, RefusedArguments) {
    EXPECT_EQ(thrownMessage([] { NpTileImage tiled(nullptr); }), "[NpTileImage::NpTileImage] invalid argument");
    EXPECT_EQ(
        thrownMessage([] { NpTileImage tiled(std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(0, 5), SRGB)); }),
        "[NpTileImage::NpTileImage] invalid source size");
    EXPECT_EQ(thrownMessage([] { CreateTileImage(std::shared_ptr<PxImage>()); }), "[CreateTileImage] invalid argument");
    EXPECT_EQ(thrownMessage([] { Convert(nullptr); }), "[Convert] invalid argument");
    // An image handle that holds nothing has no pixels to tile.
    EXPECT_EQ(thrownMessage([] { CreateTileImage(std::make_shared<NpImage>(nullptr)); }),
              "[NpTileImage::NpTileImage] invalid argument");
}

TEST(TileImageTest, TilingCopiesTheImageAndConvertGoesBack) {
    auto pixels = test::makeGradientImage(300, 260, LINEAR_SRGB);
    auto original = pixels->copy();
    auto tiled = CreateTileImage(pxImageOver(pixels));
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->tiles_w(), 2u);
    EXPECT_EQ(tiled->tiles_h(), 2u);
    // The tiles keep no link to the image they were cut from.
    pixels->at(0, 0) = {9.0f, 9.0f, 9.0f};
    auto back = tiled->copy();
    EXPECT_TRUE(samePixels(*back, *original));

    auto converted = Convert(tiled);
    ASSERT_TRUE(converted);
    auto again = converted->copy();
    ASSERT_TRUE(again);
    EXPECT_TRUE(samePixels(*again, *original));
    // Every copy is the caller's own.
    again->at(1, 1) = {7.0f, 7.0f, 7.0f};
    EXPECT_TRUE(samePixels(*converted->copy(), *original));
}

TEST(TileImageTest, RebuildingOneTile) {
    auto image = test::makeGradientImage(300, 20);
    RebuildableTiles tiled(image);
    // Pixel (299, 19) falls in the second tile at column 299 - 256 = 43. The tiled image has the
    // old value until that tile is rebuilt.
    image->at(299, 19) = {5.0f, 6.0f, 7.0f};
    tiled.initImageTile(image, 1, 0);
    EXPECT_EQ(tiled.tile(1, 0).getRow(19)[43].g, 6.0f);
    EXPECT_TRUE(samePixels(*tiled.copy(), *image));

    EXPECT_THROW(tiled.initImageTile(image, 2, 0), VuskException);
    // A rebuild needs a source of the size the grid was made for; 20 by 20 is refused although
    // tile (0, 0) exists.
    EXPECT_THROW(tiled.initImageTile(test::makeGradientImage(20, 20), 0, 0), VuskException);
}

TEST(TileImageTest, ScaledCopiesSmallestFirst) {
    auto image = test::makeGradientImage(100, 60);
    // The divisors are multiples of the step, here 2, 4 and 6, and the list runs from the largest
    // divisor to the smallest. Sizes round down: 100 / 6 = 16.
    auto copies = makeScaledCopies(image, 2, 3);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0]->size(), _Size<int>(16, 10));  // 100 / 6, 60 / 6
    EXPECT_EQ(copies[1]->size(), _Size<int>(25, 15));
    EXPECT_EQ(copies[2]->size(), _Size<int>(50, 30));
    EXPECT_EQ(copies[2]->colorProfileType(), image->colorProfileType());

    // With no copies asked for, the result is an empty list even for a null image; the null is
    // refused only when a copy is wanted.
    EXPECT_TRUE(makeScaledCopies(image, 2, 0).empty());
    EXPECT_TRUE(makeScaledCopies(nullptr, 2, -1).empty());
    // Step 1 first keeps the full size; steps past the image's size give no copy.
    auto tiny = makeScaledCopies(test::makeGradientImage(3, 9), 1, 5);
    // Divisors 1, 2 and 3 give 3x9, 1x4 and 1x3; with 4 the width would be 3 / 4 = 0, so two of
    // the five copies are left out.
    ASSERT_EQ(tiny.size(), 3u);
    EXPECT_EQ(tiny[0]->size(), _Size<int>(1, 3));
    EXPECT_EQ(tiny[2]->size(), _Size<int>(3, 9));
    EXPECT_EQ(thrownMessage([&] { makeScaledCopies(image, 0, 2); }), "[makeScaledCopies] invalid argument");
    EXPECT_EQ(thrownMessage([] { makeScaledCopies(nullptr, 1, 2); }), "[makeScaledCopies] invalid argument");
}

TEST(TileImageTest, CreateFromFiles) {
    test::TempDir dir;
    EXPECT_EQ(thrownMessage([&] { CreateImage((dir / "missing.png").string()); }), "[CreateImage] failed");
    EXPECT_EQ(thrownMessage([&] { CreateTileImage((dir / "missing.png").string()); }), "[CreateImage] failed");
    const std::string notAnImage = (dir / "text.png").string();
    // The unnamed stream is destroyed at the end of this statement, so the text is written out
    // before CreateImage reads the file.
    std::ofstream(notAnImage) << "not a picture";
    EXPECT_EQ(thrownMessage([&] { CreateImage(notAnImage); }), "[CreateImage] failed");

    const std::string path = (dir / "gradient.tif").string();
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(test::makeGradientImage(300, 20, SRGB), path));
    auto opened = CreateImage(path);
    ASSERT_TRUE(opened);
    auto pixels = opened->copy();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->size(), _Size<int>(300, 20));

    auto tiled = CreateTileImage(path);
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->tiles_w(), 2u);
    EXPECT_EQ(tiled->tiles_h(), 1u);
    EXPECT_EQ(tiled->getColorProfile(), pixels->colorProfileType());
    EXPECT_TRUE(samePixels(*tiled->copy(), *pixels));
}

TEST(TileImageTest, CreateFromAPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    auto tiled = CreateTileImage(photo.string());
    auto pixels = CreateImage(photo.string())->copy();
    EXPECT_EQ(tiled->width(), static_cast<std::uint64_t>(pixels->width()));
    // Rounds up: a width of 257 gives 512 / 256 = 2 tiles, a width of 256 gives 511 / 256 = 1.
    EXPECT_EQ(tiled->tiles_w(), (tiled->width() + 255) / 256);
    EXPECT_TRUE(samePixels(*tiled->copy(), *pixels));
}
