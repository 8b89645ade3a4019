#include <gtest/gtest.h>
#include <Magick++.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "io/ImageMagickReader.h"
#include "io/PngChunks.h"
#include "reader/ImageReader.h"

using namespace vusk;

namespace {

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

std::string bigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A chunk that states `length` but carries `data` (and a check, unless it is left out).
std::string chunk(const char* type, std::uint32_t length, const std::string& data, bool check = true) {
    return bigEndian(length) + type + data + (check ? std::string(4, '\0') : std::string());
}
std::string chunk(const char* type, const std::string& data) {
    return chunk(type, static_cast<std::uint32_t>(data.size()), data);
}

// A length field the size of a small picture's memory, in a file of a few hundred bytes.
constexpr std::uint32_t kHostile = 1325400101;

std::string fileWith(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A real PNG, and the same file with a text chunk after its image data whose
// length runs past its end, where the end chunk was.
std::string wholePng() {
    Magick::Image picture(Magick::Geometry(16, 12), Magick::Color("orange"));
    picture.magick("PNG");
    Magick::Blob blob;
    picture.write(&blob);
    return {static_cast<const char*>(blob.data()), blob.length()};
}
std::string hostilePng() {
    std::string png = wholePng();
    png.erase(png.rfind("IEND") - 4);
    return png + bigEndian(kHostile) + "tEXtdate:modify";
}

}  // namespace

// Both the bytes and the file the bytes are in give the same answer.
TEST(PngChunks, FindsAChunkOtherThanImageDataRunningPastTheEnd) {
    const test::TempDir dir;
    const std::string header = kSignature + chunk("IHDR", std::string(13, '\0'));
    const std::string image = chunk("IDAT", std::string(10, 'x'));
    const std::string end = chunk("IEND", "");
    struct Case {
        const char* what;
        std::string bytes;
        bool past;
    };
    const Case cases[] = {
        {"whole", header + image + end, false},
        {"text after the image data", header + image + chunk("tEXt", kHostile, "date:modify"), true},
        {"profile before the image data", header + chunk("iCCP", kHostile, "icc") + image + end, true},
        {"one byte of data short", header + chunk("tEXt", 6, "12345", false), true},
        {"data whole, its check cut", header + image + chunk("tEXt", 5, "12345", false), false},
        {"image data cut short", header + chunk("IDAT", 1000, "xxxxxxxxxx", false), false},
        {"ends inside a chunk header", header + image + "\0\0\0", false},
        {"a claim after the end chunk", header + image + end + chunk("tEXt", kHostile, "x"), false},
        {"signature only", kSignature, false},
        {"no PNG", "\xff\xd8\xff\xe0" + chunk("tEXt", kHostile, "x"), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pngChunkRunsPastTheEnd(c.bytes.data(), c.bytes.size()), c.past) << c.what;
        EXPECT_EQ(pngChunkRunsPastTheEnd(fileWith(dir, "t.png", c.bytes)), c.past) << c.what;
    }
    EXPECT_FALSE(pngChunkRunsPastTheEnd(nullptr, 0));
    EXPECT_FALSE(pngChunkRunsPastTheEnd((dir / "missing.png").string()));
    EXPECT_FALSE(pngChunkRunsPastTheEnd(dir.path().string()));
}

// Such a file fails as damaged on every road into the decoder, before the
// decoder allocates the chunk; a PNG whose image data alone is cut short is
// still the decoder's to judge.
TEST(PngChunks, ReadersRefuseSuchAFileAsDamaged) {
    const test::TempDir dir;
    const std::string hostile = hostilePng();
    const std::string path = fileWith(dir, "hostile.png", hostile);

    ImageMagickReader reader;
    EXPECT_EQ(reader.openImage(path, {0, 0}), READ_FAILED);
    EXPECT_EQ(reader.failureReason(), kPngChunkPastTheEnd);
    EXPECT_EQ(ImageReader::open(hostile.data(), hostile.size()).errorCode, READ_FAILED);
    EXPECT_EQ(ImageReader::getImageSize(path), (_Size<int>{0, 0}));

    const std::string whole = wholePng();
    EXPECT_EQ(reader.openImage(fileWith(dir, "whole.png", whole), {0, 0}), OK);
    EXPECT_EQ(ImageReader::open(whole.data(), whole.size()).errorCode, OK);
    EXPECT_EQ(ImageReader::getImageSize((dir / "whole.png").string()), (_Size<int>{16, 12}));
    const std::string cut = whole.substr(0, whole.find("IDAT") + 8);
    reader.openImage(fileWith(dir, "cut.png", cut), {0, 0});
    EXPECT_NE(reader.failureReason(), kPngChunkPastTheEnd);
}
