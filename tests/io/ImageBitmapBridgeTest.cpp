/*
 * Checks the copying of raw bitmaps, in several channel orders and depths, into float images
 * marked as sRGB. The tests build byte buffers whose samples encode their own position, pass them
 * to copyBitmapToImage or imageFromRGB8 and compare the pixels read back through the image.
 * Strides are in bytes and may be negative. The last test also writes such pixels to a file and
 * opens them again.
 */
#include <gtest/gtest.h>
#include <Magick++.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "io/ImageBitmapBridge.h"
#include "io/ImageMagickReader.h"

using namespace vusk;

namespace {

// A null image gives null pixels, so a refused bitmap shows up in the caller's ASSERT_TRUE instead
// of crashing the test.
std::shared_ptr<const ImageDataRGBf> pixels(const std::shared_ptr<Image>& image) {
    return image ? image->imageData({0, 0}, {0, 0, 0, 0}, false) : nullptr;
}

// Rows of `pad` extra bytes after w pixels of 3 or 4 samples of S, sample
// value = 10 * pixel index + channel in memory order.
template <typename S>
std::vector<unsigned char> bitmap(int w, int h, int channels, int pad) {
    // With 3 pixels of three 16-bit samples and 5 bytes of padding the stride is 3 * 3 * 2 + 5 =
    // 23. Being odd, it puts the second row at an odd offset.
    const int stride = w * channels * static_cast<int>(sizeof(S)) + pad;
    // Padding keeps the value 0xEE, which no sample has here, so a copy that ignored the stride
    // would give wrong pixels from the second row on.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // The largest value used is 10 * 5 + 3 = 53, for 3 x 2 pixels with four channels,
                // so it fits in 8 bits as well.
                const S v = static_cast<S>(10 * (y * w + x) + c);
                // Rows may start at odd addresses, so 16-bit samples are copied bytewise instead
                // of being stored through a cast pointer.
                std::memcpy(&bytes[static_cast<std::size_t>(y) * stride + (x * channels + c) * sizeof(S)], &v,
                            sizeof(S));
            }
    return bytes;
}

}  // namespace

TEST(ImageBitmapBridgeTest, EveryLayoutBecomesAnSrgbFloatImage) {
    auto meta = std::make_shared<const ImageMetadata>();
    const int w = 3, h = 2, pad = 5;
    // The last row uses a format number outside the named ones and expects it to be read as 8-bit
    // BGR. For BGRA the fourth sample must be stepped over and not shift the next pixel.
    const struct {
        int format;
        int channels;
        bool sixteen;
        int r, g, b;  // memory positions of the channels
    } cases[] = {{BITMAP_BGR8, 3, false, 2, 1, 0},
                 {BITMAP_BGR16, 3, true, 2, 1, 0},
                 {BITMAP_BGRA8, 4, false, 2, 1, 0},
                 {BITMAP_RGB16, 3, true, 0, 1, 2},
                 {42, 3, false, 2, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto bytes =
            c.sixteen ? bitmap<std::uint16_t>(w, h, c.channels, pad) : bitmap<std::uint8_t>(w, h, c.channels, pad);
        const int stride = static_cast<int>(bytes.size()) / h;
        const auto img = pixels(copyBitmapToImage(c.format, bytes.data(), w, h, stride, meta));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->size(), (_Size<int>{w, h}));
        EXPECT_EQ(img->colorProfileType(), SRGB);
        // 0.003921569 is 1/255 rounded. In BGR8 the red of pixel 4 is the byte 42, which becomes
        // about 0.1647.
        const float scale = c.sixteen ? 1.0f / 65535.0f : 0.003921569f;
        for (int i = 0; i < w * h; ++i) {
            EXPECT_FLOAT_EQ(img->data()[i].r, (10 * i + c.r) * scale) << i;
            EXPECT_FLOAT_EQ(img->data()[i].g, (10 * i + c.g) * scale) << i;
            EXPECT_FLOAT_EQ(img->data()[i].b, (10 * i + c.b) * scale) << i;
        }
    }
}

TEST(ImageBitmapBridgeTest, NegativeStrideWalksUpFromTheTopRow) {
    const int w = 2, h = 3;
    const auto bytes = bitmap<std::uint8_t>(w, h, 3, 2);
    const int stride = static_cast<int>(bytes.size()) / h;
    // A bottom-up bitmap: the top row is the last one in memory.
    const unsigned char* top = bytes.data() + static_cast<std::size_t>(stride) * (h - 1);
    std::shared_ptr<Image> image;
    const std::string err = test::captureStderr(
        [&] { image = copyBitmapToImage(BITMAP_BGR8, top, w, h, -stride, std::make_shared<const ImageMetadata>()); });
    // A negative stride is reported but still accepted; the image is checked after the message.
    EXPECT_NE(err.find("Stride value is negative!"), std::string::npos) << err;
    const auto img = pixels(image);
    ASSERT_TRUE(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For y = 0 the index is 2 * 2 + 0 = 4, so the top left blue byte is 40; the bottom
            // row, y = 2, starts at index 0.
            const int i = (h - 1 - y) * w + x;  // memory pixel index of this row
            EXPECT_FLOAT_EQ(img->at(x, y).b, (10 * i) * 0.003921569f) << x << "," << y;
        }
}

TEST(ImageBitmapBridgeTest, UnusableBitmapsAreRefused) {
    auto meta = std::make_shared<const ImageMetadata>();
    std::vector<unsigned char> bytes(64);
    // Four pixels of 3 bytes need 12 bytes a row, so a stride of 6 is too short. The case with -6
    // shows that the magnitude is compared, not the signed value.
    const struct {
        const void* data;
        int w, h, stride;
        const char* message;
    } cases[] = {{nullptr, 2, 2, 6, "NULL or empty"},
                 {bytes.data(), 0, 2, 6, "NULL or empty"},
                 {bytes.data(), 4, 2, 6, "smaller than a row"},
                 {bytes.data(), 4, 2, -6, "smaller than a row"}};
    for (const auto& c : cases) {
        std::shared_ptr<Image> img;
        const std::string err =
            test::captureStderr([&] { img = copyBitmapToImage(BITMAP_BGR8, c.data, c.w, c.h, c.stride, meta); });
        EXPECT_FALSE(img) << c.w << " " << c.stride;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(ImageBitmapBridgeTest, RgbEightBitOpenAndWrite) {
    const unsigned char rgb[] = {255, 0, 51, 0, 102, 255};
    auto meta = std::make_shared<ImageMetadata>();
    meta->cameraRecord.cameraName = "Host";
    const auto image = imageFromRGB8(rgb, 2, 1, meta);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->metadata()->cameraRecord.cameraName, "Host");
    const auto img = pixels(image);
    EXPECT_FLOAT_EQ(img->at(0, 0).r, 1.0f);
    EXPECT_FLOAT_EQ(img->at(0, 0).b, 0.2f);
    EXPECT_FLOAT_EQ(img->at(1, 0).g, 0.4f);
    // A row too wide for an int's byte count is refused, not wrapped round.
    const std::string err = test::captureStderr([&] { EXPECT_FALSE(imageFromRGB8(rgb, 0x40000000, 1, meta)); });
    EXPECT_NE(err.find("Stride value is smaller than a row of pixels!"), std::string::npos) << err;

    test::TempDir dir;
    const std::string path = (dir / "written.tif").string();
    EXPECT_TRUE(writeToFile(img, path));
    // Starts out holding the old image, so the checks below can tell a replaced pointer from an
    // untouched one.
    std::shared_ptr<Image> opened = image;
    EXPECT_EQ(openWithImageMagick(path, opened, {0, 0}), OK);
    ASSERT_TRUE(opened);
    EXPECT_NE(opened, image);
    EXPECT_EQ(opened->size(), (_Size<int>{2, 1}));

    testing::internal::CaptureStdout();
    EXPECT_EQ(openWithImageMagick((dir / "missing.jpg").string(), opened, {0, 0}), READ_FAILED);
    testing::internal::GetCapturedStdout();
    // A failed openWithImageMagick clears the caller's pointer, whereas ImageMagickReader keeps
    // its previous image.
    EXPECT_FALSE(opened);
}
