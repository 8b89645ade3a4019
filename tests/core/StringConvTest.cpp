/*
 * Checks conversion between UTF-8 and wide strings in both directions, including the input that
 * must be refused with an exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/StringConv.h"

using vusk::s2ws;
using vusk::ws2s;

TEST(StringConvTest, RoundTripsAcrossAllPlanes) {
    EXPECT_EQ(s2ws(""), L"");
    EXPECT_EQ(ws2s(L""), "");
    // ASCII, two-, three- and four-byte sequences (U+00E9, U+20AC, U+1F600).
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80/z";
    const std::wstring wide = s2ws(utf8);
    // Twelve bytes become six characters, which needs a wchar_t wide enough to hold U+1F600 in one
    // unit.
    ASSERT_EQ(wide.size(), 6u);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0xE9u);
    EXPECT_EQ(static_cast<unsigned>(wide[2]), 0x20ACu);
    EXPECT_EQ(static_cast<unsigned>(wide[3]), 0x1F600u);
    EXPECT_EQ(ws2s(wide), utf8);
}

TEST(StringConvTest, InvalidInputRaisesRangeError) {
    // In order: a cut-off sequence, a wrong continuation byte, an overlong slash, an encoded
    // surrogate, a value past U+10FFFF, and a byte UTF-8 never uses.
    for (const std::string& bad : {std::string("\xC3"), std::string("\xC3("), std::string("\xC0\xAF"),
                                   std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"), std::string("\xFF")}) {
        EXPECT_THROW(s2ws(bad), std::range_error) << "bytes of length " << bad.size();
    }
    EXPECT_THROW(ws2s(std::wstring(1, static_cast<wchar_t>(0xD800))), std::range_error);
    EXPECT_THROW(ws2s(std::wstring(1, static_cast<wchar_t>(0x110000))), std::range_error);
}
