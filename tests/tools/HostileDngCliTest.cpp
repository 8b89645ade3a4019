// DNGs of a few KB from the tests' mosaic writer with one tag changed, as a
// hostile or damaged file would have it: the colour filter tags that LibRaw
// and the demosaics would take on trust, and a camera profile table with one
// bit flipped. Each is refused in one line, exit 2, nothing written; the
// files they were made from develop.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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
    const auto run = [&](const fs::path& input, const fs::path& output) {
        return test::runCli("--quiet --settings " + test::quoted((dir / "settings").string()) + " " +
                            test::quoted(input.string()) + " " + test::quoted(output.string()));
    };
    // The files the cases change develop: the check refuses only what it must.
    for (const CfaLayout layout : {CfaLayout::RGGB, CfaLayout::XTrans}) {
        const fs::path input = dir / "sound.dng", output = dir / "sound.png";
        writeFile(input, dngOf(66, 54, baseOptions(layout)));
        const test::RunResult r = run(input, output);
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
        const test::RunResult r = run(input, output);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_NE(r.output.find("cannot open " + input.string() + ": damaged: "), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(output));
    }
}
