/*
 * Writes directories with TiffWriter, parses the bytes with TiffReader and compares the values, so
 * the two classes are checked against each other rather than against fixed bytes. The first test
 * covers the field kinds, data blocks, a SubIFD and a second directory under both magics; the
 * second covers the range of signed rationals.
 */
#include <gtest/gtest.h>

#include "formats/TiffReader.h"
#include "formats/TiffWriter.h"

namespace vusk {
namespace {

TEST(TiffWriter, WritesWhatTheTagReaderReadsBack) {
    for (std::uint16_t magic : {TiffWriter::kTiffMagic, TiffWriter::kCameraProfileMagic}) {
        TiffWriter writer(magic);
        TiffWriter::Directory& first = writer.addDirectory();
        first.setAscii(270, "a description longer than four bytes");
        first.setAscii(271, "abc");  // fits the entry itself
        first.setShorts(258, {16, 8, 4});
        first.setLong(256, 70000);
        first.setSRationals(50721, {-1.25, 0.5, 3.0e-6});
        first.setRationals(282, {72.0, 0.3333333});
        first.setFloats(50940, {0.0f, 0.25f, 1.0f});
        first.setDoubles(33434, {1.0 / 3.0});
        // Tag 273 receives the offsets of the blocks and tag 279 their byte counts, here 3 and 5.
        first.setDataBlocks(273, 279, {{1, 2, 3}, {4, 5, 6, 7, 8}});
        TiffWriter::Directory sub;
        sub.setLong(254, 4);
        // push_back stores a copy, so sub must be filled before this line.
        first.subDirectories.push_back(sub);
        writer.addDirectory().setShort(274, 6);

        const TiffReader reader(writer.toBytes());
        EXPECT_EQ(reader.magic(), magic);
        ASSERT_EQ(reader.ifds().size(), 2u);
        const TiffIfd& d = reader.ifds()[0];
        EXPECT_EQ(reader.text(*d.find(270)), "a description longer than four bytes");
        EXPECT_EQ(reader.text(*d.find(271)), "abc");
        EXPECT_EQ(reader.numbers(*d.find(258)), (std::vector<double>{16, 8, 4}));
        EXPECT_EQ(reader.unsignedValue(*d.find(256)), 70000u);
        const std::vector<double> m = reader.numbers(*d.find(50721));
        ASSERT_EQ(m.size(), 3u);
        EXPECT_DOUBLE_EQ(m[0], -1.25);
        // A rational is a quotient of two 32-bit integers, so decimals are compared within a
        // tolerance.
        EXPECT_NEAR(m[2], 3.0e-6, 1e-6);
        EXPECT_NEAR(reader.number(*d.find(282), 1), 0.3333333, 1e-6);
        EXPECT_EQ(reader.numbers(*d.find(50940)), (std::vector<double>{0.0, 0.25, 1.0}));
        EXPECT_DOUBLE_EQ(reader.number(*d.find(33434)), 1.0 / 3.0);
        // Block offsets and counts lead to the blocks.
        const auto data = reader.data();
        const TiffEntry* offsets = d.find(273);
        const TiffEntry* counts = d.find(279);
        ASSERT_TRUE(offsets && counts);
        EXPECT_EQ(reader.unsignedValue(*counts, 1), 5u);
        EXPECT_EQ(data[reader.unsignedValue(*offsets, 0)], 1);
        // Offsets count from the start of the file, so they index data directly; the second
        // block's last byte is at its offset + 4.
        EXPECT_EQ(data[reader.unsignedValue(*offsets, 1) + 4], 8);
        ASSERT_EQ(d.subIfds.size(), 1u);
        EXPECT_EQ(reader.unsignedValue(*d.subIfds[0].find(254)), 4u);
        EXPECT_EQ(reader.unsignedValue(*reader.ifds()[1].find(274)), 6u);
    }
}

TEST(TiffWriter, RationalsKeepLargeAndSmallValues) {
    TiffWriter writer;
    // One fixed denominator would not do: with 1000000, -2100.5 still fits a signed 32-bit
    // numerator, but 12345678 fits only with denominators up to 173.
    writer.addDirectory().setSRationals(50730, {-2100.5, 12345678.0, 0.0});
    const TiffReader reader(writer.toBytes());
    const std::vector<double> v = reader.numbers(*reader.ifds()[0].find(50730));
    EXPECT_NEAR(v[0], -2100.5, 1e-3);
    EXPECT_NEAR(v[1], 12345678.0, 1.0);
    EXPECT_EQ(v[2], 0.0);
}

}  // namespace
}  // namespace vusk
