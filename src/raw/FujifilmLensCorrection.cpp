/*
 * Walks a RAF file from its fixed header to the lens-correction blocks and turns each usable block
 * into curves on the image's record. The reader first skips the meta container to learn the base
 * offset, then follows the raw section's directory to the Fujifilm directory, whose entries point
 * at the blocks. readKnotBlock decodes and scales a block, and storeKnotBlock checks its shape and
 * builds the curves through makeKnotCurve. The diagnostic dump shares the file wrapper and the
 * directory reader but starts at an offset given by its caller.
 */
#include "raw/FujifilmLensCorrection.h"

#include <endian.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "io/ImageMetadata.h"
#include "profiles/LensCorrectionData.h"

namespace vusk {

namespace {

constexpr std::uint16_t kFujifilmDirectoryTag = 0xF000;
constexpr std::uint16_t kDistortionTag = 0xF00B;
constexpr std::uint16_t kAberrationTag = 0xF00F;
constexpr std::uint16_t kVignettingTag = 0xF010;
constexpr std::uint16_t kSubDirectoryTag = 0x2010;
constexpr std::uint16_t kCipheredTag = 0x9405;
// Must reach past byte 103, where the second of the two offsets taken from the header ends.
constexpr std::size_t kRafHeaderSize = 108;
// Real containers hold a few dozen entries and blocks of a few dozen values;
// a larger count is a damaged or hostile file and is not followed.
constexpr std::uint32_t kMaxCount = 4096;
// Sub-directories nest once in real maker notes; a deeper chain is a loop.
constexpr int kMaxDumpDepth = 8;

// A file whose every seek and read is checked: nothing is read past its end.
class CheckedFile {
public:
    // Callers must test isOpen() before anything else, since the other methods use the handle
    // unchecked. If the size cannot be found it stays 0, and every seek except to 0 is then
    // refused.
    explicit CheckedFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
        if (file_ == nullptr) return;
        if (fseeko(file_, 0, SEEK_END) == 0) {
            const off_t end = ftello(file_);
            size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
        std::rewind(file_);
    }
    ~CheckedFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    // The destructor closes the handle, so a copy would close it twice.
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    // Seeking exactly to the end is allowed; the next read then comes up short and fails. Testing
    // the range first also keeps the cast to off_t from overflowing.
    bool seek(std::uint64_t position) {
        if (position > size_) return false;
        return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
    }
    std::uint64_t position() const {
        const off_t at = ftello(file_);
        return at > 0 ? static_cast<std::uint64_t>(at) : 0;
    }
    // Comparing bytes with the size first keeps the sum from wrapping; seek() then checks the sum
    // itself. In a file of 100 bytes at position 90, skipping 20 passes the first test and fails
    // the second.
    bool skip(std::uint64_t bytes) { return bytes <= size_ && seek(position() + bytes); }
    // Returns how many bytes arrived.
    std::size_t readSome(void* data, std::size_t bytes) { return std::fread(data, 1, bytes, file_); }
    bool read(void* data, std::size_t bytes) { return readSome(data, bytes) == bytes; }
    // After a failed read the value is not converted and must not be used.
    bool read16(std::uint16_t& value, bool bigEndian) {
        if (!read(&value, sizeof value)) return false;
        value = bigEndian ? be16toh(value) : le16toh(value);
        return true;
    }
    bool read32(std::uint32_t& value, bool bigEndian) {
        if (!read(&value, sizeof value)) return false;
        value = bigEndian ? be32toh(value) : le32toh(value);
        return true;
    }

private:
    std::FILE* file_;
    std::uint64_t size_ = 0;
};

// Copied rather than cast, because the bytes need not be aligned for a 32-bit read.
std::uint32_t bigEndian32At(const unsigned char* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return be32toh(value);
}

// Twelve bytes in the file, in this order. The code here uses value as an offset, not as the data
// itself.
struct DirectoryEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t value = 0;
};

// The directory at the file's position; empty when it is damaged or larger
// than any real one.
std::vector<DirectoryEntry> readDirectory(CheckedFile& file, bool bigEndian) {
    std::uint16_t count = 0;
    if (!file.read16(count, bigEndian) || count > kMaxCount) return {};
    std::vector<DirectoryEntry> entries(count);
    // All or nothing: one entry that cannot be read discards those before it too.
    for (DirectoryEntry& entry : entries) {
        if (!file.read16(entry.tag, bigEndian) || !file.read16(entry.type, bigEndian) ||
            !file.read32(entry.count, bigEndian) || !file.read32(entry.value, bigEndian))
            return {};
    }
    std::uint32_t nextDirectory = 0;
    // The result is ignored, so a directory that ends right at the end of the file still counts.
    file.read32(nextDirectory, bigEndian);  // not followed
    return entries;
}

// As filled by readKnotBlock, both lists hold at least one element, but their lengths may differ;
// storeKnotBlock decides which lengths it accepts.
struct KnotBlock {
    std::vector<float> knots;
    std::vector<float> values;
};

// A parameter block: header word A, knot count K, then count - 1 fractions,
// K knots followed by the values, each value scaled for its tag. Nothing when
// the block is damaged, has no knots or no values, or divides by zero.
std::optional<KnotBlock> readKnotBlock(CheckedFile& file, bool bigEndian, std::uint16_t tag, std::uint32_t count) {
    if (count > kMaxCount) return std::nullopt;
    std::uint32_t header = 0, knotWord = 0;
    if (!file.read32(header, bigEndian) || !file.read32(knotWord, bigEndian)) return std::nullopt;
    const auto a = static_cast<std::int32_t>(header);
    const auto knotCount = static_cast<std::int32_t>(knotWord);
    // The first pair of words, header and knot count, is one of the count items. The caller must
    // have dropped a count of 0, which would wrap here. A count of 19 leaves 18 fractions, so 9
    // knots come with 9 values.
    const std::uint32_t pairs = count - 1;
    // The sign is tested first so that the cast sees a positive number; the second test leaves
    // room for at least one value.
    if (knotCount < 1 || static_cast<std::uint32_t>(knotCount) >= pairs) return std::nullopt;

    // For distortion a header word of 55 halves each fraction; for aberration the word is the
    // factor itself. Vignetting ignores it, so a stored 95/1 becomes 0.95.
    const double scale = tag == kDistortionTag ? a / 110.0 : tag == kAberrationTag ? double(a) : 0.01;
    KnotBlock block;
    block.knots.reserve(static_cast<std::size_t>(knotCount));
    block.values.reserve(pairs - static_cast<std::uint32_t>(knotCount));
    for (std::uint32_t i = 0; i < pairs; ++i) {
        std::uint32_t numeratorWord = 0, denominatorWord = 0;
        if (!file.read32(numeratorWord, bigEndian) || !file.read32(denominatorWord, bigEndian)) return std::nullopt;
        const auto denominator = static_cast<std::int32_t>(denominatorWord);
        if (denominator == 0) return std::nullopt;
        // Dividing as doubles holds both 32-bit integers exactly and cannot overflow, even for the
        // lowest integer over -1.
        const double fraction = static_cast<std::int32_t>(numeratorWord) / double(denominator);
        if (i < static_cast<std::uint32_t>(knotCount))
            block.knots.push_back(static_cast<float>(fraction));
        else
            block.values.push_back(static_cast<float>(scale * fraction));
    }
    return block;
}

// The curves end with a copy of their last knot and value.
std::vector<float> withLastRepeated(std::vector<float> list) {
    // The list must not be empty, as back() needs an element. It was passed by value, so the
    // caller's block is unchanged.
    list.push_back(list.back());
    return list;
}

// Call this only once a block is known to be usable: it creates the profile, and a record without
// usable blocks should keep its pointer as it was.
LensCorrectionData::EmbeddedLensProfile& embeddedProfileOf(SarvikExifData& record) {
    std::shared_ptr<LensCorrectionData::EmbeddedLensProfile>& profile = record.lensCorrection.embeddedProfile;
    if (!profile) profile = std::make_shared<LensCorrectionData::EmbeddedLensProfile>();
    return *profile;
}

// Turns one block into its curves. A block whose values outnumber its knots
// (for the aberration: whose halves differ from the knots) is skipped.
void storeKnotBlock(SarvikExifData& record, std::uint16_t tag, const KnotBlock& block) {
    const std::size_t knots = block.knots.size();
    if (tag == kAberrationTag) {
        const std::size_t half = block.values.size() / 2;
        // The second test catches an odd number of values: 21 split into 10 and 11, which cannot
        // both match 10 knots.
        if (half != knots || block.values.size() - half != knots) return;
        const std::vector<float> first(block.values.begin(), block.values.begin() + half);
        const std::vector<float> second(block.values.begin() + half, block.values.end());
        const std::vector<float> extendedKnots = withLastRepeated(block.knots);
        LensCorrectionData::EmbeddedLensProfile& profile = embeddedProfileOf(record);
        profile.aberrationFirstHalf = makeKnotCurve(extendedKnots, withLastRepeated(first), 0.0f);
        profile.aberrationSecondHalf = makeKnotCurve(extendedKnots, withLastRepeated(second), 0.0f);
        return;
    }
    // Fewer values than knots are accepted. With knots 1, 2, 3 and values a, b, the repeated b
    // pairs with knot 3, so the curve runs flat from 2 to 3.
    if (block.values.size() > knots) return;
    // The starting value at x = 0, from which the curve runs to its first knot.
    const float y0 = tag == kVignettingTag ? 1.0f : 0.0f;
    grfx::curve_t curve = makeKnotCurve(withLastRepeated(block.knots), withLastRepeated(block.values), y0);
    LensCorrectionData::EmbeddedLensProfile& profile = embeddedProfileOf(record);
    (tag == kDistortionTag ? profile.distortion : profile.vignetting) = std::move(curve);
}

bool dumpDirectory(CheckedFile& file, bool bigEndian, int depth) {
    // The whole directory is read before any entry is followed, because following one moves the
    // file position.
    const std::vector<DirectoryEntry> entries = readDirectory(file, bigEndian);
    for (const DirectoryEntry& entry : entries) std::printf("ID 0x%x type: %u\n", entry.tag, entry.type);
    // The entries at the depth limit are still printed, but their sub-directories are not entered.
    if (depth >= kMaxDumpDepth) return true;
    for (const DirectoryEntry& entry : entries) {
        if (entry.tag == kSubDirectoryTag) {
            // Offsets here count from the start of the file, not from the base used for the RAF
            // raw section.
            if (file.seek(entry.value)) dumpDirectory(file, bigEndian, depth + 1);
        } else if (entry.tag == kCipheredTag && entry.count > 0 && entry.count <= kMaxCount) {
            // The deciphering table of this data is not known here: the first
            // byte is printed as stored.
            std::vector<unsigned char> bytes(entry.count);
            if (file.seek(entry.value) && file.read(bytes.data(), bytes.size()))
                std::printf("0x%c\n", static_cast<char>(bytes[0]));
        }
    }
    return true;
}

}  // namespace

grfx::curve_t makeKnotCurve(const std::vector<float>& knots, const std::vector<float>& values, float y0) {
    if (values.empty() || knots.size() < values.size()) return grfx::curve_t([y0](float) { return y0; });
    // The lists are captured by value, so the curve does not depend on the caller's vectors. With
    // knots 0.5 and 1, values 2 and 4 and y0 = 0, x = 0.25 gives 1, x = 0.75 gives 3 and x = 1
    // gives 4.
    return grfx::curve_t([knots, values, y0](float x) {
        const std::size_t n = values.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            // The interval is half open, so the zero-width one made by a repeated last knot
            // matches no x and its width is never a divisor.
            if (knots[i] <= x && x < knots[i + 1])
                return values[i] + (values[i + 1] - values[i]) * (x - knots[i]) / (knots[i + 1] - knots[i]);
        }
        if (x >= knots[0]) return values[n - 1];
        // For x of 0 or more this line is reached only when the first knot is above x, hence above
        // zero, so the division holds.
        return y0 + (values[0] - y0) * x / knots[0];
    });
}

bool readFujifilmLensCorrection(SarvikExifData& record, const std::string& path) {
    CheckedFile file(path);
    if (!file.isOpen()) return false;
    unsigned char header[kRafHeaderSize] = {};
    // A short read is accepted here, so that a truncated file can still be recognised by its
    // signature.
    const std::size_t headerBytes = file.readSome(header, sizeof header);
    if (headerBytes < 8 || std::memcmp(header, "FUJIFILM", 8) != 0) {
        std::printf("Not a FUJIFILM file: '%s'\n", path.c_str());
        return false;
    }
    // From here on the file counts as a RAF, so each early exit returns true and leaves the record
    // as it is.
    if (headerBytes < sizeof header) return true;
    const std::uint32_t metaOffset = bigEndian32At(header + 92);
    const std::uint32_t rawOffset = bigEndian32At(header + 100);

    // The records of the meta container are skipped; where they end is the
    // base of every offset in the raw section.
    std::uint32_t recordWord = 0;
    if (!file.seek(metaOffset) || !file.read32(recordWord, true)) return true;
    // Only the low 16 bits are the record count: 0x00010005 means 5 records.
    const std::uint32_t records = recordWord & 0xFFFFu;
    if (records > kMaxCount) return true;
    for (std::uint32_t i = 0; i < records; ++i) {
        std::uint16_t tag = 0, size = 0;
        // Each record is a 4-byte head and size bytes of data. From offset 1000, the count word
        // and two records of 4 and 8 bytes put the base at 1024.
        if (!file.read16(tag, true) || !file.read16(size, true) || !file.skip(size)) return true;
    }
    const std::uint64_t base = file.position();

    char byteOrder[2] = {};
    std::uint16_t magic = 0;
    std::uint32_t directoryOffset = 0;
    // The raw section's own offset is absolute; the directory offset read from it is relative to
    // the base.
    if (!file.seek(rawOffset) || !file.read(byteOrder, sizeof byteOrder)) return true;
    // Any mark other than MM is read as little-endian. The header and the meta container above are
    // big-endian whatever this says.
    const bool bigEndian = byteOrder[0] == 'M' && byteOrder[1] == 'M';
    if (!file.read16(magic, bigEndian) || !file.read32(directoryOffset, bigEndian)) return true;
    if (!file.seek(base + directoryOffset)) return true;

    const std::vector<DirectoryEntry> directory = readDirectory(file, bigEndian);
    // Points into directory, which must stay alive and unchanged while the pointer is used.
    const DirectoryEntry* fujifilmEntry = nullptr;
    for (const DirectoryEntry& entry : directory) {
        if (entry.tag == kFujifilmDirectoryTag) {
            fujifilmEntry = &entry;
            break;
        }
    }
    if (fujifilmEntry == nullptr || !file.seek(base + fujifilmEntry->value)) return true;

    // The entries are already in memory, so the seeks in the loop do not disturb it. When a tag
    // occurs twice, the later usable block replaces the earlier curves.
    for (const DirectoryEntry& entry : readDirectory(file, bigEndian)) {
        if (entry.tag != kDistortionTag && entry.tag != kAberrationTag && entry.tag != kVignettingTag) continue;
        // Such an entry has no fractions, and readKnotBlock relies on a count above 1.
        if (entry.count <= 1) continue;
        if (entry.tag == kAberrationTag) std::printf("ChromaticAberrationParams: %u elements\n", entry.count);
        if (entry.tag == kVignettingTag) std::printf("VignettingParams: %u elements\n", entry.count);
        // A block that cannot be reached or decoded is passed over, and the remaining ones are
        // still tried.
        if (!file.seek(base + entry.value)) continue;
        if (std::optional<KnotBlock> block = readKnotBlock(file, bigEndian, entry.tag, entry.count))
            storeKnotBlock(record, entry.tag, *block);
    }
    return true;
}

bool dumpMakerNoteDirectory(const std::string& path, std::uint64_t offset, bool bigEndian) {
    CheckedFile file(path);
    if (!file.isOpen() || !file.seek(offset)) return false;
    // A damaged directory at a reachable offset prints nothing and still gives true.
    return dumpDirectory(file, bigEndian, 0);
}

}  // namespace vusk
