// The table of failures a host can meet (docs/api.md, "Failures a host can
// meet") is what the calls say: each of its rows is made here, and its code
// and its words are those the call gives.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "core/ImageData.h"
#include "frame/EffectIds.h"
#include "io/ImageMagickStart.h"
#include "io/SafeOutput.h"
#include "processing/EffectFactory.h"
#include "reader/ImageReader.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

// Checks the table of host failures in docs/api.md against the library itself. tableRows reads the
// rows of that section, and the test holds a map from a row's failure text to a function that
// brings the failure about, working with small pictures in a temporary folder. The two are joined
// by that text: a row is looked up, its failure is made, and the Outcome is compared, the code
// exactly and the words through wordsMatch. Rewording a failure in the table therefore means
// rewording its key in the map as well.
struct Row {
    std::string call, failure, code, words;
};

// The rows of the table in the section of docs/api.md.
std::vector<Row> tableRows() {
    std::ifstream in(std::string(VUSK_SOURCE_DIR) + "/docs/api.md");
    std::vector<Row> rows;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        // A "### " heading does not begin with "## ", so a subsection leaves the state as it is;
        // the next "## " heading ends the section.
        if (line.rfind("## ", 0) == 0) inSection = line == "## Failures a host can meet";
        // The backtick demanded after the bar leaves out the table's heading and its dashed line,
        // which have no code in the first cell.
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        // Starts behind the leading bar and cuts at " |", so "| `f` | x |" gives " `f`" and " x",
        // whose leading spaces are then dropped. A bar without a space before it stays inside its
        // cell.
        for (std::size_t at = 1; at < line.size();) {
            const std::size_t end = line.find(" |", at);
            if (end == std::string::npos) break;
            std::string cell = line.substr(at, end - at);
            cells.push_back(cell.substr(cell.find_first_not_of(' ')));
            at = end + 2;
        }
        // A line with another number of cells is passed over here and shows up later, when the
        // rows are counted against the failures.
        if (cells.size() != 4) continue;
        const auto unticked = [](std::string t) {
            return t.size() > 1 && t.front() == '`' ? t.substr(1, t.size() - 2) : t;
        };
        const std::string& w = cells[3];
        // The words run from the first to the last double quote, so quotes inside the message are
        // kept. A cell with no quote, or with a single one, is taken whole.
        const auto first = w.find('"'), last = w.rfind('"');
        rows.push_back({unticked(cells[0]), cells[1], unticked(cells[2]),
                        first == std::string::npos || last == first ? w : w.substr(first + 1, last - first - 1)});
    }
    return rows;
}

// The words of the table as a pattern: "{W}" and the like stand for one
// value, "…" for any text.
bool wordsMatch(const std::string& pattern, const std::string& words) {
    std::string expression;
    for (std::size_t i = 0; i < pattern.size();) {
        // The ellipsis is three bytes in UTF-8, hence the comparison and the step of three. It
        // must stand for at least one character.
        if (pattern.compare(i, 3, "…") == 0) {
            expression += ".+";
            i += 3;
        } else if (pattern[i] == '{' && pattern.find('}', i) != std::string::npos) {
            // A value may hold no space: "({W} × {H})" becomes "\([^ ]+ × [^ ]+\)", which takes
            // "(300 × 2)". An opening brace that is never closed goes to the branch below and is
            // matched as itself.
            expression += "[^ ]+";
            i = pattern.find('}', i) + 1;
        } else {
            if (std::string("\\^$.|?*+()[]{}").find(pattern[i]) != std::string::npos) expression += '\\';
            expression += pattern[i++];
        }
    }
    // regex_match needs the whole message to fit, so words before or after the pattern make it
    // fail.
    return std::regex_match(words, std::regex(expression));
}

// The code is an error code's name, "true" or "false" for a call that answers with a bool, or the
// name of the exception thrown; the words are the message that came with it.
struct Outcome {
    std::string code, words;
};

// Gives the spelling the table uses, so codes are compared as text; a value outside the list
// becomes "?".
const char* codeName(ImageReaderErrorCode code) {
    switch (code) {
        case OK: return "OK";
        case READ_FAILED: return "READ_FAILED";
        case FILE_NOT_FOUND: return "FILE_NOT_FOUND";
        case INVALID_SIZE: return "INVALID_SIZE";
        case UNKNOWN_ERROR: return "UNKNOWN_ERROR";
        case CANCELLED: return "CANCELLED";
        case UNSUPPORTED_FORMAT: return "UNSUPPORTED_FORMAT";
    }
    return "?";
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that is closed at the end of the statement, so the bytes are on file
// before the caller opens it. Old content is replaced.
void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The checksum PNG chunks carry, worked out bit by bit from the lowest bit up: it starts from all
// ones and is inverted at the end.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Without the cast a byte from 0x80 up could be sign-extended and would disturb the upper
        // 24 bits of the sum.
        crc ^= static_cast<unsigned char>(c);
        // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in just for a set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the high byte first: 300000 is 0x000493E0 and gives 00 04 93 E0.
std::string bigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A small picture written by the codec library as path's format.
void writePicture(const fs::path& path) {
    initImageMagick();
    Magick::Image image(Magick::Geometry(16, 12), Magick::Color("grey40"));
    image.write(path.string());
}

// The PNG's IHDR claims width x height, with its checksum mended.
void claimPngSize(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::string b = bytesOf(path);
    // The 8-byte signature, the chunk's length and its type come first, so the width stands at 16
    // and the height at 20.
    b.replace(16, 8, bigEndian32(width) + bigEndian32(height));
    // The checksum covers the type and the 13 data bytes, 12 to 28, and is stored at 29. It must
    // be taken after the sides are replaced, or a reader could turn the file down for its checksum
    // and never get to the size.
    b.replace(29, 4, bigEndian32(crc32(b.substr(12, 17))));
    writeBytes(path, b);
}

// The uncompressed TIFF's ImageWidth and ImageLength claim width x height.
void claimTiffSize(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::string b = bytesOf(path);
    // The offsets and byte orders below hold for a little-endian TIFF. On failure the assertion
    // leaves just this function, with the file unchanged, and the test goes on.
    ASSERT_EQ(b.substr(0, 2), "II");
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
    };
    // Bytes 4 to 7 hold the offset of the first directory, which begins with a 16-bit count of its
    // 12-byte entries.
    const std::size_t ifd = u16(4) | static_cast<std::size_t>(u16(6)) << 16;
    for (unsigned e = 0; e < u16(ifd); ++e) {
        const std::size_t entry = ifd + 2 + 12 * e;
        const unsigned tag = u16(entry);
        // 256 is ImageWidth and 257 is ImageLength; other entries keep their bytes.
        if (tag != 256 && tag != 257) continue;
        const std::uint32_t v = tag == 256 ? width : height;
        // An entry is tag, type, count and value at offsets 0, 2, 4 and 8. The type is set to 32
        // bits because the four bytes written below are then read as one number: 40000 is stored
        // as 40 9C 00 00.
        b[entry + 2] = 4;  // LONG
        b[entry + 3] = 0;
        for (int k = 0; k < 4; ++k) b[entry + 8 + k] = static_cast<char>(v >> (8 * k));
    }
    writeBytes(path, b);
}

// The helpers turn different kinds of calls into one Outcome. Two of them are static, so lambdas
// that capture nothing can use them.
class HostFailuresTableTest : public testing::Test {
protected:
    Outcome opened(const fs::path& path) const {
        const ImageResult r = ImageReader::instance().open(path.string(), {0, 0}, NO_OPEN_FLAGS, nullptr);
        // A file that opens although it is damaged has the code OK, and its words are then the
        // decoder's warning instead of a failure reason.
        return {codeName(r.errorCode), r.errorCode == OK ? r.decoderWarning : r.failureReason};
    }
    static Outcome parameters(const std::vector<Parameter>& list) {
        const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKExposureEffect, nullptr);
        std::string failure;
        const bool taken = effect->setParameters(list, &failure);
        return {taken ? "true" : "false", failure};
    }
    static Outcome safeOutput(const std::string& output) {
        try {
            SafeOutput out(output);
        } catch (const std::length_error& e) {
            return {"std::length_error", e.what()};
        } catch (const std::runtime_error& e) {
            return {"std::runtime_error", e.what()};
        }
        // No exception came, so a row that expects one fails on its code.
        return {"made", ""};
    }
    Outcome written(const SafeOutput::Writer& writer, int writes = 1) const {
        SafeOutput out((dir / "out.png").string());
        bool replaced = false;
        // The last write alone decides the result, so with two writes it is the second one that is
        // reported.
        for (int i = 0; i < writes; ++i) replaced = out.write(writer);
        return {replaced ? "true" : "false", out.failureReason()};
    }

    test::TempDir dir;
};

}  // namespace

TEST_F(HostFailuresTableTest, EveryRowIsWhatTheCallSays) {
    const fs::path jpeg = dir / "photo.jpg", png = dir / "photo.png", tiff = dir / "photo.tif";
    writePicture(jpeg);
    writePicture(png);
    writePicture(tiff);
    // The functions run inside the loop at the end, in the order of the table's rows, so they may
    // refer to the locals above and must not rely on one another's files.
    const std::map<std::string, std::function<Outcome()>> failures = {
        {"no file at the path", [&] { return opened(dir / "none.jpg"); }},
        {"a folder", [&] { return opened(dir.path()); }},
        {"an empty file",
         [&] {
             writeBytes(dir / "empty.jpg", "");
             return opened(dir / "empty.jpg");
         }},
        {"content no reader knows",
         [&] {
             writeBytes(dir / "notes.jpg", "not a picture at all\n");
             return opened(dir / "notes.jpg");
         }},
        {"a format the library does not take (a drawing)",
         [&] {
             writeBytes(dir / "drawing.svg",
                        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                        "<rect width=\"4\" height=\"4\"/></svg>\n");
             return opened(dir / "drawing.svg");
         }},
        {"a damaged file that gives no picture",
         [&] {
             const std::string b = bytesOf(png);
             // The signature and the IHDR chunk take 33 bytes, so 40 bytes keep a whole header but
             // no picture data.
             writeBytes(dir / "cut.png", b.substr(0, 40));
             return opened(dir / "cut.png");
         }},
        {"a JPEG header beyond the size limits",
         [&] {
             fs::copy_file(jpeg, dir / "huge.jpg");
             writeBytes(dir / "huge.jpg", test::withClaimedJpegSize(bytesOf(dir / "huge.jpg"), 60000, 60000));
             return opened(dir / "huge.jpg");
         }},
        {"a PNG header beyond the size limits",
         [&] {
             fs::copy_file(png, dir / "huge.png");
             // These sides make just 600000 pixels, so it is the length of a side that breaks the
             // limits here, not the area.
             claimPngSize(dir / "huge.png", 300000, 2);
             return opened(dir / "huge.png");
         }},
        {"a TIFF header beyond the size limits",
         [&] {
             fs::copy_file(tiff, dir / "huge.tif");
             claimTiffSize(dir / "huge.tif", 40000, 40000);
             return opened(dir / "huge.tif");
         }},
        {"a damaged file that still gives a picture",
         [&] {
             const std::string b = bytesOf(jpeg);
             // A JPEG ends with the two-byte end-of-image marker; cutting it off leaves the
             // picture data whole.
             writeBytes(dir / "short.jpg", b.substr(0, b.size() - 2));
             return opened(dir / "short.jpg");
         }},
        {"a raw file opened with the cancel flag set",
         [&] {
             ImageDataRGBf scene(_Size<int>{32, 24}, TOLVA_RGB);
             std::fill(scene.data(), scene.data() + scene.area(), PixelRGB<float>(0.3f, 0.4f, 0.5f));
             const fs::path dng = dir / "scene.dng";
             if (!test::writeDng(dng.string(), scene, test::DngOptions{})) return Outcome{"no DNG", ""};
             // The flag is true before the open begins, so the result does not depend on timing.
             const ImageResult r =
                 ImageReader::instance().open(dng.string(), {0, 0}, NO_OPEN_FLAGS, std::make_shared<bool>(true));
             return Outcome{codeName(r.errorCode), r.failureReason};
         }},
        {"an identifier nobody registered",
         [] {
             std::string failure;
             const auto effect = EffectFactory::instance().makeEffectWithID("VUSKNoSuchEffect", nullptr, &failure);
             return Outcome{effect ? "an effect" : "empty pointer", failure};
         }},
        {"a list of another length",
         [] {
             // The three lists depart in one thing at a time: the number of parameters here, then
             // the name, then the range.
             return parameters({Parameter("Exposure", -100, 100, 0), Parameter("Extra", 0, 1, 0)});
         }},
        {"a parameter of another name", [] { return parameters({Parameter("Exposur", -100, 100, 0)}); }},
        {"a parameter of another range", [] { return parameters({Parameter("Exposure", 0, 200, 0)}); }},
        {"an output folder that does not exist", [&] { return safeOutput((dir / "none" / "o.jpg").string()); }},
        {"an output folder on a kernel file system", [] { return safeOutput("/proc/o.jpg"); }},
        {"an output path too long for its temporary file",
         [&] { return safeOutput((dir / (std::string(4200, 'a') + ".jpg")).string()); }},
        {"a writer that fails",
         [&] { return written([](const std::string&) { return std::optional<_Size<int>>(); }); }},
        {"a written file that does not read back",
         [&] {
             // The writer reports success with a size, so the failure has to come from reading the
             // file back.
             return written([](const std::string& path) {
                 std::ofstream(path) << "not a picture";
                 return std::optional<_Size<int>>(_Size<int>{4, 3});
             });
         }},
        {"a second write",
         [&] {
             return written(
                 [&](const std::string& path) {
                     // Copies a real 16 x 12 PNG and reports those sides, so the first write has
                     // nothing against it. Overwriting is allowed because copy_file would
                     // otherwise throw if the path already exists.
                     fs::copy_file(png, path, fs::copy_options::overwrite_existing);
                     return std::optional<_Size<int>>(_Size<int>{16, 12});
                 },
                 2);
         }},
    };
    const std::vector<Row> rows = tableRows();
    // Must come before the loop: a table that cannot be read gives no rows, and the loop would
    // then pass without checking anything.
    ASSERT_EQ(rows.size(), failures.size()) << "every failure made here has its row, and no other row is there";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call + ": " + row.failure);
        const auto make = failures.find(row.failure);
        ASSERT_NE(make, failures.end()) << "no way to make this failure";
        const Outcome outcome = make->second();
        EXPECT_EQ(outcome.code, row.code);
        EXPECT_TRUE(wordsMatch(row.words, outcome.words)) << "table: " << row.words << "\ncall:  " << outcome.words;
    }
}
