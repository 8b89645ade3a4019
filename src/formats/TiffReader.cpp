/*
 * Parses the directory structure of a TIFF file, or of a profile with the same layout, and hands
 * out tag values on demand. The bytes come from a vector the reader owns or from a file mapping;
 * either way data_ and size_ describe them and parse runs before the caller gets the reader.
 * Parsing walks the chain of directories, descends into SubIFDs and checks that each kept entry's
 * data lies inside the bytes. The value methods then decode straight from those bytes, so entries
 * belong with the reader that produced them.
 */
#include "formats/TiffReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vusk {

// A read-only mapping of a whole file, unmapped with the reader.
struct TiffReader::Mapping {
    void* address = nullptr;
    std::size_t length = 0;
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        // An empty file is never mapped, so address stays null and there is nothing to unmap.
        if (address != nullptr) munmap(address, length);
    }
};

namespace {

constexpr std::uint16_t kSubIfdsTag = 330;

}  // namespace

const TiffEntry* TiffIfd::find(std::uint16_t tag) const {
    // A linear search, so entries need not be sorted; of duplicate tags the first wins. The
    // pointer is valid as long as the entries are left unchanged.
    for (const TiffEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

TiffReader::TiffReader(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {
    data_ = owned_.data();
    size_ = owned_.size();
    parse();
}

TiffReader TiffReader::fromFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TiffError("cannot open file: '" + path + "'");
    struct stat st {};
    // Tests the opened descriptor rather than the path, so the answer concerns the very file that
    // gets mapped.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw TiffError("not a regular file: '" + path + "'");
    }
    // Owns the mapping from the start, so it is released even when parse throws further down.
    auto mapping = std::make_unique<Mapping>();
    mapping->length = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of 0. An empty file goes on with a null address and fails in parse as
    // too short.
    if (mapping->length > 0) {
        void* address = mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            ::close(fd);
            throw TiffError("cannot map file: '" + path + "'");
        }
        mapping->address = address;
    }
    ::close(fd);
    TiffReader reader;
    reader.data_ = static_cast<const std::uint8_t*>(mapping->address);
    reader.size_ = mapping->length;
    reader.mapping_ = std::move(mapping);
    reader.parse();
    return reader;
}

// Defaulted here because destroying a Mapping needs its full definition. Moving the vector hands
// over its buffer, so the copied data_ still points at the right bytes.
TiffReader::TiffReader(TiffReader&&) noexcept = default;
TiffReader& TiffReader::operator=(TiffReader&&) noexcept = default;
TiffReader::~TiffReader() = default;

void TiffReader::need(std::uint64_t offset, std::uint64_t size) const {
    // Compares by subtraction, so a huge size cannot wrap. With 100 bytes, offset 98 and size 4
    // throw because only 2 are left; offset 100 and size 0 pass.
    if (offset > size_ || size > size_ - offset) throw TiffError("TIFF data ends before its structure");
}

std::uint16_t TiffReader::u16(std::uint64_t offset) const {
    need(offset, 2);
    const std::uint8_t* p = data_ + offset;
    // The bytes 4A 01 give 0x014A = 330 in little-endian order and 0x4A01 in the other.
    return little_ ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t TiffReader::u32(std::uint64_t offset) const {
    need(offset, 4);
    const std::uint8_t* p = data_ + offset;
    // Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    if (little_)
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::uint32_t TiffReader::typeSize(std::uint16_t type) {
    switch (static_cast<TiffType>(type)) {
        case TiffType::Byte:
        case TiffType::Ascii:
        case TiffType::SByte:
        case TiffType::Undefined: return 1;
        case TiffType::Short:
        case TiffType::SShort: return 2;
        case TiffType::Long:
        case TiffType::SLong:
        case TiffType::Float:
        case TiffType::Ifd: return 4;
        case TiffType::Rational:
        case TiffType::SRational:
        case TiffType::Double: return 8;
    }
    // 0 marks an unknown type, on which readIfd drops the entry; the kept entries therefore have a
    // type with a size.
    return 0;
}

void TiffReader::parse() {
    if (size_ < 8) throw TiffError("too short for a TIFF header");
    if (data_[0] == 'I' && data_[1] == 'I')
        little_ = true;
    else if (data_[0] == 'M' && data_[1] == 'M')
        little_ = false;
    else
        throw TiffError("not a TIFF byte order");
    // The byte order must be settled before this first read through u16.
    magic_ = u16(2);
    if (magic_ != kTiffMagic && magic_ != kProfileMagic) throw TiffError("not a TIFF magic number");

    // Shared by the main chain and all SubIFDs, so a directory reached a second time by either way
    // is noticed.
    std::vector<std::uint64_t> seen;
    // A zero offset ends the chain; if the header itself holds 0, the reader simply has no
    // directories.
    std::uint64_t next = u32(4);
    while (next != 0) {
        if (ifds_.size() >= kMaxIfds) throw TiffError("too many TIFF directories");
        TiffIfd ifd = readIfd(next, 0, seen);
        // The link follows every stored entry, the skipped ones of unknown
        // types too: a reader that counted only the kept ones would follow
        // another chain than every other reader of the file.
        const std::uint64_t link = ifd.offset + 2 + 12 * static_cast<std::uint64_t>(u16(ifd.offset));
        ifds_.push_back(std::move(ifd));
        next = u32(link);
    }
}

TiffIfd TiffReader::readIfd(std::uint64_t offset, int depth, std::vector<std::uint64_t>& seen) const {
    // A directory met twice would make the chain loop.
    if (std::find(seen.begin(), seen.end(), offset) != seen.end()) throw TiffError("TIFF directory loop");
    // Bounds the main directories and the SubIFDs together, while the limit in parse counts the
    // main ones alone.
    if (seen.size() >= kMaxIfds * 4) throw TiffError("too many TIFF directories");
    // Recorded before descending, so a SubIFD that points back to one of its ancestors is caught.
    seen.push_back(offset);

    TiffIfd ifd;
    ifd.offset = offset;
    const std::uint16_t count = u16(offset);
    if (count > kMaxEntriesPerIfd) throw TiffError("TIFF directory too large");
    // The entries and the link to the next directory must all be there.
    need(offset + 2, 12 * static_cast<std::uint64_t>(count) + 4);
    ifd.entries.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + 2 + 12 * static_cast<std::uint64_t>(i);
        TiffEntry e;
        e.at = at;
        e.tag = u16(at);
        e.type = u16(at + 2);
        e.count = u32(at + 4);
        const std::uint32_t size = typeSize(e.type);
        if (size == 0) continue;  // an unknown type is skipped, as TIFF readers must
        // Computed in 64 bits: 0x20000000 values of 8 bytes are 2^32, which 32 bits would turn
        // into 0.
        e.dataSize = static_cast<std::uint64_t>(size) * e.count;
        // Up to four bytes sit in the entry itself, otherwise the field holds their offset: two
        // Shorts are inline, three (6 bytes) are elsewhere.
        e.dataOffset = e.dataSize <= 4 ? at + 8 : u32(at + 8);
        // The value methods rely on this check, notably the direct byte reads that do not pass
        // through u16 or u32.
        need(e.dataOffset, e.dataSize);
        ifd.entries.push_back(e);
    }
    // sub points into ifd.entries, which no longer changes from here on; only subIfds grows.
    if (const TiffEntry* sub = ifd.find(kSubIfdsTag); sub != nullptr) {
        if (depth >= kMaxSubIfdDepth) throw TiffError("TIFF SubIFDs nested too deep");
        if (sub->count > kMaxIfds) throw TiffError("too many TIFF SubIFDs");
        for (std::uint32_t i = 0; i < sub->count; ++i)
            ifd.subIfds.push_back(readIfd(unsignedValue(*sub, i), depth + 1, seen));
    }
    return ifd;
}

std::uint32_t TiffReader::unsignedValue(const TiffEntry& entry, std::uint32_t index) const {
    // Keeps the reads below within the data that readIfd checked for this entry.
    if (index >= entry.count) throw TiffError("TIFF value index past its tag's data");
    switch (static_cast<TiffType>(entry.type)) {
        case TiffType::Byte:
        case TiffType::Undefined: return data_[entry.dataOffset + index];
        case TiffType::Short: return u16(entry.dataOffset + 2 * static_cast<std::uint64_t>(index));
        case TiffType::Long:
        case TiffType::Ifd: return u32(entry.dataOffset + 4 * static_cast<std::uint64_t>(index));
        default: throw TiffError("TIFF tag is not an unsigned integer");
    }
}

double TiffReader::number(const TiffEntry& entry, std::uint32_t index) const {
    if (index >= entry.count) throw TiffError("TIFF value index past its tag's data");
    const std::uint64_t at = entry.dataOffset + static_cast<std::uint64_t>(typeSize(entry.type)) * index;
    switch (static_cast<TiffType>(entry.type)) {
        case TiffType::Byte:
        case TiffType::Undefined:
        case TiffType::Short:
        case TiffType::Long:
        case TiffType::Ifd: return unsignedValue(entry, index);
        // The cast through the signed type of the same width restores the sign: FF becomes -1.
        // SShort and SLong do the same.
        case TiffType::SByte: return static_cast<std::int8_t>(data_[at]);
        case TiffType::SShort: return static_cast<std::int16_t>(u16(at));
        case TiffType::SLong: return static_cast<std::int32_t>(u32(at));
        case TiffType::Rational: {
            const std::uint32_t d = u32(at + 4);
            // A zero denominator yields 0.0 instead of an infinity or NaN, here and for SRational.
            return d == 0 ? 0.0 : static_cast<double>(u32(at)) / d;
        }
        case TiffType::SRational: {
            const auto d = static_cast<std::int32_t>(u32(at + 4));
            return d == 0 ? 0.0 : static_cast<double>(static_cast<std::int32_t>(u32(at))) / d;
        }
        case TiffType::Float: {
            const std::uint32_t bits = u32(at);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        case TiffType::Double: {
            // u32 orders the bytes within each half; the halves are ordered here, the high one
            // being second in little-endian data.
            const std::uint64_t hi = u32(at + (little_ ? 4 : 0)), lo = u32(at + (little_ ? 0 : 4));
            const std::uint64_t bits = (hi << 32) | lo;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case TiffType::Ascii: break;
    }
    throw TiffError("TIFF tag is not a number");
}

std::vector<double> TiffReader::numbers(const TiffEntry& entry) const {
    // Tested before the reserve, since a one-byte value grows to an eight-byte double.
    if (entry.count > kMaxNumbers) throw TiffError("TIFF tag holds too many values");
    std::vector<double> values;
    values.reserve(entry.count);
    for (std::uint32_t i = 0; i < entry.count; ++i) values.push_back(number(entry, i));
    return values;
}

std::string TiffReader::text(const TiffEntry& entry) const {
    const auto b = bytes(entry);
    // Stops at the first NUL, so of several strings stored in one tag only the first is returned;
    // without a NUL the whole data is the text.
    const auto end = std::find(b.begin(), b.end(), std::uint8_t{0});
    return std::string(b.begin(), end);
}

std::span<const std::uint8_t> TiffReader::bytes(const TiffEntry& entry) const {
    // Checked again, so an entry whose fields were changed after parsing still cannot reach past
    // the end. The span is a view and is valid only while the reader's bytes are.
    need(entry.dataOffset, entry.dataSize);
    return {data_ + entry.dataOffset, static_cast<std::size_t>(entry.dataSize)};
}

}  // namespace vusk
