/*
 * Checks how masks and RGB images are packed into bytes and restored, both by round trips and by
 * feeding damaged bytes. Small helpers build the byte strings by hand: a mask is a 56-byte header
 * plus a zlib stream of one byte per sample, or in the older form 8 bytes plus a zlib stream of
 * floats, and an image is 12 bytes plus a JPEG. Most damage cases start from good packed data,
 * alter one thing, then expect a null result and a given message on stderr. Offsets are therefore
 * written out as numbers, and a change of the layout has to be carried through the tests as well
 * as the helpers.
 */
#include <gtest/gtest.h>

#include <Magick++.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "core/ImageCompressor.h"

using namespace vusk;
using Bytes = std::vector<unsigned char>;
using Zlib = ImageCompressorLosslessZlib;

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    std::string s;
    // Two hex digits and the terminating NUL that snprintf writes.
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

// Reads a little-endian value by starting at the highest byte and shifting it up, so the result
// doesn't depend on the byte order of the machine. The caller must make sure that off + 8 bytes
// exist, as operator[] does not check.
std::uint64_t u64At(const Bytes& b, std::size_t off) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[off + static_cast<std::size_t>(i)];
    return v;
}

// Overwrites four bytes in place, lowest first: 40 becomes 28 00 00 00. The vector isn't grown, so
// it must already reach off + 4.
void putU32(Bytes& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

Bytes zlibOf(const void* data, std::size_t n) {
    // compressBound gives the largest size the stream can take, so compress2 cannot run out of
    // room here.
    Bytes out(compressBound(n));
    // In and out value: the capacity before the call, the real stream length after it, to which
    // out is then cut.
    uLongf len = out.size();
    EXPECT_EQ(compress2(out.data(), &len, static_cast<const Bytef*>(data), n, Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(len);
    return out;
}

// The older form: width, height and a zlib stream of floats.
Bytes untrackedMask(std::uint32_t w, std::uint32_t h, const Bytes& stream) {
    // Eight bytes for the two sizes, which putU32 can only fill once they exist.
    Bytes d(8 + stream.size());
    putU32(d, 0, w);
    putU32(d, 4, h);
    std::copy(stream.begin(), stream.end(), d.begin() + 8);
    return d;
}

// Every sample is k * (1/255) with k from 0 to 255, for example k = 7 + 13 = 20 at (1, 1). Such
// values survive packing to one byte unchanged, which the bit-exact test relies on; other floats
// would come back rounded.
ImageDataFloat sampleMask(int w, int h) {
    ImageDataFloat mask({w, h}, 0.0f, MASK_DATA);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask.at(x, y) = static_cast<float>((x * 7 + y * 13) % 256) * (1.0f / 255.0f);
    return mask;
}

// Starts from a null pointer, so a null result means that the call produced no mask. The stderr
// text is captured in either case and handed over only if the caller asks for it.
std::shared_ptr<ImageDataFloat> unpackMask(const Bytes& data, std::string* err = nullptr) {
    std::shared_ptr<ImageDataFloat> out;
    const std::string e = test::captureStderr([&] { ImageCompressorProxy::uncompressMask(data, out); });
    if (err) *err = e;
    return out;
}

}  // namespace

TEST(ImageCompressorTest, MaskHeaderMatchesFixtureAndPayloadIsOneBytePerSample) {
    ImageDataFloat mask({3, 2}, 0.0f, MASK_DATA);
    // One value for each way into a byte: the upper end, a fraction, zero, below the range, above
    // it, and NaN.
    const float values[6] = {1.0f, 0.5f, 0.0f, -2.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 6; ++i) mask.data()[i] = values[i];
    Bytes packed;
    ImageCompressorProxy::compressMask(mask, packed);
    // Guards the reads at fixed offsets below, which would otherwise run past the end of a short
    // result.
    ASSERT_GT(packed.size(), 56u);
    EXPECT_EQ(hex(packed.data(), 48),
              "ffffffff"
              "ffffffff"
              "01000000"
              "00000000"
              "01000000"  // version, signature
              "03000000"
              "02000000"
              "04000000"
              "01000000"
              "07000000"  // width, height, A, B, profile
              "01000000"
              "ffffffff");  // C, level
    // Bytes 48 to 55 hold the length of the zlib stream that begins at 56, so the header is 12
    // fields of 4 bytes plus this one of 8.
    EXPECT_EQ(u64At(packed, 48), packed.size() - 56);
    unsigned char bytes[6];
    // Room for exactly 3 x 2 samples; uncompress would fail if the stream held more.
    uLongf len = 6;
    ASSERT_EQ(uncompress(bytes, &len, packed.data() + 56, packed.size() - 56), Z_OK);
    // 0.5 * 255 = 127.5 is stored as 7f, so the fraction is dropped and not rounded up. -2 and NaN
    // become 00, and 7 becomes ff.
    EXPECT_EQ(hex(bytes, 6), "ff7f0000ff00");

    std::shared_ptr<ImageDataFloat> restored = unpackMask(packed);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->colorProfileType(), MASK_DATA);
    // Restoring multiplies the byte by 1/255, so 0.5 comes back as 127/255, about 0.498. The
    // expected value uses the same multiplication because the comparison is exact.
    const float expected[6] = {1.0f, 127.0f * (1.0f / 255.0f), 0.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(restored->data()[i], expected[i]) << i;
}

// Once samples sit on the 1/255 steps, packing again must yield the same bytes, so repeated saving
// doesn't make a mask drift.
TEST(ImageCompressorTest, RestoreAndRepackIsBitExact) {
    const ImageDataFloat mask = sampleMask(61, 37);
    Bytes first, second;
    ImageCompressorProxy::compressMask(mask, first);
    std::shared_ptr<ImageDataFloat> restored = unpackMask(first);
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->size(), mask.size());
    for (std::size_t i = 0; i < mask.area(); ++i) ASSERT_EQ(restored->data()[i], mask.data()[i]) << i;
    ImageCompressorProxy::compressMask(*restored, second);
    EXPECT_EQ(first, second);

    // The overload for a pointer to const has to deliver the mask as well.
    std::shared_ptr<const ImageDataFloat> constOut;
    ImageCompressorProxy::uncompressMask(first, constOut);
    ASSERT_TRUE(constOut);
    EXPECT_EQ(constOut->width(), 61);
}

TEST(ImageCompressorTest, EmptyMaskLeavesOutputUntouched) {
    // Marker bytes: a width of 0 must neither clear the output nor write a header into it.
    Bytes out = {1, 2, 3};
    ImageCompressorProxy::compressMask(ImageDataFloat({0, 5}, MASK_DATA), out);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

TEST(ImageCompressorTest, OlderFloatFormRestores) {
    // 0.25 lies between two 1/255 steps, so exact equality below shows that the older form keeps
    // full floats.
    const float samples[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const Bytes stream = zlibOf(samples, sizeof samples);
    std::shared_ptr<ImageDataFloat> mask = unpackMask(untrackedMask(2, 2, stream));
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->size(), (_Size<int>{2, 2}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mask->data()[i], samples[i]);

    // A complete stream shorter than the header says: the rest stays 1.0.
    const Bytes shortStream = zlibOf(samples, 2 * sizeof(float));
    mask = unpackMask(untrackedMask(2, 2, shortStream));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->data()[1], 0.5f);
    EXPECT_EQ(mask->data()[2], 1.0f);
    EXPECT_EQ(mask->data()[3], 1.0f);
}

// The counterpart of the short stream in the older form: here the samples without data become 0.0,
// not 1.0.
TEST(ImageCompressorTest, ShortTrackedStreamLeavesZeros) {
    const unsigned char half[3] = {255, 255, 255};
    const Bytes stream = zlibOf(half, 3);
    Bytes data;
    // Run only for its header, which announces 3 x 2 samples. The resize to 56 then drops its
    // stream, and one that inflates to just 3 bytes takes its place.
    Zlib::compressEx(Bytes(6, 255), data, 3, 2, 4, 1, MASK_DATA, 1, 0xFFFFFFFFu, 1, 0);
    data.resize(56);
    data.insert(data.end(), stream.begin(), stream.end());
    std::shared_ptr<ImageDataFloat> mask = unpackMask(data);
    ASSERT_TRUE(mask);
    // Sample 2 is the last one the stream covers; samples 3 to 5 have no data.
    EXPECT_EQ(mask->data()[2], 1.0f);
    EXPECT_EQ(mask->data()[3], 0.0f);
    EXPECT_EQ(mask->data()[5], 0.0f);
}

TEST(ImageCompressorTest, DamagedMaskDataGivesEmptyResult) {
    Bytes good;
    ImageCompressorProxy::compressMask(sampleMask(40, 30), good);

    // Up to 8 bytes: nothing happens, out keeps its value.
    auto keep = std::make_shared<ImageDataFloat>(_Size<int>{1, 1}, MASK_DATA);
    for (std::size_t n : {0u, 4u, 8u}) {
        std::shared_ptr<ImageDataFloat> out = keep;
        ImageCompressorProxy::uncompressMask(Bytes(good.begin(), good.begin() + static_cast<long>(n)), out);
        EXPECT_EQ(out, keep) << n;
    }

    struct Case {
        const char* what;
        Bytes data;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"header only", Bytes(good.begin(), good.begin() + 56), "shorter than its header"});
    // 30 bytes is more than the 8 that are ignored silently but less than the 56 of a header, so
    // this has to be reported.
    cases.push_back({"cut header", Bytes(good.begin(), good.begin() + 30), "shorter than its header"});
    // Half of the stream is kept, so inflating stops before all samples are there. The header
    // itself is complete.
    cases.push_back({"cut stream", Bytes(good.begin(), good.begin() + static_cast<long>(56 + (good.size() - 56) / 2)),
                     "the input data was corrupted or incomplete"});
    // With every sample inflated and only the checksum missing zlib reports a full output buffer.
    cases.push_back(
        {"cut checksum", Bytes(good.begin(), good.end() - 3), "there was not enough room in the output buffer"});
    // Offsets 60 and 61 lie behind the 56-byte header and the two bytes that open a zlib stream,
    // so the damage hits the compressed data.
    Bytes flipped = good;
    flipped[60] ^= 0x5A;
    flipped[61] ^= 0xA5;
    cases.push_back({"flipped stream", flipped, "the input data was corrupted or incomplete"});
    // Zero sizes, and products that don't fit: 65536 x 65536 is 2^32, which wraps to 0 in 32 bits,
    // and 0xFFFFFFFF turns into -1 as a signed int. A check made after a narrow multiplication
    // would let some of these pass.
    for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 30},
                        {40, 0},
                        {0xFFFFFFFFu, 0xFFFFFFFFu},
                        {65536, 65536},
                        {0x7FFFFFFF, 2},
                        {100000, 100000}}) {
        Bytes hostile = good;
        // Width and height follow five 4-byte fields, hence offsets 20 and 24.
        putU32(hostile, 20, w);
        putU32(hostile, 24, h);
        cases.push_back({"hostile size", hostile, "header is damaged"});
    }
    // These bytes open with a width and not with ff ff ff ff like the 56-byte header. The product
    // of the sizes, 4.9 billion, is beyond 32 bits.
    Bytes oldHostile(8 + 16, 0);
    putU32(oldHostile, 0, 70000);
    putU32(oldHostile, 4, 70000);
    cases.push_back({"older form, huge size", oldHostile, "header is damaged"});
    // The size 2 x 2 is valid here, so only the stream can be the reason. 0x33 cannot open a zlib
    // stream: its low four bits name the method, and deflate is 8.
    Bytes oldGarbage(8 + 16, 0x33);
    putU32(oldGarbage, 0, 2);
    putU32(oldGarbage, 4, 2);
    cases.push_back({"older form, garbage stream", oldGarbage, "the input data was corrupted or incomplete"});
    // A stream longer than the header's size does not fit the output.
    Bytes longer;
    // 1200 bytes match 40 x 30 when packed. Setting the width to 20 afterwards leaves room for 600
    // samples while the stream still inflates to 1200.
    Zlib::compressEx(Bytes(1200, 9), longer, 40, 30, 4, 1, MASK_DATA, 1, 0xFFFFFFFFu, 1, 0);
    putU32(longer, 20, 20);
    cases.push_back({"stream longer than size", longer, "not enough room in the output buffer"});

    for (const Case& c : cases) {
        std::string err;
        std::shared_ptr<ImageDataFloat> out = unpackMask(c.data, &err);
        EXPECT_FALSE(out) << c.what;
        // Only a part of the text is compared, so the message may carry more around it.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
}

TEST(ImageCompressorTest, ZlibStepsReportEveryFailure) {
    const std::vector<PixelRGB<float>> px(64, PixelRGB<float>{0.1f, 0.2f, 0.3f});
    // The size is counted in bytes, not pixels: 64 pixels of three floats are 768.
    const std::uint64_t bytes = px.size() * sizeof(PixelRGB<float>);
    Bytes packed;
    Zlib::compressSimple(px.data(), packed, bytes, 6);
    std::vector<PixelRGB<float>> back(64);
    Zlib::decompressSimple(packed, back.data(), bytes);
    EXPECT_EQ(back[63].b, 0.3f);

    std::vector<PixelRGB<float>> bigger(80);
    // Written out instead of EXPECT_THROW because the text of the exception is checked too. The
    // stream holds 768 bytes while 960 are asked for, so zlib itself succeeds and the length has
    // to be compared.
    try {
        Zlib::decompressSimple(packed, bigger.data(), bigger.size() * sizeof(PixelRGB<float>));
        ADD_FAILURE() << "no exception";
    } catch (const Zlib::CompressorException& e) {
        EXPECT_STREQ(e.what(), "Incorrect decompression");
    }
    // An invalid level is a failure, not a header followed by garbage.
    EXPECT_THROW(Zlib::compressSimple(px.data(), packed, bytes, 42), Zlib::CompressorException);
    // A marker that must survive the failing calls and the ones with other modes: the output may
    // change only once compression has worked. Level 42 is outside zlib's range of -1 to 9, while
    // 0xFFFFFFFF is -1, its default level.
    Bytes dst = {7};
    EXPECT_THROW(Zlib::compressEx(Bytes(6), dst, 3, 2, 4, 1, 7, 1, 42, 1, 0), Zlib::CompressorException);
    EXPECT_EQ(dst, Bytes{7});
    // The source must hold width x height bytes.
    EXPECT_THROW(Zlib::compressEx(Bytes(5), dst, 3, 2, 4, 1, 7, 1, 0xFFFFFFFFu, 1, 0), Zlib::CompressorException);
    // Other modes leave dst alone.
    Zlib::compressEx(Bytes(6), dst, 3, 2, 4, 1, 7, 1, 0xFFFFFFFFu, 2, 0);
    Zlib::compressEx(Bytes(6), dst, 3, 2, 4, 1, 7, 1, 0xFFFFFFFFu, 1, 1);
    EXPECT_EQ(dst, Bytes{7});
    // uncompressEx into a vector shorter than the requested size is refused.
    Zlib::compressEx(Bytes(6, 1), dst, 3, 2, 4, 1, 7, 1, 0xFFFFFFFFu, 1, 0);
    // Three bytes for six requested: without the refusal, inflating would write past the end of
    // the vector.
    Bytes small(3);
    EXPECT_THROW(Zlib::uncompressEx(dst, small, 6, 1, 0), Zlib::CompressorException);
}

namespace {

// Divides by w - 1 and h - 1 so that the last column and row reach exactly 1.0. Both sizes must
// therefore be at least 2. The smooth ramps keep the JPEG loss small enough for the error limit of
// the round trip.
ImageDataRGBf gradientImage(int w, int h) {
    ImageDataRGBf img({w, h}, ADOBE_RGB_1998);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = {static_cast<float>(x) / static_cast<float>(w - 1),
                            static_cast<float>(y) / static_cast<float>(h - 1), 0.5f};
    return img;
}

}  // namespace

TEST(ImageCompressorTest, ImageRoundTripKeepsSizeProfileAndPixelsWithinJpegError) {
    const ImageDataRGBf img = gradientImage(64, 48);
    Bytes packed;
    ImageCompressorProxy::compress(img, packed);
    ASSERT_GT(packed.size(), 12u);
    // Width 64 is 0x40, height 48 is 0x30, followed by the profile, each as four bytes with the
    // lowest first.
    EXPECT_EQ(hex(packed.data(), 12),
              "40000000"
              "30000000"
              "04000000");
    EXPECT_EQ(hex(packed.data() + 12, 2), "ffd8");  // a JPEG file follows
    std::shared_ptr<ImageDataRGBf> back;
    ImageCompressorProxy::uncompress(packed, back);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), img.size());
    EXPECT_EQ(back->colorProfileType(), ADOBE_RGB_1998);
    EXPECT_EQ(back->getLoadState(), FULL_LOADED);
    // The largest error over all channels and pixels, so a single bad pixel is enough to fail. The
    // limit of 0.04 is about 10 steps of 255.
    double maxErr = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto& a = img.at(x, y);
            const auto& b = back->at(x, y);
            maxErr = std::max(
                {maxErr, double(std::fabs(a.r - b.r)), double(std::fabs(a.g - b.g)), double(std::fabs(a.b - b.b))});
        }
    EXPECT_LT(maxErr, 0.04);

    std::shared_ptr<const ImageDataRGBf> constBack;
    ImageCompressorProxy::uncompress(packed, constBack);
    EXPECT_TRUE(constBack);
    // An image without pixels gives an empty vector, not a header without a JPEG.
    EXPECT_TRUE(compressImageData(ImageDataRGBf({0, 4}, SRGB), -1).empty());
}

TEST(ImageCompressorTest, GreyJpegRestoresEqualChannels) {
    Magick::Image grey(Magick::Geometry(8, 4), Magick::Color("gray50"));
    // Makes the encoder write one channel, so that restoring has to spread it over three.
    grey.type(Magick::GrayscaleType);
    grey.magick("JPEG");
    Magick::Blob blob;
    grey.write(&blob);
    // The 12 header bytes; the profile field at offset 8 stays 0.
    Bytes data(12, 0);
    putU32(data, 0, 8);
    putU32(data, 4, 4);
    const auto* p = static_cast<const unsigned char*>(blob.data());
    data.insert(data.end(), p, p + blob.length());
    std::shared_ptr<ImageDataRGBf> img = uncompressImageData(data);
    ASSERT_TRUE(img);
    const auto px = img->at(3, 2);
    // Compared exactly because all three channels come from the same sample; only the level itself
    // needs a tolerance for the JPEG loss.
    EXPECT_EQ(px.r, px.g);
    EXPECT_EQ(px.r, px.b);
    EXPECT_NEAR(px.r, 0.5f, 0.02f);
}

TEST(ImageCompressorTest, DamagedImageDataGivesEmptyResult) {
    Bytes good = compressImageData(gradientImage(32, 16), -1);
    struct Case {
        const char* what;
        Bytes data;
        const char* message;
    };
    std::vector<Case> cases;
    // Unlike mask data of up to 8 bytes, which is ignored silently, an empty input is reported
    // here.
    cases.push_back({"empty", Bytes{}, "shorter than its header"});
    cases.push_back({"header only", Bytes(good.begin(), good.begin() + 12), "shorter than its header"});
    cases.push_back({"cut header", Bytes(good.begin(), good.begin() + 7), "shorter than its header"});
    cases.push_back(
        {"cut jpeg", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), "does not decode"});
    // A valid header, then 188 bytes that don't begin with the JPEG marker, so the refusal comes
    // from the content alone.
    Bytes garbage(good.begin(), good.begin() + 12);
    garbage.resize(200, 0x41);
    cases.push_back({"garbage blob", garbage, "not a JPEG"});
    // Overwrites the second half but keeps the last two bytes, the end marker. Start and end still
    // look like a JPEG, so the damage shows up only while decoding.
    Bytes badScan = good;
    for (std::size_t i = good.size() / 2; i < good.size() - 2; ++i) badScan[i] = 0xFF;
    cases.push_back({"jpeg with a broken scan", badScan, "does not decode"});
    for (auto [w, h] :
         {std::pair<std::uint32_t, std::uint32_t>{0, 16}, {0xFFFFFFFFu, 16}, {70000, 70000}, {65536, 65536}}) {
        Bytes hostile = good;
        putU32(hostile, 0, w);
        putU32(hostile, 4, h);
        cases.push_back({"hostile size", hostile, "header is damaged"});
    }
    Bytes other = good;
    // The header now says 16 while the JPEG is 32 wide. Both are valid on their own, so the two
    // have to be compared.
    putU32(other, 0, 16);
    cases.push_back({"size differs from jpeg", other, "another size"});
    Bytes badProfile = good;
    putU32(badProfile, 8, 99);
    cases.push_back({"unknown profile", badProfile, "header is damaged"});
    for (const Case& c : cases) {
        std::shared_ptr<ImageDataRGBf> out;
        const std::string err = test::captureStderr([&] { out = uncompressImageData(c.data); });
        EXPECT_FALSE(out) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
}

namespace {

// A packed image of the header size w x h around any blob.
Bytes packedAround(std::uint32_t w, std::uint32_t h, const void* blob, std::size_t n) {
    // Twelve header bytes with the profile left at 0, then the blob unchanged.
    Bytes data(12 + n, 0);
    putU32(data, 0, w);
    putU32(data, 4, h);
    std::memcpy(data.data() + 12, blob, n);
    return data;
}

// Takes the image by value because setting the format alters it, and the caller packs the same one
// several times. The header gets the true size, so a mismatch of sizes cannot be the cause of a
// refusal.
Bytes packedAs(const char* format, Magick::Image image) {
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    return packedAround(static_cast<std::uint32_t>(image.columns()), static_cast<std::uint32_t>(image.rows()),
                        blob.data(), blob.length());
}

}  // namespace

// The packed form is a JPEG: other formats the image library would detect by
// content are refused before any coder runs, an SVG naming a local file too.
TEST(ImageCompressorTest, PackedBlobsOtherThanJpegAreRefused) {
    test::TempDir tmp;
    // The file really exists and matches the 8 x 8 header, so a coder that followed the link would
    // find a picture to load.
    const std::string local = (tmp / "local.jpg").string();
    Magick::Image red(Magick::Geometry(8, 8), Magick::Color("red"));
    red.write(local);
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                            R"(width="8" height="8"><image xlink:href=")" +
                            local + R"(" width="8" height="8"/></svg>)";
    // Here following the link would fail, and the complaint would probably name the path; the
    // search for "nonexistent" below looks for that.
    const std::string missingSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
        R"(width="8" height="8"><image xlink:href="/nonexistent/x.jpg" width="8" height="8"/></svg>)";
    const std::string txt = "# ImageMagick pixel enumeration: 1,1,255,srgb\n0,0: (255,0,0)  #FF0000  red\n";
    struct Case {
        const char* what;
        Bytes data;
    };
    // The last case has the right two opening bytes and nothing more, and gets the same message as
    // the foreign formats. Its length is given as 2 to leave out the NUL of the literal.
    const Case cases[] = {
        {"SVG naming a local JPEG", packedAround(8, 8, svg.data(), svg.size())},
        {"SVG naming a missing file", packedAround(8, 8, missingSvg.data(), missingSvg.size())},
        {"PNG", packedAs("PNG", red)},
        {"GIF", packedAs("GIF", red)},
        {"TXT", packedAround(1, 1, txt.data(), txt.size())},
        {"two bytes of SOI", packedAround(8, 8, "\xFF\xD8", 2)},
    };
    for (const Case& c : cases) {
        std::shared_ptr<ImageDataRGBf> out;
        const std::string err = test::captureStderr([&] { out = uncompressImageData(c.data); });
        EXPECT_FALSE(out) << c.what;
        EXPECT_NE(err.find("packed image is not a JPEG"), std::string::npos) << c.what << ": " << err;
        // Nothing about the named file leaks into the answer.
        EXPECT_EQ(err.find("nonexistent"), std::string::npos) << c.what << ": " << err;
    }
}

// CMYK and grey JPEGs come back as the colours they show, not as their raw
// channels read as R, G, B.
TEST(ImageCompressorTest, CmykAndGreyJpegsRestoreTheirColours) {
    struct Case {
        const char* what;
        const char* colour;
        Magick::ColorspaceType space;
        // The colour expected after restoring, in the range 0 to 1.
        float r, g, b;
    };
    // Red in CMYK is 0, 1, 1, 0, so raw channels taken as R, G, B would show cyan instead. That is
    // far outside the tolerance of 0.03.
    for (const Case& c : {Case{"CMYK red", "red", Magick::CMYKColorspace, 1.0f, 0.0f, 0.0f},
                          Case{"CMYK blue", "blue", Magick::CMYKColorspace, 0.0f, 0.0f, 1.0f},
                          Case{"grey", "gray30", Magick::GRAYColorspace, 0.3f, 0.3f, 0.3f}}) {
        Magick::Image image(Magick::Geometry(8, 8), Magick::Color(c.colour));
        // Converts before encoding, so that the JPEG is stored in this colour space.
        image.colorSpace(c.space);
        std::shared_ptr<ImageDataRGBf> out;
        const std::string err = test::captureStderr([&] { out = uncompressImageData(packedAs("JPEG", image)); });
        // Stops here on a null result, since the pixel is read through the pointer next.
        ASSERT_TRUE(out) << c.what << ": " << err;
        const PixelRGB<float> px = out->at(4, 4);
        EXPECT_NEAR(px.r, c.r, 0.03f) << c.what;
        EXPECT_NEAR(px.g, c.g, 0.03f) << c.what;
        EXPECT_NEAR(px.b, c.b, 0.03f) << c.what;
    }
}
