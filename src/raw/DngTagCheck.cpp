#include "raw/DngTagCheck.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "io/SupportedFormats.h"
#include "profiles/DCPData.h"
#include "profiles/DngCameraProfile.h"
#include "profiles/DngTags.h"

namespace vusk {

namespace {

using namespace dng_tag;

// The X-Trans tile from its usual starting site (0 red, 1 green, 2 blue).
constexpr char kXTransTile[6][6] = {
    {1, 1, 0, 1, 1, 2}, {1, 1, 2, 1, 1, 0}, {2, 0, 1, 0, 2, 1},
    {1, 1, 2, 1, 1, 0}, {1, 1, 0, 1, 1, 2}, {0, 2, 1, 2, 0, 1},
};

// A Bayer tile: one red and one blue on one diagonal, greens on the other.
// The tile is row by row: sites 0 and 3 form one diagonal, 1 and 2 the other.
bool isBayerTile(const std::vector<std::uint8_t>& p) {
    const auto redAndBlue = [](int a, int b) { return a != 1 && b != 1 && a != b; };
    return (p[0] == 1 && p[3] == 1 && redAndBlue(p[1], p[2])) || (p[1] == 1 && p[2] == 1 && redAndBlue(p[0], p[3]));
}

std::string cfaProblem(const TiffReader& r, const TiffIfd& ifd) {
    const TiffEntry* dim = ifd.find(kCfaRepeatPatternDim);
    const TiffEntry* pattern = ifd.find(kCfaPattern);
    if (!dim && !pattern) return {};
    if (!dim) return "a CFA pattern without its CFARepeatPatternDim";
    if (!pattern) return "a CFARepeatPatternDim without its CFA pattern";
    if (dim->type != static_cast<std::uint16_t>(TiffType::Short) || dim->count != 2)
        return "CFARepeatPatternDim is not two SHORT values";
    const std::uint32_t rows = r.unsignedValue(*dim, 0), cols = r.unsignedValue(*dim, 1);
    if (rows != cols || (rows != 2 && rows != 6))
        return "CFARepeatPatternDim of " + std::to_string(rows) + " x " + std::to_string(cols) +
               " (2 x 2 or 6 x 6 are read)";
    if (pattern->type != static_cast<std::uint16_t>(TiffType::Byte) || pattern->count != rows * cols)
        return "the CFA pattern is not " + std::to_string(rows * cols) + " BYTE values";
    const std::span<const std::uint8_t> bytes = r.bytes(*pattern);
    const std::vector<std::uint8_t> p(bytes.begin(), bytes.end());
    bool present[3] = {false, false, false};
    for (const std::uint8_t v : p) {
        if (v > 2) return "the CFA pattern names colour " + std::to_string(v) + " (0 red, 1 green, 2 blue are read)";
        present[v] = true;
    }
    if (!present[0] || !present[1] || !present[2]) return "the CFA pattern lacks a colour";
    if (rows == 2) return isBayerTile(p) ? std::string() : "the 2 x 2 CFA pattern is not a Bayer tile";
    char tile[6][6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) tile[y][x] = static_cast<char>(p[static_cast<std::size_t>(y) * 6 + x]);
    return isXTransLayout(tile) ? std::string() : "the 6 x 6 CFA pattern is not the X-Trans arrangement";
}

void collectIfds(const TiffIfd& ifd, std::vector<const TiffIfd*>& out) {
    out.push_back(&ifd);
    for (const TiffIfd& sub : ifd.subIfds) collectIfds(sub, out);
}

// The first entry of a profile table (hue shift, saturation and value
// scale, repeated) that leaves the bounds, in words.
std::string tableProblem(const TiffReader& r, const TiffIfd& ifd, std::uint16_t tag, const char* name) {
    const TiffEntry* e = ifd.find(tag);
    if (!e) return {};
    const std::vector<double> values = r.numbers(*e);
    using Entry = DCPData::hue_sat_map_t::entry_t;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
        const Entry entry{static_cast<float>(values[i]), static_cast<float>(values[i + 1]),
                          static_cast<float>(values[i + 2])};
        if (entry.inBounds()) continue;
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s entry %zu holds hue shift %g, saturation scale %g, value scale %g (shifts of at most %g "
                      "degrees, scales from 0 to %g are read)",
                      name, i / 3, static_cast<double>(entry.hueShift), static_cast<double>(entry.satScale),
                      static_cast<double>(entry.valScale), static_cast<double>(Entry::kMaxHueShift),
                      static_cast<double>(Entry::kMaxScale));
        return line;
    }
    return {};
}

}  // namespace

bool isXTransLayout(const char pattern[6][6]) {
    for (int dy = 0; dy < 6; ++dy)
        for (int dx = 0; dx < 6; ++dx) {
            bool same = true;
            for (int y = 0; y < 6 && same; ++y)
                for (int x = 0; x < 6 && same; ++x) same = pattern[y][x] == kXTransTile[(y + dy) % 6][(x + dx) % 6];
            if (same) return true;
        }
    return false;
}

std::string dngTagProblem(const TiffReader& reader) {
    std::vector<const TiffIfd*> all;
    for (const TiffIfd& ifd : reader.ifds()) collectIfds(ifd, all);
    for (const TiffIfd* ifd : all)
        if (std::string problem = cfaProblem(reader, *ifd); !problem.empty()) return problem;
    if (reader.ifds().empty()) return {};
    const TiffIfd& main = reader.ifds()[0];
    using Table = std::pair<std::uint16_t, const char*>;
    for (const auto& [tag, name] :
         {Table{kProfileHueSatMapData1, "ProfileHueSatMapData1"},
          Table{kProfileHueSatMapData2, "ProfileHueSatMapData2"}, Table{kProfileLookTableData, "ProfileLookTableData"}})
        if (std::string problem = tableProblem(reader, main, tag, name); !problem.empty()) return problem;
    return {};
}

std::string dngFileTagProblem(const std::string& path) {
    // LibRaw parses the tags of any file that begins with a TIFF byte order,
    // whatever its magic number and wherever its DNGVersion: a file named a
    // DNG is checked whole, and one that does not parse is damaged. Files of
    // other names are checked when they are DNGs; other raw formats built on
    // TIFF are their readers' to judge.
    const bool named = hasDngExtension(path);
    try {
        if (!named) {
            const std::optional<TiffReader> reader = openDng(path);
            return reader ? dngTagProblem(*reader) : std::string();
        }
        char order[2] = {};
        if (!std::ifstream(path, std::ios::binary).read(order, 2) || order[0] != order[1] ||
            (order[0] != 'I' && order[0] != 'M'))
            return {};
        return dngTagProblem(TiffReader::fromFile(path));
    } catch (const TiffError& e) {
        return named ? e.what() : std::string();
    }
}

}  // namespace vusk
