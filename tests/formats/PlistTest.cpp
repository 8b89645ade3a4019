#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/TestUtil.h"
#include "formats/Plist.h"

using namespace vusk;

namespace {

boost::any readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Plist::readStream(in);
}

boost::any readText(const std::string& text) {
    std::istringstream in(text);
    return Plist::readStream(in);
}

}  // namespace

TEST(PlistTest, ReadsTheXmlAndBinaryFormsAlike) {
    VUSK_REQUIRE_TESTDATA(xml, "plist/exiftool_PLIST-xml.plist");
    VUSK_REQUIRE_TESTDATA(bin, "plist/exiftool_PLIST-bin.plist");
    for (const auto& path : {xml, bin}) {
        const auto root = boost::any_cast<Plist::dictionary_type>(readFile(path));
        EXPECT_EQ(boost::any_cast<std::int64_t>(root.at("TestInteger")), 256) << path;
        EXPECT_DOUBLE_EQ(boost::any_cast<double>(root.at("TestReal")), 1.4) << path;
        EXPECT_TRUE(boost::any_cast<bool>(root.at("TestBoolean"))) << path;
        EXPECT_EQ(boost::any_cast<std::string>(root.at("TestString")), "ExifTool PLIST test") << path;
        EXPECT_EQ(boost::any_cast<std::string>(root.at("TestUnicode")), "Ex\u00eefT\u00f6\u00f8l PLIST t\u00e9st") << path;
        const auto array = boost::any_cast<Plist::array_type>(root.at("TestArray"));
        ASSERT_EQ(array.size(), 3u) << path;
        EXPECT_EQ(boost::any_cast<std::string>(array[2]), "three") << path;
        const auto data = boost::any_cast<Plist::data_type>(root.at("TestData"));
        EXPECT_EQ(std::string(data.begin(), data.end()), "<dummy data>") << path;
        // 2013-02-22T12:49:10Z
        EXPECT_DOUBLE_EQ(boost::any_cast<Plist::Date>(root.at("TestDate")).secondsSince2001, 383230150.0) << path;
        const auto dict = boost::any_cast<Plist::dictionary_type>(root.at("TestDict"));
        EXPECT_EQ(boost::any_cast<std::string>(dict.at("Author")), "Phil") << path;
    }
}

TEST(PlistTest, WrittenXmlReadsBack) {
    Plist::dictionary_type inner{{"level", 0.25f}, {"count", std::int64_t{-3}}, {"flag", false}};
    Plist::dictionary_type root{{"\"Canon\"", inner},
                                {"name", std::string("a < b & c")},
                                {"list", Plist::array_type{1.5, std::string("x")}},
                                {"blob", Plist::data_type{'\0', '\xff', 'a', 'b'}},
                                {"when", Plist::Date{383143750.0}}};
    std::ostringstream out;
    Plist::writeXmlStream(out, root);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist", 0), 0u);
    EXPECT_NE(text.find("\t\t<real>0.25</real>"), std::string::npos) << text;
    const auto back = boost::any_cast<Plist::dictionary_type>(readText(text));
    const auto backInner = boost::any_cast<Plist::dictionary_type>(back.at("\"Canon\""));
    EXPECT_DOUBLE_EQ(boost::any_cast<double>(backInner.at("level")), 0.25);
    EXPECT_EQ(boost::any_cast<std::int64_t>(backInner.at("count")), -3);
    EXPECT_FALSE(boost::any_cast<bool>(backInner.at("flag")));
    EXPECT_EQ(boost::any_cast<std::string>(back.at("name")), "a < b & c");
    EXPECT_EQ(boost::any_cast<Plist::data_type>(back.at("blob")), (Plist::data_type{'\0', '\xff', 'a', 'b'}));
    EXPECT_DOUBLE_EQ(boost::any_cast<Plist::Date>(back.at("when")).secondsSince2001, 383143750.0);
    EXPECT_EQ(boost::any_cast<Plist::array_type>(back.at("list")).size(), 2u);
}

TEST(PlistTest, BadInputRaisesItsError) {
    std::string bplist = "bplist00";
    bplist += std::string("\xd1\x01\x01", 3);  // a dictionary whose key and value are itself
    const std::string trailerStart(6, '\0');
    std::string cyclic = bplist + '\x08' + trailerStart + '\x01' + '\x01' + std::string(7, '\0') + '\x01' +
                         std::string(8, '\0') + std::string(7, '\0') + '\x0b';
    struct Case {
        const char* what;
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "Can't read zero length data"},
        {"not XML", "hello", nullptr},
        {"no plist element", "<?xml version=\"1.0\"?><x/>", nullptr},
        {"key without value", "<plist><dict><key>a</key></dict></plist>", nullptr},
        {"bad integer", "<plist><integer>x</integer></plist>", nullptr},
        {"short binary", "bplist00\x01", nullptr},
        {"self-referencing binary", cyclic, nullptr},
    };
    for (const auto& c : cases) {
        try {
            readText(c.input);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Plist::Error& e) {
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message) << c.what;
            }
        }
    }
}
