// Little-endian TIFF files built in memory: a chain of directories, each a set
// of tags with values of the TIFF types, pixel blocks whose offsets and byte
// counts the writer fills in, and sub-directories reached through SubIFDs.
// Camera-profile files are the same structure with their own magic number.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace vusk {

struct TiffDirectoryAccess;

class TiffWriter {
public:
    enum Type : std::uint16_t {
        TIFF_BYTE = 1,
        TIFF_ASCII = 2,
        TIFF_SHORT = 3,
        TIFF_LONG = 4,
        TIFF_RATIONAL = 5,
        TIFF_SBYTE = 6,
        TIFF_UNDEFINED = 7,
        TIFF_SSHORT = 8,
        TIFF_SLONG = 9,
        TIFF_SRATIONAL = 10,
        TIFF_FLOAT = 11,
        TIFF_DOUBLE = 12,
    };

    static constexpr std::uint16_t kTiffMagic = 42;
    // "IIRC": the magic of a camera-profile file.
    static constexpr std::uint16_t kCameraProfileMagic = 0x4352;

    class Directory {
    public:
        // Raw little-endian value bytes of count values of type; replaces the tag.
        void setRaw(std::uint16_t tag, Type type, std::uint32_t count, std::vector<std::uint8_t> bytes);
        void setBytes(std::uint16_t tag, const std::vector<std::uint8_t>& values, Type type = TIFF_BYTE);
        void setAscii(std::uint16_t tag, const std::string& text);  // NUL-terminated
        void setShorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
        void setLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
        void setShort(std::uint16_t tag, std::uint16_t value) { setShorts(tag, {value}); }
        void setLong(std::uint16_t tag, std::uint32_t value) { setLongs(tag, {value}); }
        // Rationals as the nearest fraction with a denominator the type can hold.
        void setRationals(std::uint16_t tag, const std::vector<double>& values);
        void setSRationals(std::uint16_t tag, const std::vector<double>& values);
        void setFloats(std::uint16_t tag, const std::vector<float>& values);
        void setDoubles(std::uint16_t tag, const std::vector<double>& values);
        void remove(std::uint16_t tag) { entries_.erase(tag); }
        bool has(std::uint16_t tag) const { return entries_.count(tag) != 0; }

        // Pixel blocks (strips or tiles) written after the directory; offsetsTag
        // and countsTag (LONG) receive their file offsets and sizes.
        void setDataBlocks(std::uint16_t offsetsTag, std::uint16_t countsTag,
                           std::vector<std::vector<std::uint8_t>> blocks);

        // Written after this directory; their offsets go into SubIFDs (330).
        std::vector<Directory> subDirectories;

    private:
        friend struct TiffDirectoryAccess;
        struct Entry {
            Type type;
            std::uint32_t count;
            std::vector<std::uint8_t> bytes;
        };
        std::map<std::uint16_t, Entry> entries_;
        std::uint16_t offsetsTag_ = 0, countsTag_ = 0;
        std::vector<std::vector<std::uint8_t>> blocks_;
    };

    explicit TiffWriter(std::uint16_t magic = kTiffMagic) : magic_(magic) {}

    // Directories of the main chain, in file order; a reference stays valid
    // while more are added.
    Directory& addDirectory();

    std::vector<std::uint8_t> toBytes() const;
    // False when the file cannot be written completely.
    bool writeFile(const std::string& path) const;

private:
    std::uint16_t magic_;
    std::deque<Directory> directories_;
};

// How encodeTiffPixelBlock stores samples: unsigned integers of 8, 16 or 32
// bits or floats of 16, 24 or 32 bits, little-endian, optionally with the
// horizontal (2, integers) or floating-point (3) predictor and deflate.
struct TiffBlockEncoding {
    std::uint32_t bitsPerSample = 16;
    bool isFloat = false;
    std::uint32_t predictor = 1;
    bool deflate = false;
};

// One strip or tile of width x height pixels of samplesPerPixel interleaved
// values (integers given as their values; they are rounded and clipped to
// the sample range).
std::vector<std::uint8_t> encodeTiffPixelBlock(const float* samples, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t samplesPerPixel, const TiffBlockEncoding& encoding);

}  // namespace vusk
