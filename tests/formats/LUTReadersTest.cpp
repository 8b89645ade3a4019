/*
 * Checks the readers of four LUT text formats, from raw text or sample files to the mapper that
 * loadLUT returns. Most tests build a file as a string, read it through readCube or readAs, and
 * compare the status, the message and the filled tables. A reader keeps its status, domain and
 * entries after read, and flatMode must be set before read, since it decides whether the nested or
 * the flat table is filled. The text builders can write one lattice in each format, so the readers
 * can be compared although the formats order their rows differently.
 */
#include "formats/LUTReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "common/TestUtil.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// With a reader passed in, the caller can look at the tables after the call; without one a local
// reader is used and just the status survives.
LUTReadStatus readCube(const std::string& text, LUTCube* reader = nullptr) {
    LUTCube local;
    LUTCube& cube = reader ? *reader : local;
    std::istringstream in(text);
    return cube.read(in);
}

TEST(LUTCube, MalformedFilesEndWithTheirStatus) {
    // Two rows fill a 1-D table of size 2 but fall short of the 8 that a 3-D table of size 2
    // needs.
    const std::string rows2 = "0 0 0\n1 0 0\n";
    // Boundaries to keep: the first line may hold 251 characters before its line break, and 252 is
    // too many; sizes run to 256 a side in 3-D and 65536 in 1-D; a domain's maximum must lie
    // strictly above its minimum on each channel, with 0 as the minimum when the file gives none.
    // Blank lines and lines starting with # are skipped, while an indented # counts as a broken
    // row.
    struct Case {
        const char* name;
        std::string text;
        LUTReadStatus status;
    } cases[] = {
        {"1-D", "LUT_1D_SIZE 2\n" + rows2, LUTReadStatus::Ok},
        {"comments and blank lines", "# c\n\nTITLE \"x\"\n  \nLUT_1D_SIZE 2\n# row\n" + rows2, LUTReadStatus::Ok},
        {"carriage returns only", "LUT_1D_SIZE 2\r0 0 0\r1 1 1\r", LUTReadStatus::Ok},
        {"no size", "TITLE \"x\"\n" + rows2, LUTReadStatus::SizeOutOfRange},
        {"size 1", "LUT_1D_SIZE 1\n0 0 0\n", LUTReadStatus::SizeOutOfRange},
        {"3-D size too big", "LUT_3D_SIZE 257\n", LUTReadStatus::SizeOutOfRange},
        {"1-D size too big", "LUT_1D_SIZE 65537\n", LUTReadStatus::SizeOutOfRange},
        {"negative size", "LUT_3D_SIZE -4\n", LUTReadStatus::SizeOutOfRange},
        {"two sizes", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n", LUTReadStatus::BadKeyword},
        {"unknown keyword", "LUT_2D_SIZE 2\n", LUTReadStatus::BadKeyword},
        {"title without quote", "TITLE x\nLUT_1D_SIZE 2\n" + rows2, LUTReadStatus::TitleWithoutQuote},
        {"reversed domain", "DOMAIN_MIN 0 0 1\nDOMAIN_MAX 1 1 0.5\nLUT_1D_SIZE 2\n" + rows2,
         LUTReadStatus::DomainReversed},
        {"equal domain", "DOMAIN_MIN 0 0.5 0\nDOMAIN_MAX 1 0.5 1\nLUT_1D_SIZE 2\n" + rows2,
         LUTReadStatus::DomainReversed},
        {"domain not numbers", "DOMAIN_MIN a b c\nLUT_1D_SIZE 2\n" + rows2, LUTReadStatus::StreamFailed},
        {"short row", "LUT_1D_SIZE 2\n0 0 0\n1 0\n", LUTReadStatus::BadTableRow},
        {"missing rows", "LUT_3D_SIZE 2\n" + rows2, LUTReadStatus::UnexpectedEnd},
        {"empty", "", LUTReadStatus::FirstLineTooLong},
        {"first line too long", std::string(300, 'x') + "\n", LUTReadStatus::FirstLineTooLong},
        {"first line of 251", std::string(1, '#') + std::string(250, 'x') + "\nLUT_1D_SIZE 2\n" + rows2,
         LUTReadStatus::Ok},
        {"first line of 252", std::string(1, '#') + std::string(251, 'x') + "\nLUT_1D_SIZE 2\n" + rows2,
         LUTReadStatus::FirstLineTooLong},
        {"two titles", "TITLE \"a\"\nTITLE \"b\"\nLUT_1D_SIZE 2\n" + rows2, LUTReadStatus::BadKeyword},
        {"1-D then 3-D size", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + rows2, LUTReadStatus::BadKeyword},
        {"3-D size 1", "LUT_3D_SIZE 1\n0 0 0\n", LUTReadStatus::SizeOutOfRange},
        {"DOMAIN_MAX 1 0 1", "DOMAIN_MAX 1 0 1\nLUT_1D_SIZE 2\n" + rows2, LUTReadStatus::DomainReversed},
        {"domain 0 0 0 to 2 4 8", "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 4 8\nLUT_1D_SIZE 2\n" + rows2, LUTReadStatus::Ok},
        {"four-number row", "LUT_1D_SIZE 2\n0 0 0 9\n1 0 0 9\n", LUTReadStatus::Ok},
        {"comments between rows", "LUT_1D_SIZE 2\n0 0 0\n# note\n\n1 0 0\n", LUTReadStatus::Ok},
        {"indented '#' is a row", "LUT_1D_SIZE 2\n0 0 0\n  # note\n1 0 0\n", LUTReadStatus::BadTableRow},
        // A tiny file that claims the largest lattice stops before allocating it.
        {"256 cube without rows", "LUT_3D_SIZE 256\n0 0 0\n", LUTReadStatus::UnexpectedEnd},
    };
    for (const auto& c : cases) EXPECT_EQ(readCube(c.text), c.status) << c.name;
}

TEST(LUTCube, ThreeDRowsRunRedFastestAndFlatModeKeepsThatOrder) {
    std::string text = "TITLE \"order\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 2 1\nLUT_3D_SIZE 2\n";
    // Red is the innermost loop, so it changes from row to row. Green takes 0 and 2, matching its
    // domain, so the test also shows that entries are stored as written, not scaled to 0..1.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += std::to_string(r) + " " + std::to_string(g * 2) + " " + std::to_string(b) + "\n";
    LUTCube cube;
    ASSERT_EQ(readCube(text, &cube), LUTReadStatus::Ok);
    EXPECT_EQ(cube.title, "order");
    EXPECT_TRUE(cube.is3D);
    EXPECT_EQ(cube.domainMax[1], 2.0f);
    // The nested table is indexed red, green, blue: entry [1][0][0] comes from the second row of
    // the file.
    EXPECT_EQ(cube.table3D[1][0][0], PixelRGB<float>(1, 0, 0));
    EXPECT_EQ(cube.table3D[0][1][1], PixelRGB<float>(0, 2, 1));

    LUTCube flat;
    flat.flatMode = true;
    ASSERT_EQ(readCube(text, &flat), LUTReadStatus::Ok);
    EXPECT_TRUE(flat.table3D.empty());
    EXPECT_EQ(flat.flatSize, 2);
    ASSERT_EQ(flat.flatTable.size(), 8u);
    // (b * N + g) * N + r
    EXPECT_EQ(flat.flatTable[1], (std::array<float, 4>{1, 0, 0, 0}));
    // Index 6 is (1 * 2 + 1) * 2 + 0: blue 1, green 1, red 0. The fourth float of an entry is 0.
    EXPECT_EQ(flat.flatTable[6], (std::array<float, 4>{0, 2, 1, 0}));

    // Written and read back, the same table.
    std::ostringstream out;
    ASSERT_EQ(cube.write(out), LUTReadStatus::Ok);
    LUTCube again;
    ASSERT_EQ(readCube(out.str(), &again), LUTReadStatus::Ok);
    EXPECT_EQ(again.table3D, cube.table3D);
    EXPECT_EQ(again.title, "order");
}

TEST(LUTCube, RowsBeyondTheThirdNumberAreIgnoredAndTheDomainIsKept) {
    LUTCube cube;
    // The rows carry a fourth number, and a comment and a blank line stand between them; neither
    // may shift the entries. The domain does not rescale them either: the second row stays (1, 2,
    // 3).
    ASSERT_EQ(readCube("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 4 8\nLUT_1D_SIZE 2\n0 0 0 9\n# c\n\n1 2 3 4\n", &cube),
              LUTReadStatus::Ok);
    EXPECT_FALSE(cube.is3D);
    EXPECT_EQ(cube.domainMax, (std::array<float, 3>{2, 4, 8}));
    ASSERT_EQ(cube.table1D.size(), 2u);
    EXPECT_EQ(cube.table1D[1], PixelRGB<float>(1, 2, 3));
    EXPECT_TRUE(cube.table3D.empty());
}

// What read wrote on the log stream.
std::string logOf(const std::function<void()>& fn) {
    std::ostringstream log;
    // std::clog is shared by the whole program, so its buffer is swapped just for the call; it
    // must be put back before log is destroyed, or the stream would keep a dangling pointer.
    std::streambuf* const old = std::clog.rdbuf(log.rdbuf());
    fn();
    std::clog.rdbuf(old);
    return log.str();
}

TEST(LUTCube, BareCarriageReturnsAreReadAndReportedOnce) {
    const std::string info = "INFO: This file uses non-compliant line separator \\r (0x0D)\n";
    struct Case {
        const char* name;
        std::string text, log;
    } cases[] = {
        {"bare \\r", "LUT_1D_SIZE 2\r0 0 0\r1 1 1\r", info},
        {"\\r\\n", "LUT_1D_SIZE 2\r\n0 0 0\r\n1 1 1\r\n", ""},
        {"\\n", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", ""},
    };
    for (const Case& c : cases) {
        LUTCube cube;
        // Comparing the whole log shows that the note appears one time for three carriage returns,
        // and that files with \r\n or \n log nothing.
        EXPECT_EQ(logOf([&] { EXPECT_EQ(readCube(c.text, &cube), LUTReadStatus::Ok) << c.name; }), c.log) << c.name;
        ASSERT_EQ(cube.table1D.size(), 2u) << c.name;
        EXPECT_EQ(cube.table1D[1], PixelRGB<float>(1, 1, 1)) << c.name;
    }
}

// 24 hex digits of three little-endian floats, as look files hold them.
std::string hexRGB(const PixelRGB<float>& c, bool lower = false) {
    std::string out;
    for (float v : {c.r, c.g, c.b}) {
        unsigned char bytes[4];
        // Copies the float's bytes as they lie in memory, which gives the files' order on a
        // little-endian machine: 1.0f is 0x3F800000 and becomes 0000803F.
        std::memcpy(bytes, &v, 4);
        for (unsigned char b : bytes) {
            // Two digits and the terminating null that snprintf adds.
            char two[3];
            std::snprintf(two, sizeof two, lower ? "%02x" : "%02X", b);
            out += two;
        }
    }
    return out;
}

// One lattice written in each format, the entry of (r, g, b) being colour(r, g, b).
using LatticeColour = std::function<PixelRGB<float>(int, int, int)>;

// The n^3 rows of the lattice, red fastest or blue fastest.
std::string rowsText(int n, const LatticeColour& colour, bool redFastest) {
    // The row order belongs to the format, so the builders below pick it. With redFastest the
    // second row is colour(1, 0, 0), otherwise colour(0, 0, 1). Default stream output keeps six
    // significant digits, so colours given here should be short numbers if they are to be compared
    // exactly.
    std::ostringstream out;
    for (int slow = 0; slow < n; ++slow)
        for (int mid = 0; mid < n; ++mid)
            for (int fast = 0; fast < n; ++fast) {
                const PixelRGB<float> c = redFastest ? colour(fast, mid, slow) : colour(slow, mid, fast);
                out << c.r << ' ' << c.g << ' ' << c.b << "\n";
            }
    return out.str();
}

std::string cubeText(int n, const LatticeColour& colour) {
    return "LUT_3D_SIZE " + std::to_string(n) + "\n" + rowsText(n, colour, true);
}

// The mesh line spreads n input points over 0 to 1023 with integer division: for n = 3 it reads 0
// 511 1023. n must be at least 2. The rows run blue fastest in this format.
std::string threeDLText(int n, const LatticeColour& colour) {
    std::ostringstream mesh;
    mesh << "3DMESH\n";
    for (int i = 0; i < n; ++i) mesh << (i ? " " : "") << i * 1023 / (n - 1);
    return mesh.str() + "\n" + rowsText(n, colour, false);
}

// Three pre-LUT blocks come before the size, one per channel, each of two points mapping 0..1 to
// itself. The size is stated per axis, and the rows run red fastest.
std::string cspText(int n, const LatticeColour& colour) {
    const std::string size = std::to_string(n);
    return "CSPLUTV100\n3D\n\n2\n0.0 1.0\n0.0 1.0\n2\n0.0 1.0\n0.0 1.0\n2\n0.0 1.0\n0.0 1.0\n\n" + size + " " + size +
           " " + size + "\n" + rowsText(n, colour, true);
}

// size is inserted as given, so a caller can pass it with or without quotes; the data string gets
// its own pair of quotes.
std::string lookText(const std::string& size, const std::string& data) {
    return "<?xml version=\"1.0\" ?>\n<look>\n  <LUT>\n    <size>" + size + "</size>\n    <data>\"\n      " + data +
           "\"\n    </data>\n  </LUT>\n</look>\n";
}

// An entry is 24 hex digits with no separator inside it, and entries are written red fastest.
std::string lookData(int n, const LatticeColour& colour, bool lower = false) {
    std::string data;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                data += hexRGB(colour(r, g, b), lower);
                // Lines of 64 digits, as the files break them.
                if (data.size() % 65 == 64) data += "\n      ";
            }
    return data;
}

std::shared_ptr<BaseLUTReader> readAs(const std::string& extension, const std::string& text, bool flat = false) {
    auto reader = makeLUTReader("lut." + extension);
    if (!reader) return nullptr;
    // The flag has to be set before read. The result of read is dropped here, as the reader keeps
    // it in status for the tests to look at.
    reader->flatMode = flat;
    std::istringstream in(text);
    reader->read(in);
    return reader;
}

TEST(LUTReaders, EveryFormatFillsTheLatticeAndTheRedFastestFlatTable) {
    const int n = 3;
    // Offsets of 10 and 20 tell the channels apart, so an entry that landed on the wrong axis
    // shows.
    const LatticeColour colour = [](int r, int g, int b) { return PixelRGB<float>(r, 10 + g, 20 + b); };
    struct Case {
        const char* extension;
        std::string text;
        // The domain's expected upper end: 4095 for the 3dl text, 1 for the others.
        float top;
    } cases[] = {
        {"cube", cubeText(n, colour), 1.0f},
        {"3dl", threeDLText(n, colour), 4095.0f},
        {"csp", cspText(n, colour), 1.0f},
        {"look", lookText("\"3\"", lookData(n, colour)), 1.0f},
        {"look", lookText("3", lookData(n, colour, true)), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // The text is read twice, since one reader fills either table3D or flatTable.
        const auto lattice = readAs(c.extension, c.text);
        const auto flat = readAs(c.extension, c.text, true);
        ASSERT_TRUE(lattice && flat);
        ASSERT_EQ(lattice->status, LUTReadStatus::Ok);
        ASSERT_EQ(flat->status, LUTReadStatus::Ok);
        EXPECT_TRUE(lattice->is3D);
        EXPECT_EQ(lattice->domainMax, (std::array<float, 3>{c.top, c.top, c.top}));
        ASSERT_EQ(lattice->table3D.size(), static_cast<std::size_t>(n));
        EXPECT_TRUE(flat->table3D.empty());
        EXPECT_EQ(flat->flatSize, n);
        ASSERT_EQ(flat->flatTable.size(), static_cast<std::size_t>(n * n * n));
        for (int r = 0; r < n; ++r)
            for (int g = 0; g < n; ++g)
                for (int b = 0; b < n; ++b) {
                    const PixelRGB<float> want = colour(r, g, b);
                    EXPECT_EQ(lattice->table3D[r][g][b], want) << r << g << b;
                    // The colour (1, 2, 0) is at (0 * 3 + 2) * 3 + 1 = 7 and holds 1, 12, 20, 0.
                    // For 3dl, whose rows run blue fastest, this shows that the reader reorders
                    // them.
                    EXPECT_EQ(flat->flatTable[(b * n + g) * n + r], (std::array<float, 4>{want.r, want.g, want.b, 0}))
                        << r << g << b;
                }
    }
}

TEST(LUTReaders, MalformedFilesOfTheOtherFormatsEndWithTheirStatus) {
    const LatticeColour grey = [](int r, int, int) { return PixelRGB<float>(0.5f * r); };
    // Eight entries of 24 digits, 192 in all. The look cases vary this length: 191 is refused, a
    // single odd digit at 193 is let through, and 194 is refused again.
    const std::string data2 = lookData(2, grey);
    // The number of values on the mesh line is the lattice size, so 300 of them exceed the limit
    // of 256.
    std::string mesh300;
    for (int i = 0; i < 300; ++i) mesh300 += std::to_string(i) + " ";
    mesh300.pop_back();
    // The first number after Mesh is an exponent m for 2^m + 1 points a side: Mesh 8 asks for 257
    // and is out of range, while Mesh 7 asks for 129 and fails later, when the rows run out.
    struct Case {
        const char* name;
        const char* extension;
        std::string text;
        LUTReadStatus status;
        bool allocates = false;  // the error comes after the table was made
    } cases[] = {
        {"3dl mesh of 300", "3dl", "3DMESH\n" + mesh300 + "\n0 0 0\n", LUTReadStatus::SizeOutOfRange},
        {"3dl mesh of 1", "3dl", "3DMESH\n0\n0 0 0\n", LUTReadStatus::SizeOutOfRange},
        {"3dl Mesh 8", "3dl", "Mesh 8 12\n0 0 0\n", LUTReadStatus::SizeOutOfRange},
        {"3dl Mesh without numbers", "3dl", "Mesh a b\n0 0 0\n", LUTReadStatus::StreamFailed},
        {"3dl Mesh 7 without rows", "3dl", "Mesh 7 12\n0 0 0\n", LUTReadStatus::UnexpectedEnd},
        {"3dl short row", "3dl", "0 1023\n0 0 0\n0 0\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n",
         LUTReadStatus::BadTableRow, true},
        {"3dl no numbers", "3dl", "3DMESH\nLUT8\n", LUTReadStatus::UnexpectedEnd},
        {"csp size -5", "csp", "CSPLUTV100\n3D\n2\n0 1\n0 1\n-5 -5 -5\n", LUTReadStatus::SizeOutOfRange},
        {"csp size 257", "csp", "CSPLUTV100\n3D\n2\n0 1\n0 1\n257 257 257\n", LUTReadStatus::SizeOutOfRange},
        {"csp range not numbers", "csp", "CSPLUTV100\n3D\n2\nx y\n0 1\n2 2 2\n", LUTReadStatus::StreamFailed},
        {"csp empty range", "csp", "CSPLUTV100\n3D\n2\n1 1\n0 1\n3 3 3\n", LUTReadStatus::DomainReversed},
        {"csp without pre-LUT", "csp", "CSPLUTV100\n3D\n", LUTReadStatus::UnexpectedEnd},
        {"look size 100000", "look", lookText("100000", data2), LUTReadStatus::SizeOutOfRange},
        {"look size 0", "look", lookText("\"0\"", ""), LUTReadStatus::SizeOutOfRange},
        {"look one digit short", "look", lookText("2", data2.substr(0, data2.size() - 1)), LUTReadStatus::BadTableRow},
        {"look one digit more", "look", lookText("2", data2 + "0"), LUTReadStatus::Ok},
        {"look two digits more", "look", lookText("2", data2 + "00"), LUTReadStatus::BadTableRow},
        {"look without data", "look", "<look><LUT><size>2</size></LUT></look>\n", LUTReadStatus::UnexpectedEnd},
        {"look without LUT", "look", "<look></look>\n", LUTReadStatus::UnexpectedEnd},
    };
    for (const Case& c : cases) {
        const auto reader = readAs(c.extension, c.text);
        ASSERT_TRUE(reader) << c.name;
        EXPECT_EQ(reader->status, c.status) << c.name;
        // A file refused for its header or for the amount of its data must not leave a table
        // behind; the case marked allocates fails at a single bad row, after the table exists.
        if (c.status != LUTReadStatus::Ok && !c.allocates) {
            EXPECT_TRUE(reader->table3D.empty()) << c.name;
        }
        // The readers of these formats cannot write.
        std::ostringstream out;
        // write repeats the status of a failed read; after a good read it returns NotRead, and in
        // both cases nothing reaches the stream.
        EXPECT_EQ(reader->write(out), c.status == LUTReadStatus::Ok ? LUTReadStatus::NotRead : c.status) << c.name;
        EXPECT_TRUE(out.str().empty()) << c.name;
    }
}

// Every status reaches the user as a sentence that says where the file went
// wrong, never as the status's name.
TEST(LUTReaders, EveryStatusIsSaidInASentenceWithItsLine) {
    const std::string rows2 = "0 0 0\n1 0 0\n";
    struct Case {
        const char* extension;
        std::string text;
        LUTReadStatus status;
        std::string sentence;
    } cases[] = {
        {"cube", "", LUTReadStatus::FirstLineTooLong, "the file is empty"},
        {"cube", std::string(300, 'x'), LUTReadStatus::FirstLineTooLong,
         "no line break in the first 252 characters: not a LUT file"},
        {"cube", "# a\n\nLUT_1D_SIZE 2\n0 0 0\n1 0\n", LUTReadStatus::BadTableRow, "line 5: expected three numbers"},
        {"cube", "LUT_2D_SIZE 2\n", LUTReadStatus::BadKeyword,
         "line 1: not a keyword of the format, or one given twice"},
        {"cube", "TITLE \"a\"\n# b\nTITLE \"c\"\n", LUTReadStatus::BadKeyword,
         "line 3: not a keyword of the format, or one given twice"},
        {"cube", "# t\nTITLE x\n", LUTReadStatus::TitleWithoutQuote, "line 2: the title is not in double quotes"},
        {"cube", "DOMAIN_MIN a b c\n", LUTReadStatus::StreamFailed, "line 1: a value is not a number"},
        {"cube", "DOMAIN_MIN 0 0 1\nDOMAIN_MAX 1 1 0.5\nLUT_1D_SIZE 2\n" + rows2, LUTReadStatus::DomainReversed,
         "the domain's maximum is not above its minimum on every channel"},
        {"cube", "\nLUT_3D_SIZE 257\n", LUTReadStatus::SizeOutOfRange,
         "line 2: the table's size is out of range (2 to 256 a side, 2 to 65536 entries in one dimension)"},
        // The first row is read again as the table's start: its line is not counted twice.
        {"cube", "TITLE \"x\"\n" + rows2, LUTReadStatus::SizeOutOfRange, "no line gives the table's size"},
        {"cube", "LUT_1D_SIZE 3\n0 0 0\n0 0\n", LUTReadStatus::BadTableRow, "line 3: expected three numbers"},
        {"cube", "LUT_3D_SIZE 2\n" + rows2, LUTReadStatus::UnexpectedEnd, "the file ends before its table is complete"},
        {"3dl", "0 1023\n0 0 0\n0 0\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n", LUTReadStatus::BadTableRow,
         "line 3: expected three numbers"},
        {"3dl", "Mesh a b\n0 0 0\n", LUTReadStatus::StreamFailed, "line 1: a value is not a number"},
        {"csp", "CSPLUTV100\n3D\n2\n0 1\n0 1\n257 257 257\n", LUTReadStatus::SizeOutOfRange,
         "line 6: the table's size is out of range (2 to 256 a side, 2 to 65536 entries in one dimension)"},
        {"look", lookText("2", "00"), LUTReadStatus::BadTableRow,
         "the data does not hold as many entries as the size says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        const auto reader = readAs(c.extension, c.text);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->status, c.status);
        EXPECT_EQ(reader->statusText(), c.sentence);
    }
    // loadLUT gives the same sentence.
    TempDir dir;
    const std::string empty = (dir / "empty.cube").string();
    // The temporary stream creates the file and closes it at the end of the statement, leaving it
    // with no bytes.
    std::ofstream(empty).flush();
    std::string why;
    // On failure loadLUT returns a null pointer and puts the reason in why.
    EXPECT_FALSE(loadLUT(empty, &why));
    EXPECT_EQ(why, "the file is empty");
}

TEST(LUTLook, DecodesLittleEndianFloatsInEitherCase) {
    // No file is read, so the domain is the default one and its lower end is 0, the value that
    // replaces a NaN.
    LUTLook look;
    // 0000003F is the bytes 00 00 00 3F, lowest first, so the word is 0x3F000000, or 0.5; likewise
    // 000080BF is 0xBF800000, or -1. The last case holds NaNs with either sign bit.
    struct Case {
        const char* digits;
        PixelRGB<float> want;
    } cases[] = {
        {"0000803F0000803F0000803F", {1.0f, 1.0f, 1.0f}},
        {"0000003F000080BF00000000", {0.5f, -1.0f, 0.0f}},
        {"0000003f000080bf0000803f", {0.5f, -1.0f, 1.0f}},
        // A NaN becomes the channel's lower domain end.
        {"0000C07F0000803F0000C0FF", {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) EXPECT_EQ(look.decodeHexRGB(c.digits), c.want) << c.digits;
}

// The two numbers after Mesh, a and b, give 2^a + 1 points a side and a top of 2^b - 1: Mesh 1 12
// means 3 points and 4095, Mesh 2 10 means 5 points and 1023. Without them, the count of numbers
// on the mesh line gives the size, and the top is 4095.
TEST(LUT3DL, AMeshHeaderSetsSizeAndDepth) {
    // Rows of the identity lattice, blue fastest, in integers.
    const auto rows = [](int n) {
        std::string text;
        for (int r = 0; r < n; ++r)
            for (int g = 0; g < n; ++g)
                for (int b = 0; b < n; ++b)
                    text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        int n;
        float top;
    } cases[] = {
        {"Mesh, then its mesh line", "Mesh 1 12\n0 512 1023\n" + rows(3), 3, 4095.0f},
        // Without a mesh line the first line of numbers is already the first row.
        {"Mesh, then the first row", "3DMESH\nMesh 2 10\n\n" + rows(5), 5, 1023.0f},
        {"mesh line alone", "# a\n0 512 1023\n" + rows(3), 3, 4095.0f},
    };
    for (const Case& c : cases) {
        const auto reader = readAs("3dl", c.text);
        ASSERT_EQ(reader->status, LUTReadStatus::Ok) << c.name;
        EXPECT_EQ(reader->domainMax, (std::array<float, 3>{c.top, c.top, c.top})) << c.name;
        ASSERT_EQ(reader->table3D.size(), static_cast<std::size_t>(c.n)) << c.name;
        // Three different numbers make this entry show a mix-up of the axes.
        EXPECT_EQ(reader->table3D[0][1][2], PixelRGB<float>(0, 1, 2)) << c.name;
        const float last = static_cast<float>(c.n - 1);
        EXPECT_EQ(reader->table3D[c.n - 1][c.n - 1][c.n - 1], PixelRGB<float>(last, last, last)) << c.name;
    }
}

TEST(LUTReaders, ChosenByExtension) {
    EXPECT_TRUE(makeLUTReader("/a/look.cube"));
    EXPECT_TRUE(makeLUTReader("/a/LOOK.CUBE"));
    EXPECT_TRUE(std::dynamic_pointer_cast<LUTCube>(makeLUTReader("A.CUBE")));
    EXPECT_TRUE(std::dynamic_pointer_cast<LUT3DL>(makeLUTReader("/a/look.3dl")));
    EXPECT_TRUE(std::dynamic_pointer_cast<LUTCSP>(makeLUTReader("/a/look.Csp")));
    EXPECT_TRUE(std::dynamic_pointer_cast<LUTLook>(makeLUTReader("/a/b.look")));
    // Matching ignores case and looks at the last extension alone, so a.3DL.bak is refused, and a
    // bare name such as cube has no extension to match.
    for (const char* path : {"a.cub", "a.3DL.bak", "/a/look.txt", "/a/cube", "noextension"})
        EXPECT_FALSE(makeLUTReader(path)) << path;
    std::string why;
    EXPECT_FALSE(loadLUT("/nonexistent/look.cube", &why));
    EXPECT_EQ(why, "it cannot be opened");
    // This path does not exist either, so the message shows that the missing reader is reported
    // ahead of the missing file.
    EXPECT_FALSE(loadLUT("/nonexistent/look.xyz", &why));
    EXPECT_EQ(why, "no reader for its extension");
}

TEST(LUTReaders, RealFilesLoadAsTheirMappers) {
    VUSK_REQUIRE_TESTDATA(grey, "lut/obs_grayscale.cube");
    VUSK_REQUIRE_TESTDATA(identity1D, "lut/obs_original_1d.cube");
    VUSK_REQUIRE_TESTDATA(iridas3D, "lut/ocio_iridas_3d.cube");
    VUSK_REQUIRE_TESTDATA(iridas1D, "lut/ocio_iridas_1d.cube");

    // The cast checks the choice loadLUT makes: a 3-D file gives a tetrahedral mapper, a 1-D file
    // a linear one.
    const auto greyMapper = std::dynamic_pointer_cast<TetrahedralLUTMapper>(loadLUT(grey.string()));
    ASSERT_TRUE(greyMapper);
    EXPECT_EQ(greyMapper->size, 32);
    // Three unequal channels must come out as grey, so the equality is the table's work, not the
    // input's.
    const PixelRGB<float> g = greyMapper->map({0.8f, 0.3f, 0.1f});
    EXPECT_NEAR(g.r, g.g, 1e-5f);
    EXPECT_NEAR(g.g, g.b, 1e-5f);

    const auto identity = std::dynamic_pointer_cast<LinearLUTMapper>(loadLUT(identity1D.string()));
    ASSERT_TRUE(identity);
    for (float v : {0.0f, 0.13f, 0.5f, 0.97f, 1.0f}) {
        // Different values per channel show that the one-dimensional table treats the channels
        // separately.
        const PixelRGB<float> m = identity->map({v, 1.0f - v, v * 0.5f});
        EXPECT_NEAR(m.r, v, 1e-4f);
        EXPECT_NEAR(m.g, 1.0f - v, 1e-4f);
        EXPECT_NEAR(m.b, v * 0.5f, 1e-4f);
    }

    EXPECT_TRUE(std::dynamic_pointer_cast<TetrahedralLUTMapper>(loadLUT(iridas3D.string())));
    // 5 entries over the domains (-2..2, 1..2, 0..1): entry 1 is (0, 0.1, 0.2).
    const auto iridas = std::dynamic_pointer_cast<LinearLUTMapper>(loadLUT(iridas1D.string()));
    ASSERT_TRUE(iridas);
    EXPECT_EQ(iridas->size, 5);
    EXPECT_EQ(iridas->domainMin, (std::array<float, 3>{-2, 1, 0}));
    // Over 5 entries an input of 0.25 falls at position 1. Red 0 on the domain -2..2 becomes 0.5,
    // and green 0.1 on 1..2 becomes -0.9: results are rescaled by the domain and not clamped.
    const PixelRGB<float> m = iridas->map({0.25f, 0.25f, 0.25f});
    EXPECT_NEAR(m.r, (0.0f + 2.0f) / 4.0f, 1e-6f);
    EXPECT_NEAR(m.g, (0.1f - 1.0f) / 1.0f, 1e-6f);
    EXPECT_NEAR(m.b, 0.2f, 1e-6f);
    // Halfway between entries 1 and 2, clamped below 0 to entry 0.
    EXPECT_NEAR(iridas->map({0.375f, 0, 0}).r, (0.2f + 2.0f) / 4.0f, 1e-6f);
    // An input of -3 is below the range, so entry 0, with red -1, is read: (-1 + 2) / 4 = 0.25.
    EXPECT_NEAR(iridas->map({-3.0f, 0, 0}).r, (-1.0f + 2.0f) / 4.0f, 1e-6f);
}

TEST(LUTReaders, RealFilesReadWithTheirStatusSizeDomainAndEntries) {
    // One spot check of a table. An entry such as (1, 0, 0) can also pin the row order, since
    // reading the rows in another order would put a different row's value there.
    struct Entry {
        int r, g, b;
        PixelRGB<float> value;
    };
    // clang-format off
    struct Case {
        const char* file;
        LUTReadStatus status;
        int size;  // lattice points per axis; 1-D entries as a negative count
        std::array<float, 3> lo, hi;
        std::vector<Entry> entries;  // a 1-D entry has its index in r
    } cases[] = {
        {"ocio_iridas_1d.cube", LUTReadStatus::Ok, -5, {-2, 1, 0}, {2, 2, 1}, {{4, 0, 0, {1.0f, 2.1f, 3.2f}}}},
        {"ocio_iridas_3d.cube", LUTReadStatus::Ok, 2, {0, 1, 0}, {2, 2, 1},
         {{1, 0, 0, {2, 0, 0}}, {0, 1, 1, {0, 2, 2}}}},
        {"obs_grayscale.cube", LUTReadStatus::Ok, 32, {0, 0, 0}, {1, 1, 1},
         {{1, 0, 0, PixelRGB<float>(0.006858064f)}, {0, 0, 0, PixelRGB<float>(0.0f)}}},
        {"obs_original_1d.cube", LUTReadStatus::Ok, -32, {0, 0, 0}, {1, 1, 1}, {{1, 0, 0, PixelRGB<float>(0.0322581f)}}},
        {"ocio_resolve_1d3d.cube", LUTReadStatus::BadKeyword, 0, {0, 0, 0}, {1, 1, 1}, {}},
        {"ocio_discreet-3d-lut.3dl", LUTReadStatus::Ok, 17, {0, 0, 0}, {4095, 4095, 4095},
         {{0, 0, 0, {17, 17, 17}}, {0, 0, 1, {0, 0, 68}}}},
        {"ocio_lustre_33x33x33.3dl", LUTReadStatus::Ok, 33, {0, 0, 0}, {4095, 4095, 4095},
         {{0, 0, 0, {2, 4, 4}}, {0, 0, 1, {0, 30, 71}}}},
        {"ocio_lut3d_arbitrary.csp", LUTReadStatus::Ok, 2, {0, 0, 0}, {1, 1, 1},
         {{1, 0, 0, {1.1f, 0.1f, 0.1f}}, {0, 0, 1, {0.1f, 0.1f, 1.1f}}}},
        {"ocio_lut3d_red-only.csp", LUTReadStatus::Ok, 2, {0, 0, 0}, {1, 1, 1},
         {{1, 0, 0, {0, 0, 0}}, {0, 0, 1, {1, 0, 0}}}},
        {"ocio_test_8cube.look", LUTReadStatus::Ok, 8, {0, 0, 0}, {1, 1, 1},
         {{1, 0, 0, {0.042714282f, 0.042714287f, 0.042714287f}}, {7, 7, 7, {1, 1, 1}}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string relative = std::string("lut/") + c.file;
        VUSK_REQUIRE_TESTDATA(path, relative);
        const auto reader = makeLUTReader(path.string());
        ASSERT_TRUE(reader);
        // Binary mode hands line ends to the reader unchanged on platforms where text mode would
        // translate them.
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(reader->read(in), c.status);
        if (c.status != LUTReadStatus::Ok) {
            // A file the reader refuses must give no mapper either; its size and domain are not
            // compared.
            EXPECT_FALSE(loadLUT(path.string()));
            continue;
        }
        EXPECT_EQ(reader->domainMin, c.lo);
        EXPECT_EQ(reader->domainMax, c.hi);
        if (c.size < 0) {
            ASSERT_EQ(reader->table1D.size(), static_cast<std::size_t>(-c.size));
            for (const Entry& e : c.entries) EXPECT_EQ(reader->table1D[e.r], e.value);
            EXPECT_TRUE(std::dynamic_pointer_cast<LinearLUTMapper>(loadLUT(path.string())));
        } else {
            ASSERT_EQ(reader->table3D.size(), static_cast<std::size_t>(c.size));
            for (const Entry& e : c.entries) EXPECT_EQ(reader->table3D[e.r][e.g][e.b], e.value) << e.r << e.g << e.b;
            // Loading the same path again through loadLUT shows that the mapper takes over the
            // size and upper domain end found by the reader.
            const auto mapper = std::dynamic_pointer_cast<TetrahedralLUTMapper>(loadLUT(path.string()));
            ASSERT_TRUE(mapper);
            EXPECT_EQ(mapper->size, c.size);
            EXPECT_EQ(mapper->domainMax, c.hi);
        }
    }
}

}  // namespace
