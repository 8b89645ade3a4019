// Packing of images and masks into byte vectors that the host stores with its
// documents.
//
// Packed RGB image: width, height, colour profile (u32 each) and a JPEG file.
// Packed mask (tracked form, 56-byte header): STrackVersionFormat (-1, -1),
// SCompressedDataSignature (1, 0, 1), SCompressedImageFormat (width, height,
// 4, 1, profile, 1, level, u64 compressed size) and a zlib stream of one byte
// per sample. The older untracked form (width, height and a zlib stream of
// floats) is still read. All values are little-endian and written field by
// field, so the u64 size sits unaligned at byte 48.
//
// Masks are float buffers with the MASK_DATA profile.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageData.h"

namespace vusk {

struct STrackVersionFormat {
    STrackVersionFormat(std::int32_t v0, std::int32_t v1) : version0(v0), version1(v1) {}
    // True for the older layouts, whose first two words are a width and a height.
    bool isUntrackedVersion() const { return version0 != -1 && version1 != -1; }
    std::int32_t version0;
    std::int32_t version1;
};

struct SCompressedDataSignature {
    SCompressedDataSignature(std::uint32_t s0, std::uint32_t s1, std::uint32_t s2) : sig0(s0), sig1(s1), sig2(s2) {}
    std::uint32_t sig0;
    std::uint32_t sig1;
    std::uint32_t sig2;
};

struct SCompressedImageFormat {
    SCompressedImageFormat(std::uint32_t w, std::uint32_t h, std::uint32_t a, std::uint32_t b, std::uint32_t profile,
                           std::uint32_t c, std::uint32_t level, std::uint64_t compressed)
        : width(w),
          height(h),
          formatA(a),
          formatB(b),
          colorProfile(profile),
          formatC(c),
          compressionLevel(level),
          compressedSize(compressed) {}
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t formatA;
    std::uint32_t formatB;
    std::uint32_t colorProfile;
    std::uint32_t formatC;
    std::uint32_t compressionLevel;  // zlib level; 0xFFFFFFFF is the default level -1
    std::uint64_t compressedSize;    // bytes of zlib data after the header
};

// Upper bound on the pixels a packed header may announce; a header beyond it
// is treated as damaged rather than allocated. Other readers of embedded
// images hold to the same bound.
inline constexpr std::uint64_t kMaxPackedPixels = std::uint64_t(1) << 28;

// Sizes of the byte layouts.
inline constexpr std::size_t kPackedImageHeaderSize = 12;
inline constexpr std::size_t kPackedMaskHeaderSize = 56;
inline constexpr std::size_t kUntrackedMaskHeaderSize = 8;

// The packed image; empty for an image without pixels. The int has no effect.
// Errors of the image library (a coder failure) pass through.
// The packed form's JPEG is coded by the image codec library, which lives
// above this layer: the file layer gives these two calls when the library is
// loaded. decode fills samples (one a pixel when grey, else three) of a JPEG
// of exactly width x height, or says in failure why it cannot.
struct PackedJpegCoding {
    std::vector<unsigned char> (*encode)(const _ImageData<PixelRGB<float>>& image) = nullptr;
    bool (*decode)(const unsigned char* jpeg, std::size_t bytes, std::uint32_t width, std::uint32_t height,
                   std::vector<std::uint16_t>& samples, bool& grey, std::string& failure) = nullptr;
};
void setPackedJpegCoding(const PackedJpegCoding& coding);

const std::vector<unsigned char> compressImageData(const _ImageData<PixelRGB<float>>& image, int quality);

// A new image restored from packed data. Data shorter than its header, a
// header whose size is not positive or too large, a blob that is not a JPEG
// (only the JPEG coder ever reads it), does not decode or decodes to another
// size give a guard message and an empty pointer. CMYK and grey JPEGs are
// converted to RGB.
// The instance for float buffers is the reader of the untracked mask form.
template <typename ImageT = _ImageData<PixelRGB<float>>>
std::shared_ptr<ImageT> uncompressImageData(const std::vector<unsigned char>& data);
template <>
std::shared_ptr<_ImageData<PixelRGB<float>>> uncompressImageData(const std::vector<unsigned char>& data);
template <>
std::shared_ptr<_ImageData<float>> uncompressImageData(const std::vector<unsigned char>& data);

class ImageCompressorLosslessZlib {
public:
    class CompressorException : public std::exception {
    public:
        explicit CompressorException(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    // dst := 56-byte header + zlib of the first width x height bytes of src.
    // dst is left as it was unless width, height != 0, modeA == 1, modeB == 0.
    static void compressEx(const std::vector<unsigned char>& src, std::vector<unsigned char>& dst, std::uint32_t width,
                           std::uint32_t height, std::uint32_t formatA, std::uint32_t formatB,
                           std::uint32_t colorProfile, std::uint32_t formatC, std::uint32_t level, std::uint32_t modeA,
                           std::uint32_t modeB);
    // Inflates everything after the 56-byte header of src into the first size
    // bytes of dst (which must hold them); a shorter stream fills fewer bytes.
    static void uncompressEx(const std::vector<unsigned char>& src, std::vector<unsigned char>& dst, std::uint64_t size,
                             unsigned modeA, unsigned modeB);
    // Inflates everything after the 8-byte header of src into size bytes at dst.
    static void uncompress(const std::vector<unsigned char>& src, float* dst, std::uint64_t size);
    // dst := zlib stream of the size bytes at src.
    static void compressSimple(const PixelRGB<float>* src, std::vector<unsigned char>& dst, std::uint64_t size,
                               int level);
    // Inflates all of src into size bytes at dst; anything but exactly size
    // bytes is an error.
    static void decompressSimple(const std::vector<unsigned char>& src, PixelRGB<float>* dst, std::uint64_t size);
};

class ImageCompressorProxy {
public:
    static void compress(const _ImageData<PixelRGB<float>>& image, std::vector<unsigned char>& out);
    static void uncompress(const std::vector<unsigned char>& data, std::shared_ptr<_ImageData<PixelRGB<float>>>& out);
    static void uncompress(const std::vector<unsigned char>& data,
                           std::shared_ptr<const _ImageData<PixelRGB<float>>>& out);
    // Packs the mask in the tracked form; out is untouched for an empty mask.
    static void compressMask(const _ImageData<float>& mask, std::vector<unsigned char>& out);
    // Restores a mask of either form; 8 bytes or fewer leave out unchanged,
    // damaged data gives a guard message and an empty pointer.
    static void uncompressMask(const std::vector<unsigned char>& data, std::shared_ptr<_ImageData<float>>& out);
    static void uncompressMask(const std::vector<unsigned char>& data, std::shared_ptr<const _ImageData<float>>& out);

private:
    static std::shared_ptr<_ImageData<float>> uncompressMaskImpl(const std::vector<unsigned char>& data);
};

}  // namespace vusk
