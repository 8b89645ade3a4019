#include "raw/DngTagCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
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

// LibRaw's TIFF parser takes a CFA pattern of 36 values for the X-Trans
// layout only when its filter layout is 6 x 6 already, which the
// CFARepeatPatternDim entry just before it in a sorted directory makes it.
// Met at any other time (before its dimensions, after other ones, or in a
// directory of its own that no TIFF reader follows: a maker note, a camera
// directory, a chain behind a JPEG stream), the pattern is written past the
// 6 x 6 table without end. Any 12 bytes of the file that the parser could
// take for such an entry, in either byte order and wherever they lie, must
// therefore be an entry read here, directly after its 6 x 6 dimensions.
constexpr std::size_t kEntryHead = 8;  // tag, type and count

bool looksLikeXTransPatternEntry(const std::uint8_t* p) {
    const bool little =
        p[0] == (kCfaPattern & 0xff) && p[1] == (kCfaPattern >> 8) && p[4] == 36 && p[5] == 0 && p[6] == 0 && p[7] == 0;
    const bool big =
        p[0] == (kCfaPattern >> 8) && p[1] == (kCfaPattern & 0xff) && p[4] == 0 && p[5] == 0 && p[6] == 0 && p[7] == 36;
    return little || big;
}

// The first place in bytes (which begin at offset base of the file) of such
// an entry that is not one of accepted; none when every one is.
std::optional<std::uint64_t> strayXTransPattern(std::span<const std::uint8_t> bytes, std::uint64_t base,
                                                const std::vector<std::uint64_t>& accepted) {
    if (bytes.size() < kEntryHead) return std::nullopt;
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const last = begin + bytes.size() - kEntryHead;
    for (const std::uint8_t* p = begin; p <= last; ++p) {
        // Either byte order's tag starts with one of its two bytes.
        p = static_cast<const std::uint8_t*>(std::memchr(p, 0x82, static_cast<std::size_t>(last - p) + 1));
        if (!p) break;
        for (const std::uint8_t* at : {p - 1, p}) {
            if (at < begin || at > last || !looksLikeXTransPatternEntry(at)) continue;
            const std::uint64_t offset = base + static_cast<std::uint64_t>(at - begin);
            if (std::find(accepted.begin(), accepted.end(), offset) == accepted.end()) return offset;
        }
    }
    return std::nullopt;
}

std::string strayPatternProblem(std::uint64_t offset) {
    return "a CFA pattern of 36 values at byte " + std::to_string(offset) +
           " that does not directly follow its 6 x 6 CFARepeatPatternDim";
}

void collectIfds(const TiffIfd& ifd, std::vector<const TiffIfd*>& out) {
    out.push_back(&ifd);
    for (const TiffIfd& sub : ifd.subIfds) collectIfds(sub, out);
}

std::vector<const TiffIfd*> allIfds(const TiffReader& reader) {
    std::vector<const TiffIfd*> all;
    for (const TiffIfd& ifd : reader.ifds()) collectIfds(ifd, all);
    return all;
}

// The places of the 36-value patterns of the reader's directories that
// directly follow their 6 x 6 dimensions.
std::vector<std::uint64_t> placedXTransPatterns(const TiffReader& r) {
    std::vector<std::uint64_t> placed;
    for (const TiffIfd* ifd : allIfds(r)) {
        const TiffEntry* dim = ifd->find(kCfaRepeatPatternDim);
        const TiffEntry* pattern = ifd->find(kCfaPattern);
        if (!dim || !pattern || pattern->count != 36 || pattern->at != dim->at + 12) continue;
        if (dim->type == static_cast<std::uint16_t>(TiffType::Short) && dim->count == 2 &&
            r.unsignedValue(*dim, 0) == 6 && r.unsignedValue(*dim, 1) == 6)
            placed.push_back(pattern->at);
    }
    return placed;
}

std::string strayPatternOf(const TiffReader& reader) {
    const auto stray = strayXTransPattern(reader.data(), 0, placedXTransPatterns(reader));
    return stray ? strayPatternProblem(*stray) : std::string();
}

// strayXTransPattern over a whole file that is no DNG: as a TIFF structure
// when it parses as one, whose 6 x 6 patterns are then in place, else read
// in blocks, where none is.
std::string strayPatternInFile(const std::string& path) {
    try {
        char order[2] = {};
        if (std::ifstream(path, std::ios::binary).read(order, 2) && order[0] == order[1] &&
            (order[0] == 'I' || order[0] == 'M'))
            return strayPatternOf(TiffReader::fromFile(path));
    } catch (const TiffError&) {
        // Not a TIFF this reader follows: every such entry is stray.
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<std::uint8_t> block(std::size_t{1} << 20);
    std::uint64_t base = 0;
    std::size_t kept = 0;  // the last bytes of the block before, which an entry may start in
    for (;;) {
        in.read(reinterpret_cast<char*>(block.data() + kept), static_cast<std::streamsize>(block.size() - kept));
        const std::size_t filled = kept + static_cast<std::size_t>(in.gcount());
        if (const auto stray = strayXTransPattern({block.data(), filled}, base, {})) return strayPatternProblem(*stray);
        if (!in || filled < kEntryHead) break;
        kept = kEntryHead - 1;
        std::memmove(block.data(), block.data() + filled - kept, kept);
        base += filled - kept;
    }
    return {};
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
    for (const TiffIfd* ifd : allIfds(reader))
        if (std::string problem = cfaProblem(reader, *ifd); !problem.empty()) return problem;
    if (std::string problem = strayPatternOf(reader); !problem.empty()) return problem;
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
            return reader ? dngTagProblem(*reader) : strayPatternInFile(path);
        }
        char order[2] = {};
        if (!std::ifstream(path, std::ios::binary).read(order, 2) || order[0] != order[1] ||
            (order[0] != 'I' && order[0] != 'M'))
            return strayPatternInFile(path);
        return dngTagProblem(TiffReader::fromFile(path));
    } catch (const TiffError& e) {
        return named ? e.what() : strayPatternInFile(path);
    }
}

}  // namespace vusk
