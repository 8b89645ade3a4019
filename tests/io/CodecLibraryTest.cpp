/*
 * Checks that questions about the codec library's limits and JPEG coding can be answered without
 * asking it. The first tests feed size strings and a policy text to the parsers. The later ones
 * start ImageMagick, then compare the answers worked out here with those of the running library,
 * so their expected values depend on the machine's policy.
 */
#include "io/CodecLibrary.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "io/ImageMagickStart.h"

namespace {

using vusk::CodecResource;

TEST(CodecLibrary, PolicySizesReadAsTheCodecLibraryReadsThem) {
    struct Case {
        const char* value;
        std::optional<std::uint64_t> size;
    };
    // Suffixes with an i count in powers of 1024 and the others in powers of 1000, so 256MiB is
    // 256 * 1048576 while 16KP is 16000. Text without a number, an empty string and a negative
    // size give no value.
    const Case cases[] = {
        {"256MiB", 268435456u}, {"512MiB", 536870912u}, {"1GiB", 1073741824u}, {"16KP", 16000u},
        {"128MP", 128000000u},  {"1GP", 1000000000u},   {"4096", 4096u},       {"2.5GB", 2500000000u},
        {"64KiB", 65536u},      {"abc", std::nullopt},  {"", std::nullopt},    {"-5MiB", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vusk::codecPolicySize(c.value), c.size) << c.value;
}

TEST(CodecLibrary, PolicyValueIsTheFirstResourceEntryOutsideComments) {
    const std::string policy = R"(<?xml version="1.0" encoding="UTF-8"?>
<policymap>
  <!-- <policy domain="resource" name="memory" value="2GiB"/> -->
  <policy domain="coder" rights="none" name="memory" value="1KiB"/>
  <policy domain="resource" name="memory" value="256MiB"/>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="width" value="16KP"/>
</policymap>)";
    struct Case {
        const char* resource;
        std::optional<std::string> value;
    };
    // For memory, the entry inside the comment and the one of the coder domain must be passed
    // over, and the 8GiB entry comes too late, which leaves 256MiB.
    const Case cases[] = {
        {"memory", "256MiB"},
        {"width", "16KP"},
        {"area", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vusk::codecPolicyValue(policy, c.resource), c.value) << c.resource;
    EXPECT_EQ(vusk::codecPolicyValue("<policymap><policy", "memory"), std::nullopt) << "broken file";
}

// What the library answers before the codec library is loaded is what the
// codec library answers once it is started, on this machine's policy.
TEST(CodecLibrary, LimitsBeforeTheStartAreTheStartedLibrarys) {
    using namespace MagickCore;
    // The library must be running before GetMagickResourceLimit is asked, since its limits are the
    // yardstick here.
    vusk::initImageMagick();
    ASSERT_NE(vusk::startedCodecLibrary(), nullptr);
    struct Case {
        const char* name;
        CodecResource resource;
        ResourceType type;
    };
    const Case cases[] = {
        {"area", CodecResource::Area, AreaResource},
        {"width", CodecResource::Width, WidthResource},
        {"height", CodecResource::Height, HeightResource},
        {"memory", CodecResource::Memory, MemoryResource},
    };
    for (const auto& c : cases) {
        // The limit worked out from the policy and the one codecResourceLimit reports are both
        // held against the library.
        EXPECT_EQ(vusk::codecLimitOfPolicy(c.resource), GetMagickResourceLimit(c.type)) << c.name;
        EXPECT_EQ(vusk::codecResourceLimit(c.resource), GetMagickResourceLimit(c.type)) << c.name;
    }
}

// The JPEG coder's choice of optimised Huffman tables, asked of the codec
// library and answered without it, for pictures on both sides of the
// memory account's edges (the cache alone, the cache with the samples).
TEST(CodecLibrary, JpegCodingChoiceWithoutTheCodecLibraryIsItsOwn) {
    vusk::initImageMagick();
    const vusk::CodecLibrary* library = vusk::startedCodecLibrary();
    ASSERT_NE(library, nullptr);
    const std::uint64_t memory = vusk::codecResourceLimit(CodecResource::Memory);
    // The largest square whose cache alone, and whose cache with samples, fits.
    const auto side = [](std::uint64_t pixels) {
        // Whole-number steps avoid the rounding of a floating-point root, which could miss an edge
        // by one. For 10 pixels the side is 3, as 9 fits and 16 does not.
        std::uint64_t s = 1;
        while ((s + 1) * (s + 1) <= pixels) ++s;
        return static_cast<int>(s);
    };
    const int cacheEdge = side(memory / vusk::kCodecCachePixelBytes);
    // The samples add three bytes a pixel to the cache's own, so this edge is never beyond
    // cacheEdge.
    const int bothEdge = side(memory / (vusk::kCodecCachePixelBytes + 3));
    struct Case {
        int width, height;
    };
    // Each edge is tried at the last side that fits and at the next one. The largest square has
    // 4290250000 pixels, more than a 32-bit int holds, so the count needs wider arithmetic.
    const Case cases[] = {
        {64, 64},
        {6000, 4000},
        {9500, 6300},
        {bothEdge, bothEdge},
        {bothEdge + 1, bothEdge + 1},
        {cacheEdge, cacheEdge},
        {cacheEdge + 1, cacheEdge + 1},
        {12000, 12000},
        {16000, 16000},
        {65500, 65500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vusk::jpegCodingOptimisedOnEmptyAccounts(c.width, c.height),
                  library->optimisesJpegCoding(c.width, c.height))
            << c.width << " x " << c.height;
}

}  // namespace
