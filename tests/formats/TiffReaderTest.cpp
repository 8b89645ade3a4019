/*
 * Builds small TIFF files in memory byte by byte, parses them with TiffReader and checks the
 * values, directory links and errors that come back. TiffBuilder holds the growing file: its
 * encode methods turn values into bytes in the chosen order, addIfd appends a directory and
 * patches an earlier link to point at it, and patch32 or bytes() then change single spots. Since
 * the header takes 8 bytes, the first directory starts at offset 8, and the tests work out their
 * patch positions from there. The later tests go through readCameraProfileTags,
 * readDngCameraProfile and readDngCropRect, the last two on files in a temporary directory, and
 * end with cuts of a real DNG.
 */
#include "formats/TiffReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "common/TestUtil.h"
#include "profiles/DngCameraProfile.h"

namespace vusk {
namespace {

// Writes small TIFF structures in either byte order.
class TiffBuilder {
public:
    // One directory entry before layout. The count is in elements of the type, not bytes, and
    // nothing checks it against data: two signed rationals have count 2 but 16 bytes.
    struct Field {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::vector<std::uint8_t> data;  // already in the file's byte order
    };

    // Writes the 8-byte header: two order marks, the magic and a zero link at offset 4, which is
    // why addIfd patches offset 4 by default.
    TiffBuilder(bool little, std::uint16_t magic) : little_(little) {
        bytes_ = {little ? std::uint8_t('I') : std::uint8_t('M'), little ? std::uint8_t('I') : std::uint8_t('M')};
        put16(bytes_, magic);
        put32(bytes_, 0);  // first IFD, patched by addIfd
    }

    std::vector<std::uint8_t> encode16(std::initializer_list<std::uint16_t> v) const {
        std::vector<std::uint8_t> out;
        for (auto x : v) put16(out, x);
        return out;
    }
    std::vector<std::uint8_t> encode32(std::initializer_list<std::uint32_t> v) const {
        std::vector<std::uint8_t> out;
        for (auto x : v) put32(out, x);
        return out;
    }
    std::vector<std::uint8_t> encodeSRational(std::initializer_list<std::pair<int, int>> v) const {
        std::vector<std::uint8_t> out;
        for (auto [n, d] : v) {
            // The cast keeps the two's complement bits, so -3 is stored as 0xFFFFFFFD.
            put32(out, static_cast<std::uint32_t>(n));
            put32(out, static_cast<std::uint32_t>(d));
        }
        return out;
    }
    std::vector<std::uint8_t> encodeFloat(std::initializer_list<float> v) const {
        std::vector<std::uint8_t> out;
        for (float f : v) {
            std::uint32_t bits;
            // Copying the bits into an integer lets put32 set the byte order, independent of the
            // host's own.
            std::memcpy(&bits, &f, 4);
            put32(out, bits);
        }
        return out;
    }
    std::vector<std::uint8_t> encodeDouble(double d) const {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::vector<std::uint8_t> out;
        // put32 orders bytes only within a word, so the two words must be ordered as well: low
        // word first for little-endian, high word first for big-endian.
        const auto hi = static_cast<std::uint32_t>(bits >> 32), lo = static_cast<std::uint32_t>(bits);
        put32(out, little_ ? lo : hi);
        put32(out, little_ ? hi : lo);
        return out;
    }

    // Appends an IFD; linkFrom is the offset of the link to patch (4 for the
    // header). Returns the offset of this IFD's own next link.
    std::uint32_t addIfd(const std::vector<Field>& fields, std::uint32_t linkFrom = 4) {
        // TIFF directories start on an even offset, and the previous directory's values may have
        // left an odd length.
        align();
        const auto start = static_cast<std::uint32_t>(bytes_.size());
        // The link must lie in bytes already written. Any 32-bit slot will do, so passing the
        // value field of a SubIFD entry hangs the new directory there instead of in the main
        // chain.
        patch32(linkFrom, start);
        // Values that don't fit their entry follow the directory: 2 bytes of entry count, 12 per
        // entry, 4 for the next link. One entry at offset 8 puts them at 8 + 2 + 12 + 4 = 26.
        const std::uint32_t dataStart = start + 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
        std::vector<std::uint8_t> ifd, data;
        put16(ifd, static_cast<std::uint16_t>(fields.size()));
        for (const Field& f : fields) {
            put16(ifd, f.tag);
            put16(ifd, f.type);
            put32(ifd, f.count);
            // Up to four bytes sit in the entry itself, left-justified and zero-padded in both
            // byte orders. The short 640 becomes 80 02 00 00 in little-endian and 02 80 00 00 in
            // big-endian.
            if (f.data.size() <= 4) {
                std::vector<std::uint8_t> inline4 = f.data;
                inline4.resize(4, 0);
                ifd.insert(ifd.end(), inline4.begin(), inline4.end());
            } else {
                // The offset must be taken before the insert, while data.size() is still the start
                // of this value.
                put32(ifd, dataStart + static_cast<std::uint32_t>(data.size()));
                data.insert(data.end(), f.data.begin(), f.data.end());
            }
        }
        // Taken before the link is appended, so it is the position of the link: 8 + 2 + 12 = 22
        // for a first directory with one entry. The zero written there ends the chain until a
        // later addIfd patches it.
        const auto link = start + static_cast<std::uint32_t>(ifd.size());
        put32(ifd, 0);
        bytes_.insert(bytes_.end(), ifd.begin(), ifd.end());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return link;
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    // Mutable, so that a test can cut or overwrite the finished file.
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    // Overwrites four bytes in the builder's order without growing the file; at + 4 must not
    // exceed size().
    void patch32(std::uint32_t at, std::uint32_t v) {
        std::vector<std::uint8_t> b;
        put32(b, v);
        std::copy(b.begin(), b.end(), bytes_.begin() + at);
    }

private:
    void align() {
        while (bytes_.size() % 2 != 0) bytes_.push_back(0);
    }
    void put16(std::vector<std::uint8_t>& out, std::uint16_t v) const {
        if (little_) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        } else {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    void put32(std::vector<std::uint8_t>& out, std::uint32_t v) const {
        if (little_) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        } else {
            for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }

    bool little_;
    std::vector<std::uint8_t> bytes_;
};

// TIFF field type codes. Their elements take 2, 4, 8, 4, 8 and 1 bytes in the order listed, which
// ties each field's count to the length of its data.
constexpr std::uint16_t kShort = 3, kLong = 4, kSRational = 10, kFloat = 11, kDouble = 12, kAscii = 2;

TEST(TiffReaderTest, ReadsValuesOfEveryKindInBothByteOrders) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        TiffBuilder b(little, TiffReader::kTiffMagic);
        // The values are picked to expose mistakes: 70000 doesn't fit 16 bits, -3/4 needs signed
        // parts, and 0.1 has a bit pattern that changes if its two words are swapped.
        const std::uint32_t link = b.addIfd({
            {256, kShort, 1, b.encode16({640})},
            {257, kLong, 3, b.encode32({1, 2, 70000})},
            {258, kSRational, 2, b.encodeSRational({{-3, 4}, {5, 0}})},
            {259, kFloat, 2, b.encodeFloat({0.25f, -2.5f})},
            {260, kDouble, 1, b.encodeDouble(0.1)},
            {261, kAscii, 6, {'h', 'e', 'l', 'l', 'o', 0}},
        });
        b.addIfd({{256, kShort, 1, b.encode16({7})}}, link);

        const TiffReader r(b.bytes());
        EXPECT_EQ(r.littleEndian(), little);
        ASSERT_EQ(r.ifds().size(), 2u);
        const TiffIfd& ifd = r.ifds()[0];
        EXPECT_EQ(r.unsignedValue(*ifd.find(256)), 640u);
        EXPECT_EQ(r.numbers(*ifd.find(257)), (std::vector<double>{1, 2, 70000}));
        EXPECT_EQ(r.number(*ifd.find(258), 0), -0.75);
        EXPECT_EQ(r.number(*ifd.find(258), 1), 0.0);  // a zero denominator reads as 0
        EXPECT_EQ(r.number(*ifd.find(259), 1), -2.5);
        EXPECT_EQ(r.number(*ifd.find(260)), 0.1);
        // The stored count of 6 includes the closing NUL, which text() leaves out.
        EXPECT_EQ(r.text(*ifd.find(261)), "hello");
        EXPECT_EQ(r.unsignedValue(*r.ifds()[1].find(256)), 7u);
        EXPECT_EQ(ifd.find(999), nullptr);
        // Never past the tag's own values.
        EXPECT_THROW(r.number(*ifd.find(257), 3), TiffError);
        // Tag 259 holds floats, which unsignedValue refuses rather than converts.
        EXPECT_THROW(r.unsignedValue(*ifd.find(259)), TiffError);
    }
}

TEST(TiffReaderTest, FollowsSubIfdsAndAcceptsTheProfileMagic) {
    TiffBuilder b(true, TiffReader::kProfileMagic);
    // The SubIFD offset is patched once its directory exists.
    b.addIfd({{254, kLong, 1, b.encode32({1})}, {330, kLong, 1, b.encode32({0})}});
    const std::uint32_t subAt = 8 + 2 + 12 + 8;  // value field of the second entry
    // Linking from subAt writes this directory's offset into tag 330 of the first one, so it is
    // reached as a SubIFD and ifds() still has one element.
    b.addIfd({{254, kLong, 1, b.encode32({0})}, {256, kShort, 1, b.encode16({33})}}, subAt);
    b.patch32(8 + 2 + 2 * 12, 0);  // IFD0's next link: no further IFDs in the chain

    const TiffReader r(b.bytes());
    EXPECT_EQ(r.magic(), TiffReader::kProfileMagic);
    ASSERT_EQ(r.ifds().size(), 1u);
    ASSERT_EQ(r.ifds()[0].subIfds.size(), 1u);
    EXPECT_EQ(r.unsignedValue(*r.ifds()[0].subIfds[0].find(256)), 33u);
}

// Entries of a type no reader knows are skipped, not the directory's
// length: the next directory is where its link says, in either byte order.
TEST(TiffReaderTest, AnEntryOfUnknownTypeKeepsTheChainOfDirectories) {
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        TiffBuilder b(little, TiffReader::kTiffMagic);
        constexpr std::uint16_t kUnknownType = 200;
        // An entry takes 12 bytes whatever its type, so the link stays at 8 + 2 + 2 * 12 = 34 even
        // though the size of the unknown value can't be told.
        const std::uint32_t link =
            b.addIfd({{254, kLong, 1, b.encode32({1})}, {40000, kUnknownType, 1, b.encode32({7})}});
        b.addIfd({{256, kShort, 1, b.encode16({33})}}, link);
        const TiffReader r(b.bytes());
        ASSERT_EQ(r.ifds().size(), 2u);
        EXPECT_EQ(r.ifds()[0].find(40000), nullptr);
        ASSERT_NE(r.ifds()[1].find(256), nullptr);
        EXPECT_EQ(r.unsignedValue(*r.ifds()[1].find(256)), 33u);
    }
}

TEST(TiffReaderTest, MalformedStructuresAreRefused) {
    struct Case {
        const char* what;
        std::function<void(TiffBuilder&)> damage;
    };
    // Each offset refers to the one-entry file built in the loop: count at 8, entry at 10 with its
    // element count at 14 and value offset at 18, link at 22, values from 26 to 37. Dropping 12
    // bytes therefore removes just the three longs. The count 0x40000000 times 4 bytes is 2^32,
    // which would wrap to 0 in 32-bit arithmetic, and a link of 8 makes the directory follow
    // itself.
    const Case cases[] = {
        {"short header", [](TiffBuilder& b) { b.bytes().resize(6); }},
        {"wrong byte order", [](TiffBuilder& b) { b.bytes()[0] = 'X'; }},
        {"wrong magic", [](TiffBuilder& b) { b.bytes()[2] = 43; }},
        {"first IFD past the end", [](TiffBuilder& b) { b.patch32(4, 0x7fffffff); }},
        {"IFD cut short", [](TiffBuilder& b) { b.bytes().resize(b.size() - 12); }},
        {"value offset past the end", [](TiffBuilder& b) { b.patch32(8 + 2 + 8, 0xfffffff0); }},
        {"hostile count", [](TiffBuilder& b) { b.patch32(8 + 2 + 4, 0x40000000); }},
        {"IFD chain loop", [](TiffBuilder& b) { b.patch32(8 + 2 + 12, 8); }},
    };
    for (const Case& c : cases) {
        TiffBuilder b(true, TiffReader::kTiffMagic);
        b.addIfd({{257, kLong, 3, b.encode32({1, 2, 3})}});
        c.damage(b);
        // The constructor itself must throw; no value is asked for.
        EXPECT_THROW(TiffReader{b.bytes()}, TiffError) << c.what;
    }
}

TEST(TiffReaderTest, CameraProfileFileGivesItsProfileTags) {
    TiffBuilder b(true, TiffReader::kProfileMagic);
    const auto matrix = b.encodeSRational(
        {{7, 10}, {-15, 100}, {-8, 100}, {-5, 10}, {13, 10}, {22, 100}, {-12, 100}, {2, 10}, {75, 100}});
    // The table sizes 2, 2, 1 with three floats per cell give the 12 floats of tag 50938.
    b.addIfd({
        {50721, kSRational, 9, matrix},
        {50722, kSRational, 9, matrix},
        {50778, kShort, 1, b.encode16({21})},
        {50779, kShort, 1, b.encode16({17})},
        {50936, kAscii, 5, {'N', 'e', 'u', 't', 0}},
        {50937, kLong, 3, b.encode32({2, 2, 1})},
        {50938, kFloat, 12, b.encodeFloat({0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1})},
        {50940, kFloat, 4, b.encodeFloat({0.0f, 0.0f, 1.0f, 1.0f})},
        {51109, kSRational, 1, b.encodeSRational({{-1, 2}})},
    });
    const TiffReader r(b.bytes());
    const DngCameraProfile p = readCameraProfileTags(r, r.ifds()[0]);
    EXPECT_EQ(p.name, "Neut");
    EXPECT_EQ(p.calibrationIlluminant1, 21u);
    EXPECT_EQ(p.colorMatrix1.rows(), 3u);
    // The matrix is stored row by row, so [1][1] is the fifth pair, 13/10.
    EXPECT_DOUBLE_EQ(p.colorMatrix1[1][1], 1.3);
    EXPECT_TRUE(p.hasColorMatrix2());
    EXPECT_EQ(p.baselineExposureOffset, -0.5);
    EXPECT_EQ(p.hueSatData1.size(), 12u);
    // Counts floats, not curve points: two x, y pairs make 4.
    EXPECT_EQ(p.toneCurve.size(), 4u);
    EXPECT_TRUE(p.forwardMatrix1.isEmpty());
}

TEST(TiffReaderTest, DngQueriesTellNonDngsFromDamagedOnes) {
    test::TempDir dir;
    // The temporary stream is destroyed at the end of its statement, so the file is flushed and
    // closed before the path is returned to a reader.
    const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    };
    // Not TIFF at all, and a TIFF without DNGVersion: no profile, no crop.
    for (const std::string& path : {write("photo.dng", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}), [&] {
                                        TiffBuilder b(true, TiffReader::kTiffMagic);
                                        b.addIfd({{256, kShort, 1, b.encode16({10})}});
                                        return write("plain.tif", b.bytes());
                                    }()}) {
        EXPECT_FALSE(readDngCameraProfile(path)) << path;
        EXPECT_EQ(readDngCropRect(path), _Rect<int>()) << path;
    }
    // A file that can't be opened is an error, unlike one that isn't a DNG.
    EXPECT_THROW(readDngCameraProfile((dir / "missing.dng").string()), TiffError);

    // A DNG with a default crop in its raw SubIFD.
    TiffBuilder b(true, TiffReader::kTiffMagic);
    // The four bytes of tag 50706, DNGVersion, mark the file as a DNG. Tag 330 is second again, so
    // its value field is at offset 30.
    b.addIfd({{254, kLong, 1, b.encode32({1})}, {330, kLong, 1, b.encode32({0})}, {50706, 1, 4, {1, 4, 0, 0}}});
    b.addIfd({{254, kLong, 1, b.encode32({0})},
              {256, kLong, 1, b.encode32({120})},
              {257, kLong, 1, b.encode32({80})},
              {50719, kShort, 2, b.encode16({4, 6})},
              {50720, kShort, 2, b.encode16({110, 70})}},
             8 + 2 + 12 + 8);
    b.patch32(8 + 2 + 3 * 12, 0);
    const std::string dng = write("crop.dng", b.bytes());
    // The last two numbers are those of tag 50720 as stored, not added to the origin: 110 and 70,
    // not 114 and 76.
    EXPECT_EQ(readDngCropRect(dng), _Rect<int>(4, 6, 110, 70));
    EXPECT_FALSE(readDngCameraProfile(dng));  // no colour matrix

    // The same file cut inside its SubIFD is damage, not "no DNG".
    std::vector<std::uint8_t> cut = b.bytes();
    // The SubIFD fills bytes 50 to 115. Keeping 86 ends the file inside its third entry while the
    // first directory, with DNGVersion, stays whole.
    cut.resize(cut.size() - 30);
    EXPECT_THROW(readDngCropRect(write("cut.dng", cut)), TiffError);
}

TEST(TiffReaderTest, TruncatedRealDngIsRefusedWithoutReadingPastItsEnd) {
    VUSK_REQUIRE_TESTDATA(path, "raw/canon_eos_6d.dng");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every cut either parses what remains or throws; none reads out of bounds.
    for (std::size_t keep : {std::size_t{16}, std::size_t{200}, std::size_t{1000}, bytes.size() / 2}) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
        try {
            const TiffReader r(std::move(part));
            // A cut that still parses must yield a directory. Only TiffError is caught, so another
            // exception type fails the test.
            EXPECT_FALSE(r.ifds().empty());
        } catch (const TiffError&) {
        }
    }
}

}  // namespace
}  // namespace vusk
