/*
 * Exercises the JPEG thumbnail codec through its C-style functions: a JPEG is opened from memory
 * or from disk, a decode size, region, colour space, quality or output is set on the handle, and
 * then pixels are fetched or an encode or trim is run. Inputs are synthetic pictures from the JPEG
 * fixtures, and results are held against a separate decode of the same bytes, against arithmetic,
 * or against the encoded result opened again. Two small owners release handles and pixel buffers,
 * so a failed assertion that leaves a test early still frees them. Settings have to be made before
 * the call that decodes or encodes, and the JPEG bytes must stay alive as long as the handle
 * opened on them.
 */
#include "io/JpegThumbnailCodec.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "common/TestUtil.h"
#include "io/JpegFixtures.h"

namespace vusk {
namespace {

using test::Bytes;

// Deleter for the handle. unique_ptr skips it for a null pointer, so a refused open needs no
// special handling.
struct Closer {
    void operator()(JpegThumbImage* image) const { jpegThumbClose(image); }
};
using Codec = std::unique_ptr<JpegThumbImage, Closer>;

// Owns one pixel buffer handed out by the codec and returns it through the codec's own free
// function. Copying is deleted because two owners would free the buffer twice. The destructor does
// not test for null, so jpegThumbPixelsFree is also called with null whenever a test expects no
// pixels.
struct Pixels {
    unsigned char* data = nullptr;
    explicit Pixels(unsigned char* p) : data(p) {}
    ~Pixels() { jpegThumbPixelsFree(data); }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
};

// The handle reads the bytes in place instead of copying them. Pass a named vector declared before
// the Codec, so that it is destroyed after it; a temporary would leave the handle pointing at
// freed memory.
Codec openMemory(const Bytes& jpeg) { return Codec(jpegThumbOpenMemory(jpeg.data(), jpeg.size())); }

// Mean difference in 8-bit levels per sample. n counts samples, not pixels, so an RGB picture
// passes width * height * 3; it must not be zero, as it is the divisor.
double meanAbsDifference(const unsigned char* a, const unsigned char* b, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(n);
}

TEST(JpegThumbnailCodec, LargeReductionUsesDctScalingThenResamplesCloseToFullDecode) {
    const Bytes jpeg = test::makeRgbJpeg(4000, 3000);
    Codec codec = openMemory(jpeg);
    ASSERT_TRUE(codec);
    int w = 0, h = 0;
    jpegThumbSizeGet(codec.get(), &w, &h);
    EXPECT_EQ(w, 4000);
    EXPECT_EQ(h, 3000);

    // The request is met in two stages. libjpeg can shrink by 1/8 while decoding, giving 4000 / 8
    // = 500 by 3000 / 8 = 375, which still covers 400 x 300; the remaining factor of 1.25 is
    // resampled. The decoded size read back below is that of the first stage, not of the pixels
    // returned.
    jpegThumbDecodeSizeSet(codec.get(), 400, 300);
    Pixels thumb(jpegThumbPixelsGetAsRGB8(codec.get(), 0, 0, 400, 300));
    ASSERT_NE(thumb.data, nullptr);
    jpegThumbDecodedSizeGet(codec.get(), &w, &h);
    EXPECT_EQ(w, 500) << "scale 1/8";
    EXPECT_EQ(h, 375);

    const test::Decoded full = test::decodeJpeg(jpeg);
    // The Mat only wraps the decoded samples, so full has to outlive it. The const_cast is there
    // because the constructor takes a plain pointer; resize only reads from this Mat and allocates
    // its own output.
    cv::Mat fullMat(full.height, full.width, CV_8UC3, const_cast<unsigned char*>(full.samples.data()));
    cv::Mat reduced;
    cv::resize(fullMat, reduced, cv::Size(400, 300), 0, 0, cv::INTER_AREA);
    // The two routes filter differently, so the pictures agree on average, within two levels over
    // 360000 samples, and not byte for byte.
    EXPECT_LT(meanAbsDifference(thumb.data, reduced.data, 400 * 300 * 3), 2.0);
}

TEST(JpegThumbnailCodec, HalvingDecodesAtOneHalfAndTheRatioOnePassKeepsPixels) {
    const Bytes jpeg = test::makeRgbJpeg(4000, 3000);
    Codec codec = openMemory(jpeg);
    ASSERT_TRUE(codec);
    jpegThumbDecodeSizeSet(codec.get(), 2000, 1500);
    Pixels thumb(jpegThumbPixelsGetAsRGB8(codec.get(), 0, 0, 2000, 1500));
    ASSERT_NE(thumb.data, nullptr);
    int w = 0, h = 0;
    jpegThumbDecodedSizeGet(codec.get(), &w, &h);
    EXPECT_EQ(w, 2000);
    EXPECT_EQ(h, 1500);
    // At 1/2 the decoded size is already the requested one, so the resampling has a ratio of one
    // and must leave every sample alone. Exact equality needs the reference to use the same
    // settings as the codec, here the fast integer DCT; the slow one would round differently.
    const test::Decoded half = test::decodeJpeg(jpeg, 2, JDCT_IFAST, false);
    // Checked before the memcmp, which takes its length from this vector: 9,000,000 bytes is also
    // the size of the 2000 x 1500 thumbnail buffer.
    ASSERT_EQ(half.samples.size(), std::size_t(2000) * 1500 * 3);
    EXPECT_EQ(std::memcmp(thumb.data, half.samples.data(), half.samples.size()), 0);
}

TEST(JpegThumbnailCodec, DecodeSizesAreClampedToTheJpeg) {
    const Bytes jpeg = test::makeRgbJpeg(64, 48);
    {
        Codec codec = openMemory(jpeg);
        // 1000 x 1000 becomes 64 x 48, so (63, 47) is the last pixel that exists and column 64 is
        // the first outside.
        jpegThumbDecodeSizeSet(codec.get(), 1000, 1000);
        EXPECT_EQ(Pixels(jpegThumbPixelsGetAsRGB8(codec.get(), 63, 47, 1, 1)).data != nullptr, true);
        EXPECT_EQ(Pixels(jpegThumbPixelsGetAsRGB8(codec.get(), 64, 0, 1, 1)).data, nullptr) << "outside 64 x 48";
    }
    {
        Codec codec = openMemory(jpeg);
        // Zero and negative sizes are raised to 1 x 1. The two-pixel region requested next
        // overlaps that image only in its first pixel, so bytes 3 to 5, the second pixel, stay
        // zero.
        jpegThumbDecodeSizeSet(codec.get(), 0, -3);
        Pixels one(jpegThumbPixelsGetAsRGB8(codec.get(), 0, 0, 2, 1));
        ASSERT_NE(one.data, nullptr);
        EXPECT_EQ(one.data[3] + one.data[4] + one.data[5], 0) << "only the 1 x 1 image is written";
    }
}

TEST(JpegThumbnailCodec, RegionPastTheImageReturnsOnlyTheOverlap) {
    const Bytes jpeg = test::makeRgbJpeg(64, 48);
    Codec whole = openMemory(jpeg), part = openMemory(jpeg);
    Pixels all(jpegThumbPixelsGetAsRGB8(whole.get(), 0, 0, 64, 48));
    // The region runs to column 80 and row 60 of a 64 x 48 image, so only 14 x 8 pixels overlap.
    // The buffer still has the full requested size and a row stride of 30 pixels, with zeros
    // outside the overlap.
    Pixels region(jpegThumbPixelsGetAsRGB8(part.get(), 50, 40, 30, 20));
    ASSERT_NE(all.data, nullptr);
    ASSERT_NE(region.data, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            for (int c = 0; c < 3; ++c) {
                const int got = region.data[(y * 30 + x) * 3 + c];
                if (50 + x < 64 && 40 + y < 48)
                    ASSERT_EQ(got, all.data[((40 + y) * 64 + 50 + x) * 3 + c]) << x << "," << y;
                else
                    ASSERT_EQ(got, 0) << x << "," << y;
            }
    // Columns -40 to -11 lie wholly left of the image. No overlap, like an empty region, gives
    // null and not a buffer of zeros.
    EXPECT_EQ(Pixels(jpegThumbPixelsGetAsRGB8(part.get(), -40, 0, 30, 10)).data, nullptr);
    EXPECT_EQ(Pixels(jpegThumbPixelsGetAsRGB8(part.get(), 0, 0, 0, 10)).data, nullptr);
}

TEST(JpegThumbnailCodec, TruncatedJpegInMemoryDecodesWithAWarning) {
    const Bytes jpeg = test::makeRgbJpeg(320, 240);
    const Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 6 / 10));
    Codec codec = openMemory(truncated);
    ASSERT_TRUE(codec);
    unsigned char* pixels = nullptr;
    // libjpeg's warning goes to stderr and is captured there. The pointer is declared outside the
    // lambda so that it can be taken over by an owner before the first assertion that might leave
    // the test.
    const std::string err =
        test::captureStderr([&] { pixels = jpegThumbPixelsGetAsRGB8(codec.get(), 0, 0, 320, 240); });
    Pixels held(pixels);
    ASSERT_NE(pixels, nullptr);
    EXPECT_NE(err.find("Premature end of JPEG file"), std::string::npos) << err;
    // The part before the cut is the picture itself.
    const test::Decoded full = test::decodeJpeg(jpeg, 1, JDCT_ISLOW, false);
    // Only the top 40 of 240 rows are compared. The scan is stored from top to bottom, so the
    // first 60 percent of the bytes covers them well, while rows after the cut hold no picture
    // data to compare.
    EXPECT_LT(meanAbsDifference(pixels, full.samples.data(), 320 * 40 * 3), 3.0);
}

TEST(JpegThumbnailCodec, OpenersRejectWhatIsNoJpeg) {
    // 500 bytes without the FF D8 that begins a JPEG. The refusal makes libjpeg print a message,
    // hence the capture; the null pointer and the two missing paths need none.
    const Bytes garbage(500, 0x42);
    test::captureStderr([&] { EXPECT_EQ(jpegThumbOpenMemory(garbage.data(), garbage.size()), nullptr); });
    EXPECT_EQ(jpegThumbOpenMemory(nullptr, 10), nullptr);
    EXPECT_EQ(jpegThumbOpenFile("/nonexistent/dir/x.jpg"), nullptr);
    EXPECT_EQ(jpegThumbOpenFileW(L"/nonexistent/dir/x.jpg"), nullptr);
}

// The JPEG with its frame header saying width x height.
Bytes withFrameSize(Bytes jpeg, unsigned width, unsigned height) {
    // Looks for the baseline frame header, FF C0. After the marker come two length bytes and one
    // for precision, so the height is at offset 5 and the width at 7, each high byte first: 4000
    // is 0x0FA0, stored as 0F A0. The search starts behind the two-byte start marker, and the loop
    // bound keeps offset 8 inside the vector. The vector is taken by value, so the caller's JPEG
    // keeps its real size.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return jpeg;
        }
    }
    // A non-fatal failure, because the fatal assertions of googletest return without a value and
    // cannot be used in a function that returns one.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// A few hundred bytes can claim any size: a header above the library's pixel
// limit is refused at opening, before anything is allocated for it.
TEST(JpegThumbnailCodec, FrameHeaderAboveThePixelLimitIsRefused) {
    const Bytes small = test::makeRgbJpeg(8, 8);
    // The cases close in on the limit from both sides: 65500 x 4098 is 268,419,000 pixels and
    // opens, 16384 x 16385 is 268,451,840 and does not. A new limit between those two numbers
    // would go unnoticed here; one outside them fails a case.
    struct Case {
        unsigned width, height;
        bool opens;
    };
    // libjpeg itself stops at 65500 a side; the pixel limit is what refuses
    // 65500 x 65500 (4.3 gigapixels), while 65500 x 4098 is just within it.
    for (const Case& c : {Case{65500, 65500, false}, Case{65535, 65535, false}, Case{16384, 16385, false},
                          Case{65500, 4098, true}, Case{4000, 4000, true}}) {
        const Bytes jpeg = withFrameSize(small, c.width, c.height);
        // Declared outside the lambda so that the handle survives the capture of libjpeg's
        // messages.
        Codec codec;
        test::captureStderr([&] { codec = openMemory(jpeg); });
        EXPECT_EQ(static_cast<bool>(codec), c.opens) << c.width << " x " << c.height;
        if (!codec) continue;
        int w = 0, h = 0;
        jpegThumbSizeGet(codec.get(), &w, &h);
        EXPECT_EQ(w, static_cast<int>(c.width));
        EXPECT_EQ(h, static_cast<int>(c.height));
    }
    // A lying header within the limit decodes what there is (with libjpeg's
    // warning) into a buffer of the size it states.
    const Bytes lyingJpeg = withFrameSize(small, 4000, 4000);  // the record reads it in place
    Codec lying;
    test::captureStderr([&] { lying = openMemory(lyingJpeg); });
    ASSERT_TRUE(lying);
    jpegThumbDecodeSizeSet(lying.get(), 100, 100);
    unsigned char* pixels = nullptr;
    test::captureStderr([&] { pixels = jpegThumbPixelsGetAsRGB8(lying.get(), 0, 0, 100, 100); });
    Pixels held(pixels);
    EXPECT_NE(pixels, nullptr);
    // A region of more pixels than the limit is refused, not allocated.
    Codec good = openMemory(small);
    // 65500 x 65500 is 4,290,250,000 pixels, more than an int can hold. The next request is near
    // 2^62 pixels, and at three bytes each its byte count passes the signed 64-bit range too, so
    // the size has to be checked without trusting a wrapped product.
    EXPECT_EQ(Pixels(jpegThumbPixelsGetAsRGB8(good.get(), 0, 0, 65500, 65500)).data, nullptr);
    EXPECT_EQ(Pixels(jpegThumbPixelsGet(good.get(), 0, 0, 0x7FFFFFFF, 0x7FFFFFFF)).data, nullptr);
    // The same handle still delivers pixels after two refusals.
    EXPECT_NE(Pixels(jpegThumbPixelsGetAsRGB8(good.get(), 0, 0, 8, 8)).data, nullptr);
}

TEST(JpegThumbnailCodec, ReadsThumbCommentsAndSkipsOtherMarkers) {
    // Each field travels in an APP7 marker of its own as key, newline, value. The foreign prefix
    // comes after the real width and would replace 160 with 999 if only the end of the key were
    // matched; the bare prefix has neither key nor value.
    const Bytes jpeg = test::makeRgbJpeg(32, 32, 90,
                                         {{JPEG_APP0 + 7, "Thumb::Image::Width\n160"},
                                          {JPEG_APP0 + 7, "Thumb::Image::Height\n120"},
                                          {JPEG_APP0 + 7, "Thumb::MTime\n1700000000123"},
                                          {JPEG_APP0 + 7, "Other::Image::Width\n999"},
                                          {JPEG_APP0 + 7, "Thumb::"},
                                          {JPEG_COM, "a comment"}});
    Codec codec = openMemory(jpeg);
    ASSERT_TRUE(codec);
    JpegThumbInfo info;
    jpegThumbThumbnailCommentsGet(codec.get(), &info);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    // A value above 32 bits, so a narrower parse on the way would show.
    EXPECT_EQ(info.mtime, 1700000000123ull);
    // Fields that no marker supplies read as null, and the orientation of a JPEG without one reads
    // as 0.
    EXPECT_EQ(info.uri, nullptr);
    EXPECT_EQ(info.mimetype, nullptr);
    EXPECT_STREQ(jpegThumbCommentGet(codec.get()), "a comment");
    EXPECT_EQ(jpegThumbOrientationGet(codec.get()), 0);
}

TEST(JpegThumbnailCodec, QualityIsClampedToPercent) {
    const Bytes jpeg = test::makeRgbJpeg(16, 16);
    Codec codec = openMemory(jpeg);
    EXPECT_EQ(jpegThumbQualityGet(codec.get()), 75);
    // Only the first entry names the pair type; the other braces are converted to it.
    for (auto [given, stored] : {std::pair{150, 100}, {-5, 0}, {42, 42}}) {
        jpegThumbQualitySet(codec.get(), given);
        EXPECT_EQ(jpegThumbQualityGet(codec.get()), stored) << given;
    }
}

TEST(JpegThumbnailCodec, EncodeThenReopenKeepsThumbFieldsCommentAndOrientation) {
    test::TempDir dir;
    const auto source = test::writeRgbJpeg(dir / "photo.jpg", 800, 600, 6);
    const auto written = dir / "thumb.jpg";
    {
        // The scope closes the source handle before the written thumbnail is opened.
        Codec codec(jpegThumbOpenFile(source.c_str()));
        ASSERT_TRUE(codec);
        EXPECT_EQ(jpegThumbOrientationGet(codec.get()), 6);
        jpegThumbDecodeSizeSet(codec.get(), 200, 150);
        jpegThumbThumbnailCommentsEnable(codec.get(), true);
        jpegThumbCommentSet(codec.get(), "made by the test");
        jpegThumbQualitySet(codec.get(), 95);
        jpegThumbFileOutputSet(codec.get(), written.c_str());
        EXPECT_EQ(jpegThumbEncode(codec.get()), JPEG_THUMB_ENCODE_OK);
    }
    // The thumbnail is expected to record the modification time of the source photo, so it is read
    // from the file system and not assumed.
    struct stat st {};
    ASSERT_EQ(stat(source.c_str(), &st), 0);
    Codec reopened(jpegThumbOpenFile(written.c_str()));
    ASSERT_TRUE(reopened);
    int w = 0, h = 0;
    jpegThumbSizeGet(reopened.get(), &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    JpegThumbInfo info;
    jpegThumbThumbnailCommentsGet(reopened.get(), &info);
    EXPECT_STREQ(info.uri, ("file://" + source.string()).c_str());
    EXPECT_EQ(info.mtime, static_cast<unsigned long long>(st.st_mtime));
    // The recorded size is that of the source, 800 x 600, although the thumbnail itself is 200 x
    // 150.
    EXPECT_EQ(info.width, 800);
    EXPECT_EQ(info.height, 600);
    EXPECT_STREQ(info.mimetype, "image/jpeg");
    EXPECT_STREQ(jpegThumbCommentGet(reopened.get()), "made by the test");
    EXPECT_EQ(jpegThumbOrientationGet(reopened.get()), 6);
    // The EXIF block is readable by another parser too.
    auto exiv = Exiv2::ImageFactory::open(written.string());
    exiv->readMetadata();
    EXPECT_EQ(exiv->exifData()["Exif.Image.Orientation"].toLong(), 6);
}

TEST(JpegThumbnailCodec, EncodesIntoMemoryWithoutThumbCommentsByDefault) {
    const Bytes jpeg = test::makeRgbJpeg(300, 200);
    Codec codec = openMemory(jpeg);
    // Null and zero mean the caller holds nothing yet. The encode stores the block and its length
    // through these addresses, and the caller then owns the block and releases it with std::free.
    unsigned char* data = nullptr;
    std::size_t size = 0;
    jpegThumbDecodeSizeSet(codec.get(), 150, 100);
    jpegThumbMemoryOutputSet(codec.get(), &data, &size);
    ASSERT_EQ(jpegThumbEncode(codec.get()), JPEG_THUMB_ENCODE_OK);
    ASSERT_NE(data, nullptr);
    // Copied before the block is freed, because the reopened handle reads from this vector until
    // the end of the test.
    const Bytes out(data, data + size);
    std::free(data);
    Codec reopened = openMemory(out);
    ASSERT_TRUE(reopened);
    int w = 0, h = 0;
    jpegThumbSizeGet(reopened.get(), &w, &h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 100);
    JpegThumbInfo info;
    jpegThumbThumbnailCommentsGet(reopened.get(), &info);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(jpegThumbCommentGet(reopened.get()), nullptr);
    EXPECT_EQ(jpegThumbOrientationGet(reopened.get()), 0);
    // Pixels of the written thumbnail follow those handed out.
    Pixels mine(jpegThumbPixelsGetAsRGB8(codec.get(), 0, 0, 150, 100));
    Pixels theirs(jpegThumbPixelsGetAsRGB8(reopened.get(), 0, 0, 150, 100));
    EXPECT_LT(meanAbsDifference(mine.data, theirs.data, 150 * 100 * 3), 3.0);
}

TEST(JpegThumbnailCodec, EncodeWithoutOutputFailsAsAWriteFailure) {
    const Bytes jpeg = test::makeRgbJpeg(64, 64);
    Codec codec = openMemory(jpeg);
    // The missing output is reported by the encode's return code. An output path that cannot be
    // created shows up in the same way, with the same code.
    EXPECT_EQ(jpegThumbEncode(codec.get()), JPEG_THUMB_WRITE_FAILED);
    Codec other = openMemory(jpeg);
    jpegThumbFileOutputSet(other.get(), "/nonexistent/dir/out.jpg");
    EXPECT_EQ(jpegThumbEncode(other.get()), JPEG_THUMB_WRITE_FAILED);
}

TEST(JpegThumbnailCodec, PixelLayoutsFollowTheTable) {
    const Bytes jpeg = test::makeRgbJpeg(40, 30);
    Codec reference = openMemory(jpeg);
    Pixels rgb(jpegThumbPixelsGet(reference.get(), 0, 0, 40, 30));
    ASSERT_NE(rgb.data, nullptr);
    int code = -1;
    jpegThumbColorspaceGet(reference.get(), &code);
    EXPECT_EQ(code, RGB8);

    struct Case {
        int code;
        int bytes;
    };
    for (const Case c : {Case{BGR8, 3}, {RGBA8, 4}, {ABGR8, 4}, {ARGB32, 4}}) {
        Codec codec = openMemory(jpeg);
        jpegThumbDecodeColorspaceSet(codec.get(), c.code);
        Pixels px(jpegThumbPixelsGet(codec.get(), 0, 0, 40, 30));
        ASSERT_NE(px.data, nullptr) << c.code;
        // The RGB8 getter refuses a handle set to any of these layouts, even BGR8 with its three
        // bytes a pixel; it does not convert back.
        EXPECT_EQ(Pixels(jpegThumbPixelsGetAsRGB8(codec.get(), 0, 0, 4, 4)).data, nullptr) << "not an RGB form";
        for (int i = 0; i < 40 * 30; ++i) {
            const unsigned char* in = rgb.data + i * 3;
            const unsigned char* out = px.data + i * c.bytes;
            // ARGB32 is defined as a 32-bit word, not as a byte sequence, so it is compared as a
            // number, which holds on either byte order: red 1, green 2, blue 3 gives 0xFF010203.
            // memcpy avoids an unaligned read, and the length of 0 for BGR8 keeps the last pixel
            // from being read one byte past the buffer.
            std::uint32_t word = 0;
            std::memcpy(&word, out, 4 <= c.bytes ? 4 : 0);
            switch (c.code) {
                case BGR8: ASSERT_TRUE(out[0] == in[2] && out[1] == in[1] && out[2] == in[0]); break;
                case RGBA8: ASSERT_TRUE(out[0] == in[0] && out[1] == in[1] && out[2] == in[2] && out[3] == 255); break;
                case ABGR8: ASSERT_TRUE(out[0] == 255 && out[1] == in[2] && out[2] == in[1] && out[3] == in[0]); break;
                case ARGB32: ASSERT_EQ(word, 0xFF000000u + in[0] * 65536u + in[1] * 256u + in[2]); break;
            }
        }
    }
    // A colour space code the setter does not accept leaves the earlier setting in place, here the
    // RGB8 of a colour JPEG.
    Codec ignored = openMemory(jpeg);
    jpegThumbDecodeColorspaceSet(ignored.get(), 8);
    jpegThumbColorspaceGet(ignored.get(), &code);
    EXPECT_EQ(code, RGB8);
}

TEST(JpegThumbnailCodec, GreyAndCmykJpegsGiveRgbPixels) {
    const Bytes grey = test::encodeJpeg(test::smoothPicture(48, 32, 1), 48, 32, 1, JCS_GRAYSCALE);
    Codec g = openMemory(grey);
    int code = -1;
    jpegThumbColorspaceGet(g.get(), &code);
    EXPECT_EQ(code, GRAY8);
    // Unlike the layouts set by hand above, GRAY8 is accepted by the RGB8 getter, which repeats
    // the grey value in all three channels.
    Pixels gp(jpegThumbPixelsGetAsRGB8(g.get(), 0, 0, 48, 32));
    ASSERT_NE(gp.data, nullptr);
    for (int i = 0; i < 48 * 32; ++i)
        ASSERT_TRUE(gp.data[3 * i] == gp.data[3 * i + 1] && gp.data[3 * i] == gp.data[3 * i + 2]);

    // One flat colour, so the expected result is the same for every pixel and looking at the first
    // is enough.
    Bytes cmykSamples(16 * 16 * 4);
    for (std::size_t i = 0; i < cmykSamples.size(); i += 4) {
        cmykSamples[i] = 200;
        cmykSamples[i + 1] = 100;
        cmykSamples[i + 2] = 50;
        cmykSamples[i + 3] = 128;
    }
    const Bytes cmyk = test::encodeJpeg(cmykSamples, 16, 16, 4, JCS_CMYK, 100);
    Codec k = openMemory(cmyk);
    jpegThumbColorspaceGet(k.get(), &code);
    EXPECT_EQ(code, CMYK);
    Pixels kp(jpegThumbPixelsGetAsRGB8(k.get(), 0, 0, 16, 16));
    ASSERT_NE(kp.data, nullptr);
    // The samples are taken as inverted ink, where 255 means none, so each channel is the colour
    // times black over 255: 200, 100 and 50 with black 128 give 100, 50 and 25. The margin of 2
    // allows for the rounding of the JPEG coding.
    EXPECT_NEAR(kp.data[0], 200 * 128 / 255, 2);
    EXPECT_NEAR(kp.data[1], 100 * 128 / 255, 2);
    EXPECT_NEAR(kp.data[2], 50 * 128 / 255, 2);
}

// An encode to memory is the encode to a file, appended to what the caller's
// buffer already holds; also when it outgrows the encoder's first buffer.
TEST(JpegThumbnailCodec, MemoryOutputIsTheFileAppendedToTheCallersBytes) {
    struct Case {
        const char* name;
        int side;
        int quality;
        bool outgrowsFirstBuffer;  // of 64 KiB
    };
    const Case cases[] = {{"a small thumbnail", 48, 75, false}, {"larger than the first buffer", 320, 100, true}};
    test::TempDir dir;
    for (const Case& c : cases) {
        // Noise, so the large case does not compress below the first buffer.
        Bytes samples(static_cast<std::size_t>(c.side) * c.side * 3);
        // A fixed start value gives the same noise on every run. The unsigned arithmetic wraps by
        // definition, and the top byte is used because the low bits of such a generator repeat
        // after a short period.
        unsigned state = 12345;
        for (auto& v : samples) v = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
        const Bytes jpeg = test::encodeJpeg(samples, c.side, c.side, 3, JCS_RGB, 100);
        // Opens a fresh handle for each run, so the file and memory encodes differ in nothing but
        // the output that the callback sets.
        const auto encode = [&](const std::function<void(JpegThumbImage*)>& output) {
            Codec codec = openMemory(jpeg);
            jpegThumbQualitySet(codec.get(), c.quality);
            output(codec.get());
            return jpegThumbEncode(codec.get());
        };
        const std::string file = (dir / "thumb.jpg").string();
        ASSERT_EQ(encode([&](JpegThumbImage* image) { jpegThumbFileOutputSet(image, file.c_str()); }),
                  JPEG_THUMB_ENCODE_OK)
            << c.name;
        const Bytes written = test::readBytes(file);
        const Bytes held = {'h', 'e', 'l', 'd'};
        // The held bytes must come from malloc, because data may point to another block after the
        // encode and one std::free at the end has to suit either. size goes in as 4, the bytes
        // already there, and comes back as 4 plus the length of the JPEG.
        auto* data = static_cast<unsigned char*>(std::malloc(held.size()));
        std::memcpy(data, held.data(), held.size());
        std::size_t size = held.size();
        ASSERT_EQ(encode([&](JpegThumbImage* image) { jpegThumbMemoryOutputSet(image, &data, &size); }),
                  JPEG_THUMB_ENCODE_OK)
            << c.name;
        Bytes expected = held;
        expected.insert(expected.end(), written.begin(), written.end());
        EXPECT_TRUE(Bytes(data, data + size) == expected) << c.name;
        // Guards the cases themselves: if the noise compressed differently, the large one might no
        // longer pass 65536 bytes and the growth of the buffer would go untested.
        EXPECT_EQ(written.size() > 65536, c.outgrowsFirstBuffer) << c.name;
        std::free(data);
    }
}

TEST(JpegThumbnailCodec, FatalDecodingErrorIsReportedNotRaised) {
    Bytes samples(16 * 16 * 4, 90);
    const Bytes cmyk = test::encodeJpeg(samples, 16, 16, 4, JCS_CMYK);
    Codec codec = openMemory(cmyk);
    jpegThumbDecodeColorspaceSet(codec.get(), RGB8);  // libjpeg has no CMYK to RGB conversion
    unsigned char* data = nullptr;
    std::size_t size = 0;
    jpegThumbMemoryOutputSet(codec.get(), &data, &size);
    // Starts at a value that is not the expected code, so the check cannot pass without the encode
    // having returned. libjpeg's default handling of a fatal error ends the process; here it has
    // to come back as a code, and as null from the pixel getter.
    int result = -1;
    test::captureStderr([&] { result = jpegThumbEncode(codec.get()); });
    EXPECT_EQ(result, JPEG_THUMB_DECODE_FATAL);
    EXPECT_EQ(Pixels(jpegThumbPixelsGetAsRGB8(codec.get(), 0, 0, 16, 16)).data, nullptr);
    std::free(data);
}

TEST(JpegThumbnailCodec, TrimWritesTheRegionOfTheFullImage) {
    const Bytes jpeg = test::makeRgbJpeg(64, 48, 100);
    Codec codec = openMemory(jpeg);
    // The bounds are x, y, width, height in pixels of the full image: columns 16 to 39 and rows 8
    // to 23.
    jpegThumbDecodeBoundsSet(codec.get(), 16, 8, 24, 16);
    unsigned char* data = nullptr;
    std::size_t size = 0;
    jpegThumbMemoryOutputSet(codec.get(), &data, &size);
    ASSERT_EQ(jpegThumbTrim(codec.get()), 0);
    const Bytes out(data, data + size);
    std::free(data);
    const test::Decoded region = test::decodeJpeg(out);
    ASSERT_EQ(region.width, 24);
    ASSERT_EQ(region.height, 16);
    const test::Decoded full = test::decodeJpeg(jpeg);
    double sum = 0;
    // x runs over samples, not pixels. A row of the region has 24 * 3 = 72 samples and a row of
    // the full picture 64 * 3 = 192, and column 16 begins at sample 48, so the first sample of the
    // region is compared with number 8 * 192 + 48 = 1584.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24 * 3; ++x)
            sum += std::abs(int(region.samples[y * 72 + x]) - int(full.samples[(8 + y) * 192 + 48 + x]));
    // The mean over 16 * 72 = 1152 samples; the region has been through a second lossy coding, so
    // it is close to the full picture but not equal.
    EXPECT_LT(sum / (16 * 72), 3.0);

    Codec whole = openMemory(jpeg);
    jpegThumbMemoryOutputSet(whole.get(), &data, &size);
    EXPECT_EQ(jpegThumbTrim(whole.get()), 1) << "the full size is no trim";
}

}  // namespace
}  // namespace vusk
