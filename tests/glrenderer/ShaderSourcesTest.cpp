/*
 * Checks the table of embedded shader texts through findShaderSource and by walking the table
 * itself. Names must match exactly, sizes must agree with the zero-terminated texts, and only
 * texts that begin a shader may carry the version line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "glrenderer/ShaderSources.h"

namespace vusk {
namespace {

TEST(ShaderSourcesTest, LookupIsExactByteForByte) {
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"common.fs", true},        {"common.vs", true},
        {"compare.fs", true},       {"textured_quad.fs", true},
        {"textured_quad.vs", true}, {"textured_quad_mask.fs", true},
        {"Common.fs", false},       {"common.fs ", false},
        {"common", false},          {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        // The odd starting value shows that a failed lookup writes 0 instead of leaving the size
        // alone.
        std::size_t size = 99;
        const char* text = findShaderSource(c.name, &size);
        const std::string what = c.name ? c.name : "(null)";
        EXPECT_EQ(text != nullptr, c.found) << what;
        if (!c.found) {
            EXPECT_EQ(size, 0u) << what;
        }
    }
}

TEST(ShaderSourcesTest, TextsEndWithANewlineAndAZeroTheirSizeLeavesOut) {
    int rows = 0;
    // The table has no stored length; a row with a null name ends it.
    for (const ShaderSourceEntry* entry = kShaderSources; entry->name; ++entry, ++rows) {
        ASSERT_GT(entry->size, 0u) << entry->name;
        EXPECT_EQ(entry->text[entry->size - 1], '\n') << entry->name;
        EXPECT_EQ(entry->text[entry->size], '\0') << entry->name;
        // Equal lengths also rule out a zero inside the text, which would cut it short for code
        // that reads up to the first zero.
        EXPECT_EQ(std::strlen(entry->text), entry->size) << entry->name;
        std::size_t size = 0;
        EXPECT_EQ(findShaderSource(entry->name, &size), entry->text);
        EXPECT_EQ(size, entry->size);
    }
    EXPECT_EQ(rows, 6);
}

TEST(ShaderSourcesTest, OnlyTheFirstPartsAndCompleteShadersOpenWithTheVersion) {
    // A second part follows "common.fs" in one shader, whose version line must stay its first line.
    struct Case {
        const char* name;
        bool opensWithVersion;
    };
    const Case cases[] = {{"common.fs", true},   {"common.vs", true},         {"textured_quad.vs", true},
                          {"compare.fs", false}, {"textured_quad.fs", false}, {"textured_quad_mask.fs", false}};
    for (const Case& c : cases) {
        std::size_t size = 0;
        const char* source = findShaderSource(c.name, &size);
        const std::string text(source, size);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The next check searches the whole text, so a second part may not hold a version
        // line further down either.
        EXPECT_EQ(text.rfind("#version 300 es\n", 0) == 0, c.opensWithVersion) << c.name;
        EXPECT_EQ(text.find("#version") != std::string::npos, c.opensWithVersion) << c.name;
    }
}

}  // namespace
}  // namespace vusk
