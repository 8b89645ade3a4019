/*
 * Turns embedded raw previews into float RGB pixels and checks their size, colour, orientation and
 * failures. Most tests build the preview bytes in memory and pass them through one helper, which
 * calls the static extractThumbnail(), copies the result and frees the buffer. The last one takes
 * the instance route on a real DNG, where loadThumbnail() has to succeed before decodeThumbnail()
 * can return a picture. The requested size means different things for JPEG and bitmap previews,
 * and the tests pin both meanings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <Magick++.h>

#include "color/ColorProfiles.h"
#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "io/ImageMagickStart.h"
#include "raw/RawImageLibRaw.h"

namespace vusk {
namespace {

struct Decoded {
    bool ok = false;
    std::uint64_t width = 0, height = 0;
    std::vector<float> pixels;
};

Decoded extract(std::vector<unsigned char>& data, ThumbnailFormat format, int flip, std::uint64_t width,
                std::uint64_t height, int size) {
    Decoded result;
    float* pixels = nullptr;
    result.ok = RawImageLibRaw::extractThumbnail(data.data(), static_cast<int>(data.size()), format, flip, width,
                                                 height, &result.width, &result.height, &pixels, size, nullptr);
    if (result.ok) {
        // Three interleaved floats a pixel. On success the buffer belongs to the caller and has to
        // go back to the MemoryManager, so it is copied first; on failure it is not touched.
        result.pixels.assign(pixels, pixels + result.width * result.height * 3);
        MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(pixels));
    }
    return result;
}

// An orange JPEG, tagged with the given built-in profile when asked.
std::vector<unsigned char> jpegBytes(std::size_t width, std::size_t height, int iccProfile = -1) {
    // ImageMagick has to be initialised before the first Magick object is made.
    initImageMagick();
    Magick::Image image(Magick::Geometry(width, height), Magick::Color("orange"));
    // Built-in profile numbers may start at 0, so only a negative value means untagged.
    if (iccProfile >= 0) {
        const void* profile = nullptr;
        const std::size_t length = getEmbeddedColorProfile(profile, static_cast<ImageDataColorProfileType>(iccProfile));
        image.iccColorProfile(Magick::Blob(profile, length));
    }
    image.magick("JPEG");
    Magick::Blob blob;
    image.write(&blob);
    // The bytes belong to the blob, which ends with this function; the returned vector is a copy.
    const auto* bytes = static_cast<const unsigned char*>(blob.data());
    return {bytes, bytes + blob.length()};
}

TEST(RawThumbnail, JpegSizeIsAPercentageUpToOneHundred) {
    std::vector<unsigned char> jpeg = jpegBytes(1600, 1200);
    struct Case {
        int size;
        std::uint64_t width, height;
    };
    // At 50 the size is a percentage, 1600 x 1200 becoming 800 x 600. Above one hundred it is a
    // width in pixels, even beyond the original: 2000 gives 2000 x 1500. Zero and negative values
    // keep the full size.
    for (const Case& c : {Case{50, 800, 600}, Case{2000, 2000, 1500}, Case{0, 1600, 1200}, Case{-5, 1600, 1200}}) {
        const Decoded d = extract(jpeg, THUMBNAIL_JPEG, 0, 0, 0, c.size);
        ASSERT_TRUE(d.ok) << c.size;
        EXPECT_EQ(d.width, c.width) << c.size;
        EXPECT_EQ(d.height, c.height) << c.size;
    }
    // Turned by a quarter, the sides exchange after the scaling.
    const Decoded turned = extract(jpeg, THUMBNAIL_JPEG, 6, 0, 0, 50);
    EXPECT_EQ(turned.width, 600u);
    EXPECT_EQ(turned.height, 800u);
}

TEST(RawThumbnail, JpegColourComesFromItsOwnProfile) {
    // Tagged with the working space itself, the samples pass unchanged;
    // untagged, they are taken as sRGB and converted.
    std::vector<unsigned char> tagged = jpegBytes(16, 8, TOLVA_RGB), untagged = jpegBytes(16, 8);
    const Decoded own = extract(tagged, THUMBNAIL_JPEG, 0, 0, 0, 0);
    const Decoded srgb = extract(untagged, THUMBNAIL_JPEG, 0, 0, 0, 0);
    ASSERT_TRUE(own.ok && srgb.ok);
    EXPECT_NEAR(own.pixels[0], 1.0f, 0.02f);
    // ImageMagick's orange is 255, 165, 0, so the green sample shows a conversion best; the
    // tolerance covers the JPEG loss.
    EXPECT_NEAR(own.pixels[1], 165.0f / 255.0f, 0.02f);
    // The untagged copy must differ by more than that tolerance, or the conversion from sRGB did
    // not happen.
    EXPECT_GT(std::abs(srgb.pixels[1] - own.pixels[1]), 0.02f);
}

TEST(RawThumbnail, BitmapSizeIsAWidth) {
    std::vector<unsigned char> bitmap(160 * 120 * 3, 128);
    const Decoded d = extract(bitmap, THUMBNAIL_BITMAP, 0, 160, 120, 50);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 50u);
    // The height follows the width and is cut, not rounded: 120 * 50 / 160 is 37.5.
    EXPECT_EQ(d.height, 37u);
    // A flat grey stays flat through the area average.
    for (std::size_t i = 3; i < d.pixels.size(); ++i) EXPECT_NEAR(d.pixels[i], d.pixels[i % 3], 1e-5f);
    const Decoded whole = extract(bitmap, THUMBNAIL_BITMAP, 0, 160, 120, 0);
    EXPECT_EQ(whole.width, 160u);
    EXPECT_EQ(whole.height, 120u);
}

TEST(RawThumbnail, QuarterTurnPutsTheTopLeftPixelTopRight) {
    // 4 x 2, only the top-left pixel lit.
    std::vector<unsigned char> bitmap(4 * 2 * 3, 0);
    bitmap[0] = bitmap[1] = bitmap[2] = 255;
    struct Case {
        int flip;
        std::uint64_t width, height;
        std::size_t litPixel;
    };
    // The lit index counts row by row in the turned picture. Flip 6 gives 2 x 4 with index 1, the
    // top right; flip 5 gives index 6, the bottom left; flip 3 stays 4 x 2 with index 7, the last
    // pixel.
    for (const Case& c : {Case{6, 2, 4, 1}, Case{5, 2, 4, 6}, Case{3, 4, 2, 7}, Case{0, 4, 2, 0}}) {
        const Decoded d = extract(bitmap, THUMBNAIL_BITMAP, c.flip, 4, 2, 0);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, c.width) << "flip " << c.flip;
        EXPECT_EQ(d.height, c.height) << "flip " << c.flip;
        for (std::size_t p = 0; p < 8; ++p) {
            const float green = d.pixels[3 * p + 1];
            if (p == c.litPixel)
                EXPECT_GT(green, 0.5f) << "flip " << c.flip << " pixel " << p;
            else
                EXPECT_NEAR(green, 0.0f, 1e-4f) << "flip " << c.flip << " pixel " << p;
        }
    }
}

TEST(RawThumbnail, BadPreviewsFailWithTheLine) {
    std::vector<unsigned char> shortBitmap(160 * 120 * 3 - 1, 0);
    std::vector<unsigned char> notJpeg(64, 0x42);
    std::vector<unsigned char> truncatedJpeg = jpegBytes(64, 48);
    truncatedJpeg.resize(20);
    std::vector<unsigned char> empty;
    std::vector<unsigned char> goodJpeg = jpegBytes(64, 48);
    // The frame header claims 65000 x 65000 pixels.
    std::vector<unsigned char> hugeJpeg = goodJpeg;
    for (std::size_t i = 0; i + 8 < hugeJpeg.size(); ++i) {
        // FF C0 opens the baseline frame header. Two length bytes and one for the precision
        // follow, so the height lies at offsets 5 and 6 and the width at 7 and 8, high byte first.
        // The loop bound keeps offset 8 inside the data.
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
            hugeJpeg[i + 5] = hugeJpeg[i + 7] = 0xFD;
            hugeJpeg[i + 6] = hugeJpeg[i + 8] = 0xE8;
            break;
        }
    }
    struct Case {
        const char* name;
        std::vector<unsigned char>* data;
        // Held as an int so that the table can also carry 3, a format the extraction must refuse.
        int format;
        std::uint64_t width, height;
        int size = 50;
    };
    // For the hostile size, 2^40 times 2^40 wraps to 0 in 64 bits, so a length check on the plain
    // product would accept any buffer. The bitmap of no pixels matches its empty data exactly and
    // must still fail.
    const Case cases[] = {
        {"JPEG claiming 65000 x 65000", &hugeJpeg, THUMBNAIL_JPEG, 0, 0},
        {"JPEG scaled beyond any preview", &goodJpeg, THUMBNAIL_JPEG, 0, 0, 2000000000},
        {"bitmap one byte short", &shortBitmap, THUMBNAIL_BITMAP, 160, 120},
        {"bitmap with a hostile size", &shortBitmap, THUMBNAIL_BITMAP, 1ull << 40, 1ull << 40},
        {"bitmap of no pixels", &empty, THUMBNAIL_BITMAP, 0, 0},
        {"not a JPEG", &notJpeg, THUMBNAIL_JPEG, 0, 0},
        {"JPEG without its pixels", &truncatedJpeg, THUMBNAIL_JPEG, 0, 0},
        {"unknown format", &notJpeg, 3, 0, 0},
    };
    for (const Case& c : cases) {
        Decoded d;
        const std::string err = test::captureStderr(
            [&] { d = extract(*c.data, static_cast<ThumbnailFormat>(c.format), 0, c.width, c.height, c.size); });
        EXPECT_FALSE(d.ok) << c.name;
        // A refused preview has to report itself on stderr, with both the function's name and the
        // message.
        EXPECT_NE(err.find("extractThumbnail"), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(" Cannot load thumbnail\n"), std::string::npos) << c.name << ": " << err;
    }
}

TEST(RawThumbnail, DngPreviewLoadsAndDecodes) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    RawImageLibRaw raw(std::make_shared<bool>(false));
    ASSERT_TRUE(raw.loadThumbnail(dng.string()));
    EXPECT_EQ(raw.thumbFormat, THUMBNAIL_JPEG);
    EXPECT_EQ(raw.thumbWidth, 1024);
    EXPECT_EQ(raw.thumbHeight, 683);
    const auto image = raw.decodeThumbnail(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1024);
    EXPECT_EQ(image->height(), 683);
    // A second decode from the same loaded preview: decoding does not use the data up. 25 percent
    // of 1024 is 256.
    EXPECT_EQ(raw.decodeThumbnail(25)->width(), 256);

    RawImageLibRaw missing(std::make_shared<bool>(false));
    EXPECT_FALSE(missing.loadThumbnail((dng.parent_path() / "no-such-file.dng").string()));
    EXPECT_FALSE(missing.thumbData);
    // Decoding after a failed load returns an empty picture and reports an error instead of
    // reading the null data.
    EXPECT_FALSE(test::captureStderr([&] { EXPECT_FALSE(missing.decodeThumbnail(0)); }).empty());
}

}  // namespace
}  // namespace vusk
