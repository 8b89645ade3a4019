/*
 * Exercises the Plist readers and writers through gtest, with values held as trees of boost::any.
 * Small helpers turn a tree into binary or XML bytes and read bytes back, so many tests are a
 * round trip through readText and one of the writers, judged by expectSameTree. Other tests
 * compare output with documents spelled out byte by byte, or feed hand-built documents from
 * binaryDocument to the reader. Failure tests check the error raised and also that the caller's
 * output value, stream or buffer is left as it was. Each test builds its own data, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <boost/locale/encoding_errors.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/TestUtil.h"
#include "formats/Plist.h"

using namespace vusk;

namespace {

// Binary mode matters for both forms: text mode may translate line ends, which would shift the
// offsets a binary document depends on.
boost::any readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    boost::any root;
    Plist::readStream(in, root);
    return root;
}

boost::any readText(const std::string& text) {
    std::istringstream in(text);
    boost::any root;
    Plist::readStream(in, root);
    return root;
}

// Takes ints so that values such as 0xFF can stand in a braced list without a narrowing error.
// Zero bytes are kept, which a plain C string literal passed to std::string would cut off.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

std::string binaryOf(const boost::any& value) {
    std::vector<char> out;
    Plist::writeBinaryBuffer(out, value);
    return std::string(out.begin(), out.end());
}

std::string xmlOf(const boost::any& value) {
    std::ostringstream out;
    Plist::writeXmlStream(out, value);
    return out.str();
}

// Emits the lowest width bytes of v, highest first: bigEndian(300, 2) gives 01 2C. Bytes above the
// width are dropped silently, so the caller must choose a width that holds the value. The width
// may not exceed 8, since a shift by 64 bits is undefined.
std::string bigEndian(std::uint64_t v, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// A binary document of the given objects, object 0 first, with one-byte
// offsets while they fit and two-byte ones after.
std::string binaryDocument(const std::vector<std::string>& objects, int refSize = 1) {
    // The list must not be empty, because offsets.back() is read below. refSize only goes into the
    // trailer; callers have to encode the references inside their objects with that same width.
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    // Offsets grow with each object, so the last one is the largest and decides the width for the
    // whole table.
    const int offsetSize = offsets.back() > 0xFF ? 2 : 1;
    const std::size_t tableStart = out.size();
    for (std::size_t offset : offsets) out += bigEndian(offset, offsetSize);
    // The trailer is 32 bytes: six zeros, the offset size, the reference size, then the object
    // count, the top object number and the table start in eight bytes each. Counted from the end,
    // the offset size is at size - 26, the reference size at size - 25 and the last byte of the
    // top object number at size - 9. Tests below patch those positions directly.
    out += std::string(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    out += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(tableStart, 8);
    return out;
}

// Eight bytes long, so the first object of a binary document sits at offset 8. The expected offset
// tables below start with 0x08 for that reason.
const std::string kHeader = "bplist00";

// Two trees are equal when they hold the same types and values; reals
// within a relative tolerance (the XML form keeps six digits).
void expectSameTree(const boost::any& a, const boost::any& b, double tolerance, const std::string& where) {
    // Comparing the types first lets the casts on b below succeed without throwing. A failed
    // ASSERT returns from this call only, so the callers further up go on to compare the siblings.
    ASSERT_EQ(a.type(), b.type()) << where;
    if (const auto* d = boost::any_cast<Plist::Dictionary>(&a)) {
        const auto& e = boost::any_cast<const Plist::Dictionary&>(b);
        ASSERT_EQ(d->size(), e.size()) << where;
        for (const auto& [key, value] : *d) {
            // Guards e.at(key), which would throw on an absent key. Together with the equal sizes
            // it also proves that b has no extra keys.
            ASSERT_TRUE(e.count(key)) << where << "/" << key;
            expectSameTree(value, e.at(key), tolerance, where + "/" + key);
        }
    } else if (const auto* v = boost::any_cast<Plist::Array>(&a)) {
        const auto& w = boost::any_cast<const Plist::Array&>(b);
        ASSERT_EQ(v->size(), w.size()) << where;
        for (std::size_t i = 0; i < v->size(); ++i)
            expectSameTree((*v)[i], w[i], tolerance, where + "[" + std::to_string(i) + "]");
    } else if (const auto* r = boost::any_cast<double>(&a)) {
        // With a tolerance of 0 the difference must be exactly 0. The bound scales with the value,
        // so a real of 0.0 has to match exactly under any tolerance.
        EXPECT_NEAR(*r, boost::any_cast<double>(b), std::abs(*r) * tolerance) << where;
    } else if (const auto* s = boost::any_cast<std::string>(&a)) {
        EXPECT_EQ(*s, boost::any_cast<std::string>(b)) << where;
    } else if (const auto* i = boost::any_cast<long long>(&a)) {
        EXPECT_EQ(*i, boost::any_cast<long long>(b)) << where;
    } else if (const auto* t = boost::any_cast<bool>(&a)) {
        EXPECT_EQ(*t, boost::any_cast<bool>(b)) << where;
    } else if (const auto* data = boost::any_cast<Plist::Data>(&a)) {
        EXPECT_EQ(*data, boost::any_cast<Plist::Data>(b)) << where;
    } else {
        // Anything not matched above is taken to be a date. A tree holding another type, or two
        // empty values, ends in bad_any_cast here instead of passing unnoticed.
        EXPECT_EQ(boost::any_cast<Plist::Date>(a), boost::any_cast<Plist::Date>(b)) << where;
    }
}

// Reads the bytes and writes back what was read in both forms; only the
// documented exceptions may come out.
void expectOnlyDocumentedFailures(const std::string& input, const std::string& what) {
    try {
        boost::any root;
        // The writers run only if this read succeeds, so an input that is damaged yet still
        // readable also tests both writers on the tree it gives.
        Plist::readMemory(input.data(), static_cast<long long>(input.size()), root);
        std::vector<char> out;
        Plist::writeXmlBuffer(out, root);
        Plist::writeBinaryBuffer(out, root);
    } catch (const Plist::Error&) {
    } catch (const boost::locale::conv::conversion_error&) {
    } catch (const std::exception& e) {
        // Handlers are tried in order, and conversion_error is itself a std::exception. It
        // therefore has to be caught before this one, or an allowed failure would be reported.
        ADD_FAILURE() << what << ": " << e.what();
    }
}

}  // namespace

TEST(PlistTest, ReadsTheXmlAndBinaryFormsAlike) {
    VUSK_REQUIRE_TESTDATA(xml, "plist/exiftool_PLIST-xml.plist");
    VUSK_REQUIRE_TESTDATA(bin, "plist/exiftool_PLIST-bin.plist");
    for (const auto& path : {xml, bin}) {
        const auto root = boost::any_cast<Plist::Dictionary>(readFile(path));
        EXPECT_EQ(boost::any_cast<long long>(root.at("TestInteger")), 256) << path;
        EXPECT_DOUBLE_EQ(boost::any_cast<double>(root.at("TestReal")), 1.4) << path;
        EXPECT_TRUE(boost::any_cast<bool>(root.at("TestBoolean"))) << path;
        EXPECT_EQ(boost::any_cast<std::string>(root.at("TestString")), "ExifTool PLIST test") << path;
        EXPECT_EQ(boost::any_cast<std::string>(root.at("TestUnicode")), "Ex\u00eefT\u00f6\u00f8l PLIST t\u00e9st")
            << path;
        const auto array = boost::any_cast<Plist::Array>(root.at("TestArray"));
        ASSERT_EQ(array.size(), 3u) << path;
        EXPECT_EQ(boost::any_cast<std::string>(array[2]), "three") << path;
        const auto data = boost::any_cast<Plist::Data>(root.at("TestData"));
        EXPECT_EQ(std::string(data.begin(), data.end()), "<dummy data>") << path;
        EXPECT_EQ(boost::any_cast<Plist::Date>(root.at("TestDate")).toXmlText(), "2013-02-22T12:49:10Z") << path;
        const auto dict = boost::any_cast<Plist::Dictionary>(root.at("TestDict"));
        EXPECT_EQ(boost::any_cast<std::string>(dict.at("Author")), "Phil") << path;
    }
    // No tolerance is needed here: both files were written elsewhere, so no real has passed
    // through the six-digit XML writer.
    expectSameTree(readFile(xml), readFile(bin), 0.0, "exiftool");
}

TEST(PlistTest, RealFilesReadAndSurviveBothWriters) {
    struct Case {
        const char* file;
        const char* failure;  // null: the file reads
    };
    const Case cases[] = {
        {"exiftool_PLIST-bin.plist", nullptr},
        {"exiftool_PLIST-xml.plist", nullptr},
        {"rustplist_binary.plist", nullptr},
        {"rustplist_xml.plist", nullptr},
        {"rustplist_utf16_bplist.plist", nullptr},
        {"rustplist_book.plist", nullptr},
        {"photoprism_IMG_4120.AAE", nullptr},
        {"rustplist_binary_NSKeyedArchiver.plist", "This type is not supported"},
    };
    for (const auto& c : cases) {
        VUSK_REQUIRE_TESTDATA(path, std::string("plist/") + c.file);
        if (c.failure) {
            // The value placed here must survive the failed read, which shows that readStream
            // assigns its result only once the whole document has been understood.
            boost::any kept = std::string("before");
            std::ifstream in(path, std::ios::binary);
            try {
                Plist::readStream(in, kept);
                ADD_FAILURE() << c.file << ": no error";
            } catch (const Plist::Error& e) {
                EXPECT_STREQ(e.what(), c.failure) << c.file;
            }
            EXPECT_EQ(boost::any_cast<std::string>(kept), "before") << c.file;
            continue;
        }
        const boost::any root = readFile(path);
        expectSameTree(root, readText(binaryOf(root)), 0.0, std::string(c.file) + " binary");
        // Six significant digits can be off by half a unit in the sixth, at worst about 5e-6 of
        // the value, as for a real just above 1. The tolerance of 1e-5 covers that, while the
        // binary round trip above must be exact.
        expectSameTree(root, readText(xmlOf(root)), 1e-5, std::string(c.file) + " xml");
    }

    VUSK_REQUIRE_TESTDATA(binary, "plist/rustplist_binary.plist");
    VUSK_REQUIRE_TESTDATA(xml, "plist/rustplist_xml.plist");
    const auto fromBinary = boost::any_cast<Plist::Dictionary>(readFile(binary));
    const auto fromXml = boost::any_cast<Plist::Dictionary>(readFile(xml));
    // The binary form's 16-byte integer keeps its low 64 bits; the XML text
    // beyond the range saturates, and a hexadecimal text has no decimal digit.
    EXPECT_EQ(boost::any_cast<long long>(fromBinary.at("BiggestNumber")), -1);
    EXPECT_EQ(boost::any_cast<long long>(fromXml.at("BiggestNumber")), LLONG_MAX);
    EXPECT_EQ(boost::any_cast<long long>(fromXml.at("SmallestNumber")), LLONG_MIN);
    EXPECT_EQ(boost::any_cast<long long>(fromXml.at("HexademicalNumber")), 0);
    EXPECT_EQ(boost::any_cast<std::string>(fromXml.at("Blank")), "");
}

TEST(PlistTest, BinaryEncodingsAreByteExact) {
    // Start of the trailer for small documents: six zeros, then one-byte offsets and one-byte
    // references.
    const std::string trailer1 = std::string(6, '\0') + "\x01\x01";
    // Builds an eight-byte big-endian number from a value below 256. It serves both for the object
    // count and for the start of the offset table, with zero8 as the top object number between
    // them.
    const auto count = [](int n) { return std::string(7, '\0') + static_cast<char>(n); };
    const std::string zero8(8, '\0');
    struct Case {
        const char* what;
        boost::any value;
        std::string encoding;
    };
    // Offsets past 64 KiB and object numbers past 65535 take three bytes:
    // an array of one 70000-byte data object and true, and an array of
    // 65537 falses.
    const Plist::Data big(70000, 'd');
    // The array marker and its two references fill offsets 8 to 10, so the data object starts at
    // 11. Its marker and four-byte count take six bytes, which puts true at 11 + 6 + 70000 = 70017
    // and the offset table at 70018.
    const std::string threeByteOffsets = kHeader + bytes({0xA2, 1, 2, 0x4F, 0x12}) + bigEndian(big.size(), 4) +
                                         std::string(big.begin(), big.end()) + "\x09" + bigEndian(8, 3) +
                                         bigEndian(11, 3) + bigEndian(70017, 3) + std::string(6, '\0') + "\x03\x01" +
                                         count(3) + zero8 + bigEndian(70018, 8);
    const Plist::Array falses(65537, boost::any(false));
    // The count does not fit in the marker's low four bits, so 0xAF says that an integer with the
    // count follows. Equal values are not shared: 65537 falses give 65537 objects numbered from 1,
    // and with the array itself 65538 in all.
    std::string threeByteReferences = kHeader + bytes({0xAF, 0x12}) + bigEndian(falses.size(), 4);
    for (std::uint64_t number = 1; number <= falses.size(); ++number) threeByteReferences += bigEndian(number, 3);
    // The falses begin after 8 + 6 + 3 * 65537 = 196625 bytes. Each is one byte long, so their
    // offsets rise by one.
    const std::uint64_t firstFalse = threeByteReferences.size();
    threeByteReferences += std::string(falses.size(), '\x08') + bigEndian(8, 3);
    for (std::uint64_t i = 0; i < falses.size(); ++i) threeByteReferences += bigEndian(firstFalse + i, 3);
    threeByteReferences += std::string(6, '\0') + "\x03\x03" + bigEndian(falses.size() + 1, 8) + zero8 +
                           bigEndian(firstFalse + falses.size(), 8);
    // Objects are numbered with a dictionary's keys first, in sorted order, and then its values,
    // each followed by its own children. In the seven-object case a and b are 1 and 2, the array
    // is 3 with elements 4 and 5, and "xy" is 6, hence the references 1, 2, 3, 6. For {a: 1} the
    // dictionary is at 8, the key at 8 + 3 = 0x0B, the integer at 0x0D and the table at 0x0F.
    const Case cases[] = {
        {"empty dictionary", Plist::Dictionary{}, kHeader + "\xD0" + "\x08" + trailer1 + count(1) + zero8 + count(9)},
        {"{a: 1}", Plist::Dictionary{{"a", 1}},
         kHeader + bytes({0xD1, 1, 2, 0x51, 'a', 0x10, 1, 0x08, 0x0B, 0x0D}) + trailer1 + count(3) + zero8 +
             count(0x0F)},
        {"seven objects", Plist::Dictionary{{"b", std::string("xy")}, {"a", Plist::Array{1LL, true}}},
         kHeader + bytes({0xD2, 1,    2,    3,   6,   0x51, 'a',  0x51, 'b',  0xA2, 4,    5,   0x10,
                          1,    0x09, 0x52, 'x', 'y', 0x08, 0x0D, 0x0F, 0x11, 0x14, 0x16, 0x17}) +
             trailer1 + count(7) + zero8 + count(0x1A)},
        {"300", 300, kHeader + bytes({0x11, 0x01, 0x2C, 0x08}) + trailer1 + count(1) + zero8 + count(0x0B)},
        {"-1 as a long", -1L,
         kHeader + bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08}) + trailer1 + count(1) + zero8 +
             count(0x11)},
        {"0.0", 0.0, kHeader + bytes({0x22, 0, 0, 0, 0, 0x08}) + trailer1 + count(1) + zero8 + count(0x0D)},
        {"1.0f", 1.0f,
         kHeader + bytes({0x23, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x08}) + trailer1 + count(1) + zero8 + count(0x11)},
        {"-0.0 keeps its sign", -0.0,
         kHeader + bytes({0x23, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x08}) + trailer1 + count(1) + zero8 + count(0x11)},
        {"4294967295 in four bytes", 4294967295LL,
         kHeader + bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x08}) + trailer1 + count(1) + zero8 + count(0x0D)},
        {"three-byte offsets", Plist::Array{big, true}, threeByteOffsets},
        {"three-byte references", falses, threeByteReferences},
    };
    // The number cases fix the chosen widths. Non-negative integers take the shortest form that
    // holds them, 300 two bytes and 4294967295 four, while -1 needs all eight because the
    // four-byte form reads as unsigned. Positive zero is a four-byte real; 1.0f and -0.0 are
    // written with eight.
    for (const auto& c : cases) {
        const std::string encoded = binaryOf(c.value);
        EXPECT_EQ(encoded, c.encoding) << c.what;
        // What the encoding reads back as encodes to the same bytes.
        EXPECT_EQ(binaryOf(readText(c.encoding)), c.encoding) << c.what;
        std::ostringstream stream;
        Plist::writeBinaryStream(stream, c.value);
        EXPECT_EQ(stream.str(), encoded) << c.what;
    }
    // 42 is the 8-byte header, one object byte, one offset and the 32-byte trailer. With {a: 1}
    // the objects take 3 + 2 + 2 bytes and the table three, giving 8 + 7 + 3 + 32 = 50.
    EXPECT_EQ(binaryOf(Plist::Dictionary{}).size(), 42u);
    EXPECT_EQ(binaryOf(Plist::Dictionary{{"a", 1}}).size(), 50u);

    // A key of 20 bytes takes its count as an integer after the marker.
    const std::string key(20, 'k');
    const std::string keyed = binaryOf(Plist::Dictionary{{key, true}});
    // The key starts at 11, after the header, the dictionary marker and two references. 0x5F
    // defers the count to the integer 0x10 0x14, which is 20.
    EXPECT_EQ(keyed.substr(11, 3 + 20), bytes({0x5F, 0x10, 0x14}) + key);
    // More than 256 objects need two-byte references.
    const std::string wide = binaryOf(Plist::Array(300, boost::any(false)));
    // This is the reference size in the trailer. 300 booleans plus the array make 301 objects, too
    // many to number in one byte.
    EXPECT_EQ(wide[wide.size() - 25], '\x02');
    expectSameTree(Plist::Array(300, boost::any(false)), readText(wide), 0.0, "300 booleans");
    // Offsets take four bytes only past 16 MiB.
    const Plist::Array huge{Plist::Data(std::size_t{1} << 24, 'h'), true};
    const std::string fourByteOffsets = binaryOf(huge);
    EXPECT_EQ(fourByteOffsets[fourByteOffsets.size() - 26], '\x04');
    // The last table entry ends where the 32-byte trailer begins, so a four-byte entry starts at
    // size - 36. It points at true, which follows 8 header bytes, 3 array bytes, 6 bytes of data
    // marker and count, and the 2^24 data bytes.
    EXPECT_EQ(fourByteOffsets.substr(fourByteOffsets.size() - 36, 4), bigEndian((std::size_t{1} << 24) + 17, 4));
    expectSameTree(huge, readText(fourByteOffsets), 0.0, "four-byte offsets");
}

TEST(PlistTest, BinaryObjectsDecode) {
    struct Case {
        const char* what;
        std::string object;
        boost::any value;
    };
    // A marker's low four bits give the length, and for UTF-16 strings that counts 16-bit units,
    // not characters. The pair D83D DE00 has length 2 and yields one character: 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, four bytes in UTF-8. A four-byte real comes back as a double, and a
    // date of 0.0 is the start of 2001.
    const Case cases[] = {
        {"four unsigned bytes", bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF}), 4294967295LL},
        {"eight signed bytes", bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -1LL},
        {"single-precision real", bytes({0x22, 0x3F, 0x80, 0x00, 0x00}), 1.0},
        {"UTF-16 string", bytes({0x62, 0x00, 0x41, 0x00, 0xE9}), std::string("A\xC3\xA9")},
        {"UTF-16 pair", bytes({0x62, 0xD8, 0x3D, 0xDE, 0x00}), std::string("\xF0\x9F\x98\x80")},
        {"single-byte string left as it is", bytes({0x52, 0xC3, 0xA9}), std::string("\xC3\xA9")},
        {"date", bytes({0x33, 0, 0, 0, 0, 0, 0, 0, 0}), Plist::Date(1, 1, 2001, 0, 0, 0, true)},
        {"data", bytes({0x42, 0, 0xFF}), Plist::Data{'\0', '\xFF'}},
    };
    for (const auto& c : cases) expectSameTree(c.value, readText(binaryDocument({c.object})), 0.0, c.what);

    // The root is object 0 whatever the trailer names.
    std::string topOne = binaryDocument({bytes({0x09}), bytes({0x08})});
    // Patches the last byte of the top object number, so the trailer names object 1, which is
    // false. The read must still give true, object 0.
    topOne[topOne.size() - 9] = 1;
    EXPECT_TRUE(boost::any_cast<bool>(readText(topOne)));
}

TEST(PlistTest, XmlTextIsExact) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    struct Case {
        const char* what;
        boost::any value;
        std::string body;
    };
    // The explicit length of 8 carries the zero byte and the d after it into the string; the XML
    // text ends at the zero byte, so the d is not written. The short and the long are widened to
    // the same integer text as a long long.
    const Case cases[] = {
        {"{a: 1}", Plist::Dictionary{{"a", 1}}, "\t<dict>\n\t\t<key>a</key>\n\t\t<integer>1</integer>\n\t</dict>\n"},
        {"empty dictionary", Plist::Dictionary{}, "\t<dict />\n"},
        {"booleans", Plist::Array{true, false}, "\t<array>\n\t\t<true />\n\t\t<false />\n\t</array>\n"},
        {"reals as %g", Plist::Array{3.14159265, 1e-7, 0.5f, 1.2345678e6, 2.0},
         "\t<array>\n\t\t<real>3.14159</real>\n\t\t<real>1e-07</real>\n\t\t<real>0.5</real>\n"
         "\t\t<real>1.23457e+06</real>\n\t\t<real>2</real>\n\t</array>\n"},
        {"integer types", Plist::Array{-5L, short{-5}, LLONG_MAX},
         "\t<array>\n\t\t<integer>-5</integer>\n\t\t<integer>-5</integer>\n"
         "\t\t<integer>9223372036854775807</integer>\n\t</array>\n"},
        {"escapes and a zero byte", std::string("a<b&c>\0d", 8), "\t<string>a&lt;b&amp;c&gt;</string>\n"},
        {"date", Plist::Date(1, 11, 2019, 9, 30, 5, true), "\t<date>2019-01-11T09:30:05Z</date>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlOf(c.value), head + c.body + "</plist>\n") << c.what;
        // The leading x must be gone afterwards: the buffer writer replaces old contents and does
        // not append.
        std::vector<char> buffer{'x'};
        Plist::writeXmlBuffer(buffer, c.value);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), xmlOf(c.value)) << c.what;
    }
}

TEST(PlistTest, XmlReading) {
    const auto plist = [](const std::string& body) { return "<plist version=\"1.0\">" + body + "</plist>"; };
    struct Case {
        const char* what;
        std::string text;
        boost::any value;
    };
    // Integer text is read leniently: leading blanks are skipped, digits are taken up to the first
    // other character, no digits give 0, and values out of range stick at the nearest limit. The
    // content of a true element is ignored and fractions of a second are dropped. bplist01 differs
    // from the binary header only in its last character, so it goes to the XML parser and fails
    // there.
    const Case cases[] = {
        {"blank-only string", plist("<string>   </string>"), std::string()},
        {"CR LF in a string", plist("<string>a\r\nb</string>"), std::string("a\nb")},
        {"CDATA", plist("<string><![CDATA[<x>]]></string>"), std::string("<x>")},
        {"integer with blank, sign and letters", plist("<integer> -42abc</integer>"), -42LL},
        {"integer of letters", plist("<integer>abc</integer>"), 0LL},
        {"integer beyond the range", plist("<integer>99999999999999999999</integer>"), LLONG_MAX},
        {"integer below the range", plist("<integer>-99999999999999999999</integer>"), LLONG_MIN},
        {"real", plist("<real>2.5e3</real>"), 2500.0},
        {"true with content", plist("<true>no</true>"), true},
        {"later key wins", plist("<dict><key>b</key><true/><key>a</key><false/><key>b</key><string>x</string></dict>"),
         Plist::Dictionary{{"a", false}, {"b", std::string("x")}}},
        {"empty array", plist("<array/>"), Plist::Array{}},
        {"fractional date", plist("<date>2019-01-11T09:30:05.5Z</date>"), Plist::Date(1, 11, 2019, 9, 30, 5, true)},
        {"short text", "<plist><true/></plist>", true},
        {"bplist01 is XML", "bplist01", boost::any()},
    };
    for (const auto& c : cases) {
        // An empty value in the table marks a text that must be refused.
        if (c.value.empty()) {
            EXPECT_THROW(readText(c.text), Plist::Error) << c.what;
            continue;
        }
        expectSameTree(c.value, readText(c.text), 0.0, c.what);
    }
}

TEST(PlistTest, Base64) {
    // Returns the base64 text between the data tags together with the bytes it came from. The i *
    // 7 pattern wraps at 256, so the data covers high bytes and zero as well as printable
    // characters; 6 is the length of the opening tag.
    const auto dataText = [](std::size_t n) {
        Plist::Data data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 7);
        const std::string xml = xmlOf(data);
        const std::size_t from = xml.find("<data>") + 6;
        return std::make_pair(xml.substr(from, xml.find("</data>") - from), data);
    };
    struct Encoding {
        std::size_t size;
        std::size_t lineBreakAt;  // npos: none
        std::size_t length;
    };
    // A line break follows each full line of 72 characters, even one that ends the text. 54 bytes
    // make 72 characters plus CR LF, 74 in all; 55 bytes make 76 + 2 = 78; 108 bytes make two full
    // lines, 2 * (72 + 2) = 148.
    for (const auto& c : {Encoding{54, 72, 74}, Encoding{55, 72, 78}, Encoding{0, std::string::npos, 0},
                          Encoding{1, std::string::npos, 4}, Encoding{108, 72, 148}}) {
        const auto [text, data] = dataText(c.size);
        EXPECT_EQ(text.size(), c.length) << c.size;
        EXPECT_EQ(text.find("\r\n"), c.lineBreakAt) << c.size;
        EXPECT_EQ(boost::any_cast<Plist::Data>(readText(xmlOf(data))), data) << c.size;
    }
    // Byte 54 of the pattern is 54 * 7 = 378, which wraps to 122. Alone in its group it encodes as
    // eg==, right after the first line and its break.
    EXPECT_EQ(dataText(55).first.substr(74), "eg==");
    EXPECT_EQ(dataText(108).first.substr(146), "\r\n");

    struct Decoding {
        const char* text;
        const char* bytes;
    };
    // Blanks and foreign characters are skipped, so a group may continue across them. The first =
    // ends the decoding: what follows is ignored, and a group with only one character before it
    // gives no byte. A last group without padding, as in QQ, is dropped as well.
    const Decoding decodings[] = {
        {"QUJD", "ABC"},          {"QQ==", "A"}, {"QUI=", "AB"},      {"QQ", ""},
        {" Q U\r\nJ\tD ", "ABC"}, {"=QUJD", ""}, {"QUJDQ=JD", "ABC"}, {"QUJD==QUJD", "ABC"},
        {"QUJD!QUJD", "ABCABC"},  {"", ""},
    };
    for (const auto& c : decodings) {
        const auto data =
            boost::any_cast<Plist::Data>(readText(std::string("<plist><data>") + c.text + "</data></plist>"));
        EXPECT_EQ(std::string(data.begin(), data.end()), c.bytes) << c.text;
    }
}

TEST(PlistTest, Dates) {
    struct Case {
        const char* text;
        const char* written;
        long long seconds;
    };
    // Fields out of range carry over: 2019 has 28 days in February, so day 30 becomes March 2, and
    // month 13 with second 60 becomes 00:01:00 on January 1, 2020. A zone suffix does not shift
    // the time, since +02:00 gives the same seconds as Z, and the suffix may be absent.
    const Case cases[] = {
        {"2019-01-11T09:30:05Z", "2019-01-11T09:30:05Z", 1547199005},
        {"2019-02-30T00:00:00Z", "2019-03-02T00:00:00Z", 1551484800},
        {"2019-01-11T09:30:05+02:00", "2019-01-11T09:30:05Z", 1547199005},
        {"  2019-13-01T00:00:60", "2020-01-01T00:01:00Z", 1577836860},
        {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", -1},
    };
    for (const auto& c : cases) {
        Plist::Date date;
        date.fromXmlText(c.text);
        EXPECT_EQ(date.unixSeconds(), c.seconds) << c.text;
        EXPECT_EQ(date.toXmlText(), c.written) << c.text;
    }
    for (const char* broken : {"2019-01-11", "", "yesterday"}) {
        Plist::Date date;
        EXPECT_THROW(date.fromXmlText(broken), Plist::Error) << broken;
        EXPECT_THROW(readText(std::string("<plist><date>") + broken + "</date></plist>"), Plist::Error) << broken;
    }

    struct Since2001 {
        double sinceEpoch2001;
        long long seconds;
    };
    // Fractions round down, not toward zero: -0.5 lands on the second before the start of 2001,
    // whose Unix time is 978307200.
    for (const auto& c : {Since2001{0.9, 978307200}, Since2001{-0.5, 978307199}, Since2001{1.0, 978307201}}) {
        Plist::Date date;
        date.setSecondsSince2001(c.sinceEpoch2001);
        EXPECT_EQ(date.unixSeconds(), c.seconds) << c.sinceEpoch2001;
    }
    // The arguments run month, day, year, hour, minute, second; the last one chooses UTC over
    // local time.
    Plist::Date epoch2001(1, 1, 2001, 0, 0, 0, true);
    EXPECT_EQ(epoch2001.secondsSince2001(), 0.0);
    // None of these can be converted to a whole 64-bit count of seconds, so the setter has to
    // refuse them before the cast. The check after the loop shows that a refused value leaves the
    // date unchanged.
    for (double hostile : {std::nan(""), 1e300, -1e300}) {
        EXPECT_THROW(epoch2001.setSecondsSince2001(hostile), Plist::Error) << hostile;
    }
    EXPECT_EQ(epoch2001.unixSeconds(), 978307200);

    const Plist::Date later(1, 1, 2001, 0, 1, 0, true);
    // The result is this date minus the argument, so the later date gives a positive number.
    EXPECT_EQ(later.secondsBetween(epoch2001), 60);
    EXPECT_EQ(later.compare(epoch2001), 1);
    EXPECT_EQ(epoch2001.compare(later), -1);
    EXPECT_EQ(later.compare(later), 0);
    EXPECT_TRUE(epoch2001 < later && later > epoch2001 && !(later == epoch2001));
    // Local time differs from UTC only by the zone; both name a moment now-ish.
    const Plist::Date now;
    const Plist::Date local(1, 1, 2001, 0, 0, 0, false);
    // The bound holds in whatever zone the test runs, as zones lie at most 14 hours from UTC.
    EXPECT_LE(std::llabs(local.secondsBetween(epoch2001)), 14 * 3600);
    EXPECT_GT(now.unixSeconds(), later.unixSeconds());
}

TEST(PlistTest, RefusedTypesWriteNothing) {
    // The error message carries the readable type name, so this must match character for
    // character, including the space between the closing brackets.
    const std::string name = "std::vector<unsigned char, std::allocator<unsigned char> >";
    struct Case {
        const char* what;
        boost::any value;
        std::string typeName;
    };
    // In the first case the entry a is writable and sorts before z, so a writer that sent output
    // while walking the tree would leave part of it behind. Only std::string is accepted as text
    // and only signed types as integers, hence the unsigned and C string cases.
    const Case cases[] = {
        {"bytes deep in a dictionary",
         Plist::Dictionary{{"a", 1}, {"z", Plist::Array{Plist::Dictionary{{"q", std::vector<unsigned char>{1}}}}}},
         name},
        {"unsigned", 3u, "unsigned int"},
        {"C string", static_cast<const char*>("x"), "char const*"},
        {"empty value", boost::any(), "void"},
    };
    const test::TempDir dir;
    const std::string path = (dir / "refused.plist").string();
    const std::wstring widePath = (dir / "refused-wide.plist").wstring();
    for (const auto& c : cases) {
        const std::string message = "Plist Error: Can't serialize type " + c.typeName;
        std::ostringstream stream;
        std::vector<char> buffer{'k', 'e', 'p', 't'};
        // Each writer captures the same stream and buffer by reference, so a stray byte from one
        // of them also shows up in the checks after the next.
        const std::function<void()> writers[] = {
            [&] { Plist::writeXmlStream(stream, c.value); },
            [&] { Plist::writeBinaryStream(stream, c.value); },
            [&] { Plist::writeXmlBuffer(buffer, c.value); },
            [&] { Plist::writeBinaryBuffer(buffer, c.value); },
            [&] { Plist::writeXmlFile(path.c_str(), c.value); },
            [&] { Plist::writeBinaryFile(widePath.c_str(), c.value); },
        };
        // The temporary stream is destroyed at the end of the statement, so the text is on disk
        // before a writer opens the file.
        std::ofstream(path) << "old";
        std::ofstream(std::filesystem::path(widePath)) << "old";
        for (const auto& write : writers) {
            try {
                write();
                ADD_FAILURE() << c.what << ": no error";
            } catch (const Plist::Error& e) {
                EXPECT_EQ(e.what(), message) << c.what;
            }
            EXPECT_EQ(stream.str(), "") << c.what;
            EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "kept") << c.what;
        }
        // Files differ from buffers here: the old content is gone after a refused write, leaving
        // an empty file. A caller that needs the previous file has to keep a copy.
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << c.what;
        EXPECT_EQ(std::filesystem::file_size(widePath), 0u) << c.what;
    }

    // The file writers write what the buffer writers give.
    const Plist::Dictionary tree{{"k", Plist::Data{'1'}}};
    std::vector<char> xml, binary;
    Plist::writeXmlBuffer(xml, tree);
    Plist::writeBinaryBuffer(binary, tree);
    // The paths are swapped compared with the refusals above, so both the XML and the binary file
    // writer are run with a narrow and with a wide path.
    Plist::writeXmlFile(widePath.c_str(), tree);
    Plist::writeBinaryFile(path.c_str(), tree);
    EXPECT_EQ(std::filesystem::file_size(widePath), xml.size());
    EXPECT_EQ(std::filesystem::file_size(path), binary.size());
    expectSameTree(tree, readFile(path), 0.0, "binary file");
    expectSameTree(tree, readFile(widePath), 0.0, "xml file");
}

TEST(PlistTest, WrittenXmlReadsBack) {
    Plist::Dictionary inner{{"level", 0.25f}, {"count", -3L}, {"flag", false}};
    // The narrower types are deliberate: the float and the long must come back as double and long
    // long. The reals 0.25 and 1.5 are exact both in binary and in six digits, so the XML trip
    // loses nothing.
    Plist::Dictionary root{{"\"Canon\"", inner},
                           {"name", std::string("a < b & c")},
                           {"list", Plist::Array{1.5, std::string("x")}},
                           {"blob", Plist::Data{'\0', '\xff', 'a', 'b'}},
                           {"when", Plist::Date(2, 21, 2013, 3, 29, 10, true)}};
    // readText tells the two forms apart by their first bytes, so one set of checks serves both.
    for (const std::string& text : {xmlOf(root), binaryOf(root)}) {
        const auto back = boost::any_cast<Plist::Dictionary>(readText(text));
        const auto backInner = boost::any_cast<Plist::Dictionary>(back.at("\"Canon\""));
        EXPECT_DOUBLE_EQ(boost::any_cast<double>(backInner.at("level")), 0.25);
        EXPECT_EQ(boost::any_cast<long long>(backInner.at("count")), -3);
        EXPECT_FALSE(boost::any_cast<bool>(backInner.at("flag")));
        EXPECT_EQ(boost::any_cast<std::string>(back.at("name")), "a < b & c");
        // The extra parentheses keep the commas in the braced list from splitting the macro's
        // arguments.
        EXPECT_EQ(boost::any_cast<Plist::Data>(back.at("blob")), (Plist::Data{'\0', '\xff', 'a', 'b'}));
        EXPECT_EQ(boost::any_cast<Plist::Date>(back.at("when")).toXmlText(), "2013-02-21T03:29:10Z");
        EXPECT_EQ(boost::any_cast<Plist::Array>(back.at("list")).size(), 2u);
    }
}

TEST(PlistTest, BadInputRaisesItsError) {
    // The dictionary's only key and only value both refer to object 0, the dictionary itself; the
    // array below does the same with its one element. A reader that followed these without a limit
    // would never return.
    const std::string cyclic = binaryDocument({bytes({0xD1, 0x00, 0x00})});
    const std::string selfArray = binaryDocument({bytes({0xA1, 0x00})});
    // A two-byte offset table whose one entry lacks its second byte.
    std::string oddTable = binaryDocument({bytes({0x09})});
    oddTable[oddTable.size() - 26] = 2;
    std::string tableInTrailer = binaryDocument({bytes({0x09})});
    // The one-object document is 42 bytes long, with its table at 9 and its trailer from 10. This
    // moves the table start to 0x30 = 48.
    tableInTrailer.back() = 0x30;
    std::string zeroReference = binaryDocument({bytes({0x09})});
    zeroReference[zeroReference.size() - 25] = 0;
    std::string offsetOutside = binaryDocument({bytes({0x09})});
    offsetOutside[9] = 9;  // the offset of object 0 names the offset table itself
    // The count is 0xFFFFFFFFFFFFFFF0. The text would start at 18, and 18 plus this count wraps to
    // 2 in 64-bit arithmetic, so a bounds check that simply added the two would accept it.
    const std::string eightByteCount =
        binaryDocument({bytes({0x5F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 'a'})});
    struct Case {
        const char* what;
        std::string input;
        const char* message;  // null: a Plist::Error of any text
    };
    // Messages are compared in full, spacing included. In "key abut" the key is a, joined directly
    // to the next word. Where the unknown node has no name to add, the message ends in a space. In
    // the integer key case the key and the value both refer to object 1, and the UID sits inside
    // an array so that it is reached through a reference.
    const Case cases[] = {
        {"empty", "", "Can't read zero length data"},
        {"not XML", "hello", nullptr},
        {"XML without plist", "<?xml version=\"1.0\"?><x/>", "Plist: XML unknown node type "},
        {"empty plist", "<plist></plist>", "Plist: XML unknown node type "},
        {"text in plist", "<plist>word</plist>", "Plist: XML unknown node type "},
        {"unknown element", "<plist><set/></plist>", "Plist: XML unknown node type set"},
        {"dict without key", "<plist><dict><string>a</string></dict></plist>",
         "Plist: XML dictionary key expected but not found"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>",
         "Plist: XML dictionary value expected for key abut not found"},
        {"key after key", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",
         "Plist: XML dictionary value expected for key abut found another key node"},
        {"unclosed XML", "<plist><dict>", nullptr},
        {"short binary", "bplist00\x01", nullptr},
        {"self-referencing dictionary", cyclic, nullptr},
        {"self-referencing array", selfArray, nullptr},
        {"incomplete offset entry", oddTable, "Out of bounds getRange"},
        {"offset table in the trailer", tableInTrailer, nullptr},
        {"reference size 0", zeroReference, nullptr},
        {"offset outside the object table", offsetOutside, nullptr},
        {"string past its table", binaryDocument({bytes({0x55, 'a'})}), "Out of bounds getRange"},
        {"count of 2^64 - 16", eightByteCount, "Out of bounds getRange"},
        {"reference past the objects", binaryDocument({bytes({0xA1, 0x05})}), nullptr},
        {"null object", binaryDocument({bytes({0x00})}), "Plist: null byte encountered, unsure how to parse"},
        {"fill object", binaryDocument({bytes({0x0F})}), "Plist: fill byte encountered, unsure how to parse"},
        {"unknown simple object", binaryDocument({bytes({0x0C})}), "Plist: unknown header \x0C"},
        {"UID object", binaryDocument({bytes({0xA1, 0x01}), bytes({0x80, 0x01})}), "This type is not supported"},
        {"set object", binaryDocument({bytes({0xC0})}), "This type is not supported"},
        {"integer key", binaryDocument({bytes({0xD1, 0x01, 0x01}), bytes({0x10, 0x01})}),
         "Error parsing dictionary.  Key can't be parsed as a string"},
        {"one-byte real", binaryDocument({bytes({0x20, 0x00})}), nullptr},
        {"NaN date", binaryDocument({bytes({0x33, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0})}), nullptr},
    };
    for (const auto& c : cases) {
        // A sentinel that no input in the table could produce; it must still be there after each
        // failed read.
        boost::any kept = 7LL;
        std::istringstream in(c.input);
        try {
            Plist::readStream(in, kept);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Plist::Error& e) {
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message) << c.what;
            }
        }
        EXPECT_EQ(boost::any_cast<long long>(kept), 7) << c.what;
    }

    boost::any kept = 7LL;
    EXPECT_THROW(Plist::readMemory(nullptr, 4, kept), Plist::Error);
    EXPECT_THROW(Plist::readMemory("x", 0, kept), Plist::Error);
    try {
        // Null data with length 0 has its own message, different from the one for an empty stream
        // in the table above.
        Plist::readMemory(nullptr, 0, kept);
        ADD_FAILURE() << "null data: no error";
    } catch (const Plist::Error& e) {
        EXPECT_STREQ(e.what(), "Plist: Empty plist data");
    }
    // One UTF-16 unit, D800, the first half of a pair whose second half is absent. This surfaces
    // as the conversion error of Boost.Locale and not as a Plist::Error, so callers that catch
    // only the latter would miss it.
    const std::string brokenPair = binaryDocument({bytes({0x61, 0xD8, 0x00})});
    try {
        Plist::readMemory(brokenPair.data(), static_cast<long long>(brokenPair.size()), kept);
        ADD_FAILURE() << "broken surrogate: no error";
    } catch (const boost::locale::conv::conversion_error& e) {
        EXPECT_STREQ(e.what(), "Conversion failed");
    }
    EXPECT_EQ(boost::any_cast<long long>(kept), 7);
}

TEST(PlistTest, HostileInputGivesOnlyDocumentedErrors) {
    // This is the seven-object document from the byte-exact test: 26 bytes up to the table, 7
    // offsets and the 32-byte trailer make 65. The size check guards against the cases below
    // quietly working on another layout.
    const std::string file = binaryOf(Plist::Dictionary{{"b", std::string("xy")}, {"a", Plist::Array{1LL, true}}});
    ASSERT_EQ(file.size(), 65u);
    for (std::size_t n = 1; n <= file.size(); ++n) expectOnlyDocumentedFailures(file.substr(0, n), "prefix");
    // The fixed seed gives the same sequence on each run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 random(57);
    for (int i = 0; i < 1000; ++i) {
        std::string flipped = file;
        flipped[random() % flipped.size()] = static_cast<char>(random());
        // Odd rounds also flip a single bit, possibly in the byte just replaced, which reaches
        // damage in two places such as an offset and a count.
        if (i % 2) flipped[random() % flipped.size()] ^= static_cast<char>(1 << (random() % 8));
        expectOnlyDocumentedFailures(flipped, "flip " + std::to_string(i));
    }

    // Depth 10 000 in both forms.
    std::string deepXml = "<plist>";
    for (int i = 0; i < 10000; ++i) deepXml += "<array>";
    deepXml += "<true/>";
    for (int i = 0; i < 10000; ++i) deepXml += "</array>";
    deepXml += "</plist>";
    EXPECT_THROW(readText(deepXml), Plist::Error);
    // Nesting of 256 levels reads in the binary form, 257 does not.
    for (const int levels : {256, 257}) {
        std::vector<std::string> chain;
        for (int i = 0; i < levels; ++i) {
            chain.emplace_back(1, '\xA1');
            // Each array refers to the next object. Numbers reach 256 and above, so references
            // need two bytes, matching the size 2 given to binaryDocument.
            chain.back() += bigEndian(static_cast<std::uint64_t>(i + 1), 2);
        }
        chain.push_back(bytes({0x09}));
        const std::string document = binaryDocument(chain, 2);
        if (levels == 256) {
            EXPECT_NO_THROW(readText(document));
        } else {
            EXPECT_THROW(readText(document), Plist::Error);
        }
    }
    boost::any deep = true;
    for (int i = 0; i < 10000; ++i) {
        Plist::Array level;
        // Moving the tree into the new level avoids copying it at each step, which would make the
        // work grow with the square of the depth.
        level.push_back(std::move(deep));
        deep = std::move(level);
    }
    std::vector<char> out;
    EXPECT_THROW(Plist::writeBinaryBuffer(out, deep), Plist::Error);
    EXPECT_THROW(Plist::writeXmlBuffer(out, deep), Plist::Error);

    // A few bytes that share one object at every level would expand to
    // 2^200 nodes.
    std::vector<std::string> doubling;
    // Each array names the next object twice, so the tree doubles at each of the 200 levels. That
    // depth is below the 256 levels accepted above, so the nesting limit alone would let it
    // through; the reader must also bound the total work.
    for (int i = 0; i < 200; ++i) doubling.push_back(bytes({0xA2, i + 1, i + 1}));
    doubling.push_back(bytes({0x09}));
    EXPECT_THROW(readText(binaryDocument(doubling)), Plist::Error);
}

TEST(PlistTest, StreamLengthIsMeasuredInFull) {
    // A stream that claims a length without holding the bytes: the reader
    // refuses it before allocating, however far past 32 bits it reaches.
    struct HugeStream : std::streambuf {
        std::streamoff end, at = 0;
        explicit HugeStream(std::streamoff length) : end(length) {}
        // The base class fails on seeks, so both overrides are needed for the length to be
        // measured by seeking to the end. No read function is overridden, so the stream never
        // delivers a byte.
        pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
            at = offset + (dir == std::ios_base::end ? end : dir == std::ios_base::cur ? at : 0);
            return pos_type(at);
        }
        pos_type seekpos(pos_type position, std::ios_base::openmode) override { return pos_type(at = position); }
    };
    // The first length is 1 MiB over the limit. Cut to 32 bits the other two would be 0 and 5, so
    // a length kept in a narrower type would look empty or tiny and give a different error.
    for (const std::streamoff length :
         {std::streamoff{257} << 20, std::streamoff{1} << 32, (std::streamoff{1} << 32) + 5}) {
        HugeStream buffer(length);
        std::istream in(&buffer);
        boost::any root = 1LL;
        try {
            Plist::readStream(in, root);
            ADD_FAILURE() << length << ": no error";
        } catch (const Plist::Error& e) {
            EXPECT_STREQ(e.what(), "Plist: data larger than 256 MiB") << length;
        }
        EXPECT_EQ(boost::any_cast<long long>(root), 1) << length;
    }
}
