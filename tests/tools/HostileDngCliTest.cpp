// DNGs of a few KB from the tests' mosaic writer with one tag changed, as a
// hostile or damaged file would have it: the colour filter tags that LibRaw
// and the demosaics would take on trust, and a camera profile table with one
// bit flipped. Each is refused in one line, exit 2, nothing written; the
// files they were made from develop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "profiles/DngTags.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes shorts(std::initializer_list<std::uint16_t> values) {
    Bytes b;
    for (const std::uint16_t v : values) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return b;
}

Bytes longs(std::initializer_list<std::uint32_t> values) {
    Bytes b;
    for (const std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

Bytes floats(const std::vector<float>& values) {
    Bytes b(values.size() * sizeof(float));
    std::memcpy(b.data(), values.data(), b.size());  // little-endian hosts, as the writer
    return b;
}

constexpr std::uint16_t kShort = 3, kLong = 4, kByte = 1, kFloat = 11;

// A hue shift near 0 that one flipped exponent bit turns into about -1e16
// degrees.
const float kTinyShift = std::bit_cast<float>(std::bit_cast<std::uint32_t>(-1e16f) ^ (1u << 30));

// A 2 x 2 x 1 hue/saturation table; entry 1's hue shift is given.
std::vector<float> hueSatTable(float shift) {
    return {0.0f, 1.0f, 1.0f, shift, 1.05f, 1.0f, -3.0f, 0.95f, 1.0f, 2.0f, 1.0f, 1.0f};
}

// The base file: a small mosaic with a camera profile whose two hue/saturation
// tables are sound.
test::DngOptions baseOptions(test::CfaLayout layout) {
    test::DngOptions o;
    o.layout = layout;
    o.forwardMatrix = std::array<double, 9>{0.6, 0.3, 0.1, 0.25, 0.7, 0.05, 0.05, 0.1, 0.7};
    o.mainTagFields[dng_tag::kProfileHueSatMapDims] = {kLong, 3, longs({2, 2, 1})};
    o.mainTagFields[dng_tag::kProfileHueSatMapData1] = {kFloat, 12, floats(hueSatTable(1.0f))};
    o.mainTagFields[dng_tag::kProfileHueSatMapData2] = {kFloat, 12, floats(hueSatTable(kTinyShift))};
    return o;
}

Bytes dngOf(int w, int h, const test::DngOptions& o) {
    ImageDataRGBf picture({w, h}, SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.at(x, y) = {0.1f + 0.01f * x, 0.3f, 0.1f + 0.01f * y};
    return test::dngBytes(picture, o);
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes xtransPattern(const std::function<std::uint8_t(int site)>& colour) {
    Bytes p(36);
    for (int i = 0; i < 36; ++i) p[i] = colour(i);
    return p;
}

// The command run quietly on input, writing output, with the settings of
// settings (an empty folder).
test::RunResult runOn(const fs::path& settings, const fs::path& input, const fs::path& output) {
    return test::runCli("--quiet --settings " + test::quoted(settings.string()) + " " + test::quoted(input.string()) +
                        " " + test::quoted(output.string()));
}

// The run refused input in one line that calls it damaged and goes on with
// words, exit 2, and wrote nothing.
void expectRefused(const test::RunResult& r, const fs::path& input, const fs::path& output, const std::string& words) {
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_NE(r.output.find("cannot open " + input.string() + ": damaged: " + words), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace

TEST(HostileDngCliTest, EachHostileTagIsRefusedInOneLine) {
    using test::CfaLayout;
    struct Case {
        const char* name;
        CfaLayout layout;
        std::function<void(test::DngOptions&)> change;
    };
    const std::vector<Case> cases = {
        {"CFARepeatPatternDim of three values", CfaLayout::RGGB,
         [](auto& o) {
             o.rawTagFields[dng_tag::kCfaRepeatPatternDim] = {kShort, 3, shorts({2, 2, 2})};
         }},
        {"CFARepeatPatternDim of a huge count", CfaLayout::RGGB,
         [](auto& o) {
             o.rawTagFields[dng_tag::kCfaRepeatPatternDim] = {kShort, 0x40000000u, shorts({2, 2})};
         }},
        {"CFARepeatPatternDim as LONGs", CfaLayout::RGGB,
         [](auto& o) {
             o.rawTagFields[dng_tag::kCfaRepeatPatternDim] = {kLong, 2, longs({2, 2})};
         }},
        {"X-Trans with CFARepeatPatternDim 8 x 8", CfaLayout::XTrans,
         [](auto& o) {
             o.rawTagFields[dng_tag::kCfaRepeatPatternDim] = {kShort, 2, shorts({8, 8})};
         }},
        {"6 x 6 pattern of 0, 1 and 2 in no X-Trans layout", CfaLayout::XTrans,
         [](auto& o) {
             o.rawTagFields[dng_tag::kCfaPattern] = {kByte, 36, xtransPattern([](int i) { return i % 3; })};
         }},
        {"X-Trans pattern holding a 3", CfaLayout::XTrans,
         [](auto& o) {
             o.rawTagFields[dng_tag::kCfaPattern] = {
                 kByte, 36, xtransPattern([](int i) { return i == 2 ? 3 : test::kXTransTile[i / 6][i % 6]; })};
         }},
        {"2 x 2 pattern 2 2 1 2", CfaLayout::RGGB,
         [](auto& o) {
             o.rawTagFields[dng_tag::kCfaPattern] = {kByte, 4, {2, 2, 1, 2}};
         }},
        {"one bit of ProfileHueSatMapData2 flipped", CfaLayout::RGGB,
         [](auto& o) {
             const float flipped = std::bit_cast<float>(std::bit_cast<std::uint32_t>(kTinyShift) ^ (1u << 30));
             o.mainTagFields[dng_tag::kProfileHueSatMapData2] = {kFloat, 12, floats(hueSatTable(flipped))};
         }},
    };
    test::TempDir dir;
    fs::create_directory(dir / "settings");
    // The files the cases change develop: the check refuses only what it must.
    for (const CfaLayout layout : {CfaLayout::RGGB, CfaLayout::XTrans}) {
        const fs::path input = dir / "sound.dng", output = dir / "sound.png";
        writeFile(input, dngOf(66, 54, baseOptions(layout)));
        const test::RunResult r = runOn(dir / "settings", input, output);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(fs::exists(output));
        fs::remove(output);
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DngOptions options = baseOptions(c.layout);
        c.change(options);
        const fs::path input = dir / ("hostile-" + std::to_string(n) + ".dng");
        const fs::path output = dir / ("hostile-" + std::to_string(n++) + ".png");
        writeFile(input, dngOf(66, 54, options));
        expectRefused(runOn(dir / "settings", input, output), input, output, "");
    }
}

namespace {

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the 12 bytes of the entry of tag (and count) lie; the writer's files
// are little-endian.
std::size_t entryAt(const Bytes& b, std::uint16_t tag, std::uint32_t count) {
    for (std::size_t at = 8; at + 12 <= b.size(); ++at)
        if (b[at] == (tag & 0xff) && b[at + 1] == (tag >> 8) && le32(b, at + 4) == count) return at;
    ADD_FAILURE() << "no entry of tag " << tag;
    return 0;
}

// A directory of the given entries (values of four bytes at most) appended
// to the file, linked from the end of its first directory.
Bytes withDirectoryAppended(Bytes b, const std::vector<std::array<std::uint32_t, 4>>& entries) {
    const std::size_t first = le32(b, 4);
    const std::size_t link = first + 2 + 12 * (b[first] | (b[first + 1] << 8));
    while (b.size() % 2 != 0) b.push_back(0);
    putLe32(b, link, static_cast<std::uint32_t>(b.size()));
    b.push_back(static_cast<std::uint8_t>(entries.size()));
    b.push_back(0);
    for (const auto& [tag, type, count, value] : entries) {
        const Bytes e = shorts({static_cast<std::uint16_t>(tag), static_cast<std::uint16_t>(type)});
        b.insert(b.end(), e.begin(), e.end());
        const Bytes rest = longs({count, value});
        b.insert(b.end(), rest.begin(), rest.end());
    }
    const Bytes end = longs({0});
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

}  // namespace

// LibRaw's TIFF parser writes a 36-value CFA pattern past its 6 x 6 table
// without end when it meets one outside a 6 x 6 layout, and it follows
// directories no TIFF reader sees. Each file here, of a few hundred bytes to
// a few KB, has such an entry or a hostile directory that the library's own
// reader once missed: each is refused in one line, exit 2, nothing written,
// whatever the raw file's name.
TEST(HostileDngCliTest, EveryPlaceLibRawWouldTakeA36ValuePatternFromIsChecked) {
    using test::CfaLayout;
    struct Case {
        const char* name;
        const char* fileName;
        std::function<Bytes()> bytes;
        const char* words;  // what the line says after "damaged: "
    };
    const std::vector<Case> cases = {
        {"X-Trans pattern before its 6 x 6 dimensions", "swapped.dng",
         [] {
             Bytes b = dngOf(66, 54, baseOptions(CfaLayout::XTrans));
             const std::size_t dim = entryAt(b, dng_tag::kCfaRepeatPatternDim, 2);
             const std::size_t pattern = entryAt(b, dng_tag::kCfaPattern, 36);
             std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(dim),
                              b.begin() + static_cast<std::ptrdiff_t>(dim + 12),
                              b.begin() + static_cast<std::ptrdiff_t>(pattern));
             return b;
         },
         "a CFA pattern of 36 values at byte"},
        {"a 36-value pattern entry inside a private tag's data", "private.dng",
         [] {
             test::DngOptions o = baseOptions(CfaLayout::RGGB);
             Bytes entry = shorts({dng_tag::kCfaPattern, kByte});
             const Bytes rest = longs({36, 0, 0});
             entry.insert(entry.end(), rest.begin(), rest.end());
             o.mainTagFields[50740] = {7, static_cast<std::uint32_t>(entry.size()), entry};
             return dngOf(66, 54, o);
         },
         "a CFA pattern of 36 values at byte"},
        {"a directory behind an entry of an unknown type", "chained.dng",
         [] {
             test::DngOptions o = baseOptions(CfaLayout::RGGB);
             o.mainTagFields[50000] = {200, 1, longs({7})};
             return withDirectoryAppended(dngOf(66, 54, o), {{dng_tag::kCfaRepeatPatternDim, kShort, 2, 0x00020002},
                                                             {dng_tag::kCfaPattern, kByte, 4, 0x03010100}});
         },
         "the CFA pattern names colour 3"},
        {"a TIFF of another raw name with the pattern before its dimensions", "tiny.nef",
         [] {
             Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
             const Bytes pattern = shorts({dng_tag::kCfaPattern, kByte}), patternRest = longs({36, 38});
             const Bytes dim = shorts({dng_tag::kCfaRepeatPatternDim, kShort}), dimRest = longs({2});
             const Bytes dimValue = shorts({6, 6}), end = longs({0});
             for (const Bytes* part : {&pattern, &patternRest, &dim, &dimRest, &dimValue, &end})
                 b.insert(b.end(), part->begin(), part->end());
             for (int i = 0; i < 36; ++i) b.push_back(test::kXTransTile[i / 6][i % 6]);
             return b;
         },
         "a CFA pattern of 36 values at byte 10"},
    };
    test::TempDir dir;
    fs::create_directory(dir / "settings");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir / c.fileName, output = dir / "out.png";
        writeFile(input, c.bytes());
        expectRefused(runOn(dir / "settings", input, output), input, output, c.words);
    }
}
