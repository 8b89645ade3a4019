#include <gtest/gtest.h>

#include <string>

#include "profiles/NameHash.h"

using namespace vusk;

TEST(NameHashTest, KnownValuesAndBlockEdges) {
    EXPECT_EQ(nameHash(""), 81985529216486895ull);
    EXPECT_EQ(nameHash("abc"), 5642540049493206109ull);
    EXPECT_EQ(std::to_string(nameHash("")), "81985529216486895");

    // The last block is zero-filled either way, so a trailing zero byte
    // inside it changes nothing; after a full block it adds a block.
    EXPECT_EQ(nameHash("abc"), nameHash(std::string("abc\0", 4)));
    const std::string full(64, 'q');
    EXPECT_NE(nameHash(full), nameHash(full + std::string(1, '\0')));
    EXPECT_NE(nameHash(full), nameHash(full.substr(0, 63)));

    // Canonisation is the caller's task.
    EXPECT_NE(nameHash("canoneos5d"), nameHash("CanonEOS5D"));
}
