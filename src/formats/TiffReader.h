// A bounds-checked reader of TIFF tags: both byte orders, the TIFF magic 42
// and the camera-profile magic ("IIRC"/"MMCR"), IFD chains and SubIFDs. It
// reads tags only, never image data. Every offset and count is checked
// against the length of the data: a malformed structure throws TiffError,
// and no value is ever read past the data of its own tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vusk {

class TiffError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TiffType : std::uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    SByte = 6,
    Undefined = 7,
    SShort = 8,
    SLong = 9,
    SRational = 10,
    Float = 11,
    Double = 12,
    Ifd = 13,
};

// One directory entry; its data lies at dataOffset, dataSize bytes long,
// inside the reader's data (checked when the entry was read).
struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t at = 0;  // where the entry's own 12 bytes lie
};

struct TiffIfd {
    std::uint64_t offset = 0;
    std::vector<TiffEntry> entries;
    // SubIFDs (tag 330) of this directory, read recursively.
    std::vector<TiffIfd> subIfds;

    const TiffEntry* find(std::uint16_t tag) const;
};

class TiffReader {
public:
    static constexpr std::uint16_t kTiffMagic = 42;
    static constexpr std::uint16_t kProfileMagic = 0x4352;  // "RC": a camera-profile file
    // Refused beyond these: a hostile file must not make the reader loop or
    // allocate without end.
    static constexpr std::size_t kMaxIfds = 64;
    static constexpr std::size_t kMaxEntriesPerIfd = 4096;
    static constexpr int kMaxSubIfdDepth = 4;
    // numbers() refuses tags with more values than this.
    static constexpr std::uint32_t kMaxNumbers = 1u << 20;

    // Parses the header and the IFD chain of the bytes (kept by the reader).
    // Throws TiffError when the header or a directory is malformed.
    explicit TiffReader(std::vector<std::uint8_t> bytes);
    // Maps the file read-only; throws TiffError when it cannot be opened or
    // does not parse.
    static TiffReader fromFile(const std::string& path);

    TiffReader(TiffReader&&) noexcept;
    TiffReader& operator=(TiffReader&&) noexcept;
    ~TiffReader();

    bool littleEndian() const { return little_; }
    std::uint16_t magic() const { return magic_; }
    // The IFD chain from the header's first offset.
    const std::vector<TiffIfd>& ifds() const { return ifds_; }
    std::span<const std::uint8_t> data() const { return {data_, size_}; }

    // Values of an entry. Index counts values, not bytes; an index past the
    // entry's count, or a type that does not fit the request, throws TiffError.
    double number(const TiffEntry& entry, std::uint32_t index = 0) const;
    // All values; more than kMaxNumbers throw TiffError.
    std::vector<double> numbers(const TiffEntry& entry) const;
    std::uint32_t unsignedValue(const TiffEntry& entry, std::uint32_t index = 0) const;
    // Text up to the first NUL or the end of the entry's data.
    std::string text(const TiffEntry& entry) const;
    std::span<const std::uint8_t> bytes(const TiffEntry& entry) const;

    static std::uint32_t typeSize(std::uint16_t type);

private:
    struct Mapping;

    TiffReader() = default;

    void parse();
    TiffIfd readIfd(std::uint64_t offset, int depth, std::vector<std::uint64_t>& seen) const;
    std::uint16_t u16(std::uint64_t offset) const;
    std::uint32_t u32(std::uint64_t offset) const;
    void need(std::uint64_t offset, std::uint64_t size) const;

    std::vector<std::uint8_t> owned_;
    std::unique_ptr<Mapping> mapping_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool little_ = true;
    std::uint16_t magic_ = 0;
    std::vector<TiffIfd> ifds_;
};

}  // namespace vusk
