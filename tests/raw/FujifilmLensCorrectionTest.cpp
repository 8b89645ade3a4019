/*
 * Builds small RAF containers in memory, writes them to a temporary file and checks the lens
 * curves that readFujifilmLensCorrection puts into the metadata record. The returned bool tells
 * only whether the file is a container. Lens data that is absent or unusable still returns true
 * and shows as a null profile or an empty curve. The last tests call makeKnotCurve and
 * dumpMakerNoteDirectory directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/TestUtil.h"
#include "io/ImageMetadata.h"
#include "profiles/LensCorrectionData.h"
#include "raw/FujifilmLensCorrection.h"
#include "raw/RafBuilder.h"

namespace vusk {
namespace {

using test::Block;
using test::Fraction;
using test::knotsThenValues;
using test::RafBuilder;

float at(const grfx::curve_t& curve, float x) { return curve.lookup(x); }

// record_ keeps its contents from one read() to the next, while output_ is replaced each time. A
// test that expects a fresh result therefore assigns record_ = {} in between, or an earlier
// profile could satisfy its checks.
class FujifilmLensCorrectionTest : public ::testing::Test {
protected:
    // Binary mode and the explicit length keep zero bytes and line ends as they are. The stream is
    // a temporary, so the file is closed before the path is returned.
    std::string write(const std::string& bytes, const std::string& name = "lens.raf") {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Standard output is captured because the reader prints its messages there and the tests
    // compare them word for word.
    bool read(const std::string& bytes) {
        ::testing::internal::CaptureStdout();
        const bool ok = readFujifilmLensCorrection(record_, write(bytes));
        output_ = ::testing::internal::GetCapturedStdout();
        return ok;
    }
    // Points into record_ without owning anything, so fetch it again after record_ has been reset.
    const LensCorrectionData::EmbeddedLensProfile* profile() const {
        return record_.lensCorrection.embeddedProfile.get();
    }

    test::TempDir dir_;
    SarvikExifData record_;
    std::string output_;
};

TEST_F(FujifilmLensCorrectionTest, RealContainerOpens) {
    VUSK_REQUIRE_TESTDATA(raf, "raw-metadata-only/exiftool_FujiFilm.raf");
    EXPECT_TRUE(readFujifilmLensCorrection(record_, raf.string()));
}

TEST_F(FujifilmLensCorrectionTest, OtherFilesAreNoContainer) {
    // One wrong letter in the eight-letter mark is enough to refuse the file. An empty file and a
    // missing path must return false as well.
    EXPECT_FALSE(read("FUJIFILN and more bytes"));
    EXPECT_EQ(output_, "Not a FUJIFILM file: '" + (dir_ / "lens.raf").string() + "'\n");
    EXPECT_FALSE(read(""));
    EXPECT_FALSE(readFujifilmLensCorrection(record_, (dir_ / "missing.raf").string()));
    EXPECT_EQ(profile(), nullptr);
}

TEST_F(FujifilmLensCorrectionTest, ContainerWithoutLensDataMakesNoProfile) {
    for (bool big : {true, false}) {
        EXPECT_TRUE(read(RafBuilder(big).withoutFujifilmDirectory().bytes()));
        EXPECT_TRUE(read(RafBuilder(big).bytes()));  // empty sub-directory
        EXPECT_EQ(profile(), nullptr);
    }
}

TEST_F(FujifilmLensCorrectionTest, DistortionCurveRunsThroughItsKnots) {
    const std::vector<std::int32_t> values{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The pairs act as knots 0.1 to 0.9 with equal values, and A = 110 gives a scale of 1. The
    // curve is thus the identity up to 0.9: at 0.05 it lies halfway between the start (0, 0) and
    // the first knot (0.1, 0.1).
    ASSERT_TRUE(read(RafBuilder(true).add({0xF00B, 110, 9, knotsThenValues(values)}).bytes()));
    ASSERT_NE(profile(), nullptr);
    const grfx::curve_t& d = profile()->distortion;
    ASSERT_EQ(d.values.size(), grfx::curve_t::kSampleCount);
    EXPECT_EQ(d.values[0], 0.0f);  // y0 = 0 below the first knot
    EXPECT_NEAR(at(d, 0.05f), 0.05f, 1e-3f);
    EXPECT_NEAR(at(d, 0.5f), 0.5f, 1e-3f);
    EXPECT_NEAR(at(d, 0.95f), 0.9f, 1e-3f);  // flat at the last value
    EXPECT_TRUE(profile()->vignetting.values.empty());
    EXPECT_TRUE(profile()->aberrationFirstHalf.values.empty());
    EXPECT_EQ(output_, "");

    // A scales the distortion values by A / 110.
    record_ = {};
    ASSERT_TRUE(read(RafBuilder(true).add({0xF00B, 220, 9, knotsThenValues(values)}).bytes()));
    // 220 / 110 = 2, so the value 0.5 at knot 0.5 becomes 1.0.
    EXPECT_NEAR(at(profile()->distortion, 0.5f), 1.0f, 1e-3f);
}

TEST_F(FujifilmLensCorrectionTest, AberrationSplitsItsValuesIntoHalves) {
    std::vector<std::int32_t> values(18);
    for (int i = 0; i < 9; ++i) values[i] = i + 1, values[9 + i] = -(i + 1);
    ASSERT_TRUE(read(RafBuilder(false).add({0xF00F, 2, 9, knotsThenValues(values), 0}).bytes()));
    // The 28 is nine knots plus two halves of nine values, and one element in front of them.
    EXPECT_EQ(output_, "ChromaticAberrationParams: 28 elements\n");
    ASSERT_NE(profile(), nullptr);
    // Scaled by A = 2.
    EXPECT_NEAR(at(profile()->aberrationFirstHalf, 0.3f), 0.6f, 1e-3f);
    // The third value of the second half is -3 / 10, and times 2 that gives -0.6.
    EXPECT_NEAR(at(profile()->aberrationSecondHalf, 0.3f), -0.6f, 1e-3f);
    EXPECT_EQ(profile()->aberrationSecondHalf.values[0], 0.0f);
    EXPECT_TRUE(profile()->distortion.values.empty());
}

TEST_F(FujifilmLensCorrectionTest, VignettingStartsFromOne) {
    std::vector<Fraction> fractions;
    for (int i = 1; i <= 9; ++i) fractions.push_back({i, 10});
    for (int i = 1; i <= 9; ++i) fractions.push_back({100 - 5 * i, 1});  // percent
    // A is 0 here and the expected values are still not zero, so A must not scale this curve.
    ASSERT_TRUE(read(RafBuilder(true).add({0xF010, 0, 9, fractions}).bytes()));
    EXPECT_EQ(output_, "VignettingParams: 19 elements\n");
    ASSERT_NE(profile(), nullptr);
    EXPECT_EQ(profile()->vignetting.values[0], 1.0f);
    EXPECT_NEAR(at(profile()->vignetting, 0.1f), 0.95f, 1e-3f);
    // The last value is 100 - 5 * 9 = 55 percent at knot 0.9, and it is held up to 1.0.
    EXPECT_NEAR(at(profile()->vignetting, 1.0f), 0.55f, 1e-3f);
}

TEST_F(FujifilmLensCorrectionTest, ByteOrderOfTheRawSectionDecides) {
    const Block block{0xF00B, 110, 9, knotsThenValues({3, 1, 4, 1, 5, 9, 2, 6, 5})};
    ASSERT_TRUE(read(RafBuilder(true).add(block).bytes()));
    // Copied out, because resetting record_ drops the profile it came from.
    const std::vector<float> bigEndianCurve = profile()->distortion.values;
    record_ = {};
    ASSERT_TRUE(read(RafBuilder(false).add(block).bytes()));
    // The same numbers stored in either byte order must give identical samples, hence no
    // tolerance.
    EXPECT_EQ(profile()->distortion.values, bigEndianCurve);
    EXPECT_NEAR(at(profile()->distortion, 0.6f), 0.9f, 1e-3f);
}

TEST_F(FujifilmLensCorrectionTest, BlocksThatFormNoCurveAreSkipped) {
    const std::vector<std::int32_t> nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<Fraction> zeroDenominator = knotsThenValues(nine);
    // Index 12 is the fourth value after the nine knots. A single fraction that cannot be divided
    // discards the whole block.
    zeroDenominator[12].second = 0;
    struct Case {
        const char* name;
        Block block;
    };
    // Each block is refused for a reason of its own. K = 18 takes all 18 pairs as knots and leaves
    // no values; nine aberration values cannot fill two halves of nine. The largest K overflows if
    // anything is added to it. A count of 2^31 times eight bytes is 2^34, which wraps to 0 in 32
    // bits, so a size check in that width would let it pass.
    const Case cases[] = {
        {"K = 0", {0xF00B, 110, 0, knotsThenValues(nine)}},
        {"K negative", {0xF00B, 110, -3, knotsThenValues(nine)}},
        {"no values", {0xF00B, 110, 18, knotsThenValues(nine)}},
        {"K past the block", {0xF00B, 110, std::numeric_limits<std::int32_t>::max(), knotsThenValues(nine)}},
        {"more values than knots", {0xF010, 110, 9, knotsThenValues({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}},
        {"aberration halves shorter than the knots", {0xF00F, 1, 9, knotsThenValues(nine)}},
        {"zero denominator", {0xF00B, 110, 9, zeroDenominator}},
        {"count of 2^31", {0xF00B, 110, 9, knotsThenValues(nine), 0x80000000u}},
        {"count past the file", {0xF00B, 110, 9, knotsThenValues(nine), 4000}},
        {"count of one", {0xF00B, 110, 9, knotsThenValues(nine), 1}},
    };
    for (const Case& c : cases) {
        record_ = {};
        EXPECT_TRUE(read(RafBuilder(true).add(c.block).bytes())) << c.name;
        EXPECT_EQ(profile(), nullptr) << c.name;
    }
}

TEST_F(FujifilmLensCorrectionTest, DamagedContainersNeverReadPastTheFile) {
    const std::string whole = RafBuilder(true)
                                  .add({0xF00B, 110, 9, knotsThenValues({1, 2, 3, 4, 5, 6, 7, 8, 9})})
                                  .add({0xF010, 0, 9, knotsThenValues({9, 8, 7, 6, 5, 4, 3, 2, 1})})
                                  .bytes();
    // Every truncation is still a container: true, and never a curve from
    // missing bytes.
    for (std::size_t length = 8; length < whole.size(); ++length) {
        record_ = {};
        EXPECT_TRUE(read(whole.substr(0, length))) << length;
        // The vignetting block comes last, so any cut loses it; a cut before
        // the end of the distortion block loses both.
        if (profile() != nullptr) {
            EXPECT_TRUE(profile()->vignetting.values.empty()) << length;
        }
        // 152 is the size of the vignetting block: 19 elements (one in front, nine knots, nine
        // values) of eight bytes. A shorter file has also lost part of the distortion block before
        // it.
        if (length < whole.size() - 152) {
            EXPECT_EQ(profile(), nullptr) << length;
        }
    }
    // Hostile offsets and counts at each level of the container.
    struct Case {
        const char* name;
        std::size_t at;
        std::string bytes;
    };
    // The positions belong to the layout RafBuilder gives this very container, so a change to the
    // builder or to the blocks above moves them. The lengths are spelled out because some of the
    // strings contain zero bytes, where a plain literal would end early.
    const Case cases[] = {
        {"meta offset past the end", 92, std::string("\xFF\xFF\xFF\xF0", 4)},
        {"raw offset past the end", 100, std::string("\x7F\xFF\xFF\xFF", 4)},
        {"meta record count", 108, std::string("\x00\x00\xFF\xFF", 4)},
        {"directory offset", 124, std::string("\xFF\xFF\xFF\xFF", 4)},
        {"directory entry count", 128, std::string("\xFF\xFF", 2)},
        {"sub-directory offset", 138, std::string("\xFF\xFF\xFF\xF0", 4)},
        {"sub-directory entry count", 146, std::string("\x10\x00", 2)},
        {"block offset", 156, std::string("\xFF\xFF\xFF\xFF", 4)},
    };
    for (const Case& c : cases) {
        std::string bytes = whole;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        record_ = {};
        EXPECT_TRUE(read(bytes)) << c.name;
        // Only distortion has to be gone: the damaged block offset belongs to the first block, so
        // the vignetting block may still be read.
        if (profile() != nullptr) {
            EXPECT_TRUE(profile()->distortion.values.empty()) << c.name;
        }
    }
}

TEST(MakeKnotCurve, InterpolatesBetweenKnotsAndFromTheStartValue) {
    // The repeated knot at 0.75 makes a segment of zero width, which must not lead to a division
    // by zero. At 0.125 the curve is halfway from the start value 0.5 to 1.0, so 0.75; at 0.5 it
    // is halfway from 1 to 3, so 2.
    const grfx::curve_t curve = makeKnotCurve({0.25f, 0.75f, 0.75f}, {1.0f, 3.0f, 3.0f}, 0.5f);
    struct Case {
        float x, expected;
    };
    for (const Case& c : {Case{0.0f, 0.5f}, Case{0.125f, 0.75f}, Case{0.25f, 1.0f}, Case{0.5f, 2.0f}, Case{0.9f, 3.0f},
                          Case{1.0f, 3.0f}})
        EXPECT_NEAR(curve.lookup(c.x), c.expected, 1e-3f) << c.x;
    // Fewer knots than values cannot be walked: the start value throughout.
    EXPECT_EQ(makeKnotCurve({0.5f}, {1.0f, 2.0f}, 0.25f).lookup(0.75f), 0.25f);
}

TEST_F(FujifilmLensCorrectionTest, DumpListsTheDirectory) {
    // Big-endian directory at offset 4: a sub-directory entry and a ciphered one.
    std::string bytes("junk", 4);
    auto put = [&bytes](std::uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // The offsets below count from the start of the file: 4 bytes of junk, 2 for the count, two
    // entries of 12 and 4 closing bytes reach 34. The sub-directory takes 2 + 12 bytes, which puts
    // "ABC" at 48.
    put(2, 2);
    put(0x2010, 2), put(13, 2), put(1, 4), put(34, 4);
    put(0x9405, 2), put(7, 2), put(3, 4), put(48, 4);
    put(0, 4);
    put(1, 2);  // sub-directory at 34
    put(0x1234, 2), put(3, 2), put(1, 4), put(0, 4);
    bytes += "ABC";
    const std::string path = write(bytes, "notes.bin");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(dumpMakerNoteDirectory(path, 4, true));
    // The nested entry 0x1234 is listed after both outer ones, not directly below the entry that
    // leads to it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ID 0x2010 type: 13\nID 0x9405 type: 7\nID 0x1234 type: 3\n0xA\n");
    // The file is only 51 bytes long, so a directory at 1000 must be reported as a failure.
    EXPECT_FALSE(dumpMakerNoteDirectory(path, 1000, true));
    EXPECT_FALSE(dumpMakerNoteDirectory((dir_ / "missing").string(), 0, true));
}

}  // namespace
}  // namespace vusk
