/*
 * Packs RGB images and float masks into byte vectors and restores them. Images go through the
 * installed JPEG calls behind a small header, while masks are cut to one byte per sample and
 * deflated by zlib. Reading checks the header before allocating, then decodes into a new buffer.
 * The zlib steps throw CompressorException, which the mask readers turn into a guard message and
 * an empty pointer. ImageCompressorProxy is the entry that tells the two mask forms apart, and the
 * only shared state is the pair of JPEG calls, which must be installed before images are packed or
 * restored.
 */
#include "core/ImageCompressor.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/Guard.h"

namespace vusk {

namespace {

// Both calls start as null, and both users test for that. There is no lock around it, so install
// the coding before other threads use it.
PackedJpegCoding packedCoding;

using CompressorException = ImageCompressorLosslessZlib::CompressorException;

// deflate cannot shrink data by more than about 1032:1, so a stream of n
// bytes never inflates to more than this many bytes.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Writes the lowest byte first, whatever the host's byte order or the alignment of p: 640 (0x280)
// becomes 80 02 00 00.
void putU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putU64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t getU32(const unsigned char* p) {
    std::uint32_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one and undoes
    // putU32.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Turns every zlib result other than success into an exception.
void checkZlib(int result, bool inflating) {
    // Returns for Z_OK alone. Codes that break out of the switch, such as a data error while
    // compressing, reach the general exception below it.
    switch (result) {
        case Z_OK: return;
        case Z_MEM_ERROR: throw CompressorException("there was not enough memory");
        case Z_BUF_ERROR: throw CompressorException("there was not enough room in the output buffer");
        case Z_DATA_ERROR:
            if (inflating) throw CompressorException("the input data was corrupted or incomplete");
            break;
        case Z_STREAM_ERROR: throw CompressorException("the compression level was invalid");
        default: break;
    }
    throw CompressorException("zlib failed with code " + std::to_string(result));
}

// Header sizes that can be allocated: both positive, product within bounds.
bool plausibleSize(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return false;
    // Both sides are later cast to int for _Size<int>, so larger values must not get through.
    if (width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
        height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return false;
    // The product needs 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. 16384 x 16384
    // is exactly the bound and is accepted.
    return std::uint64_t(width) * height <= kMaxPackedPixels;
}

unsigned char discretizeSample(float v) {
    if (!(v > 0.0f)) return 0;  // NaN and negatives
    if (v >= 1.0f) return 255;
    // The fraction is dropped, not rounded: 0.5 gives 127.5 and is stored as 127.
    return static_cast<unsigned char>(v * 255.0f);
}

constexpr float kByteToUnit = 1.0f / 255.0f;

}  // namespace

void setPackedJpegCoding(const PackedJpegCoding& coding) { packedCoding = coding; }

const std::vector<unsigned char> compressImageData(const _ImageData<PixelRGB<float>>& image, int /*quality*/) {
    std::vector<unsigned char> result;
    if (!image.data() || image.width() < 1 || image.height() < 1) return result;
    // Packing without a coder throws, whereas unpacking without one ends in a guard message and an
    // empty pointer.
    if (!packedCoding.encode) throw std::runtime_error("no JPEG coder for the packed image");
    const std::vector<unsigned char> jpeg = packedCoding.encode(image);
    result.resize(jpeg.size() + kPackedImageHeaderSize);
    // These three fields fill the 12 header bytes in the order in which uncompressImageData reads
    // them back.
    putU32(result.data(), static_cast<std::uint32_t>(image.width()));
    putU32(result.data() + 4, static_cast<std::uint32_t>(image.height()));
    putU32(result.data() + 8, static_cast<std::uint32_t>(image.colorProfileType()));
    std::memcpy(result.data() + kPackedImageHeaderSize, jpeg.data(), jpeg.size());
    return result;
}

template <>
std::shared_ptr<_ImageData<PixelRGB<float>>> uncompressImageData(const std::vector<unsigned char>& data) {
    if (data.size() <= kPackedImageHeaderSize) {
        VUSK_GUARD("packed image data is shorter than its header");
        return nullptr;
    }
    const std::uint32_t width = getU32(data.data());
    const std::uint32_t height = getU32(data.data() + 4);
    const std::uint32_t profile = getU32(data.data() + 8);
    // MASK_DATA is the highest profile value accepted, which is checked before the number is cast
    // to the enum.
    if (!plausibleSize(width, height) || profile > MASK_DATA) {
        VUSK_GUARD("packed image header is damaged");
        return nullptr;
    }
    // The packed form is a JPEG and nothing else: left to guess, the image
    // library would also run its SVG, text and other coders on stored data,
    // and some of those read local files the data names.
    const unsigned char* jpeg = data.data() + kPackedImageHeaderSize;
    const std::size_t jpegBytes = data.size() - kPackedImageHeaderSize;
    if (jpegBytes < 3 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[2] != 0xFF) {
        VUSK_GUARD("packed image is not a JPEG");
        return nullptr;
    }
    std::vector<std::uint16_t> samples;
    bool grey = false;
    // This text is reported when no decode call is installed; a decode that fails puts its own
    // reason in its place.
    std::string failure = "no JPEG coder for the packed image";
    if (!packedCoding.decode || !packedCoding.decode(jpeg, jpegBytes, width, height, samples, grey, failure)) {
        VUSK_GUARD(failure);
        return nullptr;
    }
    // decode has to deliver this many samples for a grey image and three times as many for a
    // colour one, because the loop below indexes up to that count.
    const std::size_t count = std::size_t(width) * height;

    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(
        _Size<int>{static_cast<int>(width), static_cast<int>(height)}, static_cast<ImageDataColorProfileType>(profile));
    image->setLoadState(FULL_LOADED);
    PixelRGB<float>* px = image->data();
    const std::uint16_t* s = samples.data();
    // Each range writes only its own pixels, so the threads need no lock. Samples run from 0 to
    // 65535 and are scaled to 0 to 1; a grey sample is repeated in all three channels.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
        if (grey) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) {
                const float v = static_cast<float>(s[i]) / 65535.0f;
                px[i] = PixelRGB<float>{v, v, v};
            }
        } else {
            const float scale = static_cast<float>(1.0 / 65535.0);
            for (std::size_t i = r.begin(); i != r.end(); ++i)
                px[i] = PixelRGB<float>{s[3 * i] * scale, s[3 * i + 1] * scale, s[3 * i + 2] * scale};
        }
    });
    return image;
}

template <>
std::shared_ptr<_ImageData<float>> uncompressImageData(const std::vector<unsigned char>& data) {
    if (data.size() <= kUntrackedMaskHeaderSize) {
        VUSK_GUARD("packed mask data is shorter than its header");
        return nullptr;
    }
    const std::uint32_t width = getU32(data.data());
    const std::uint32_t height = getU32(data.data() + 4);
    const std::uint64_t streamBytes = data.size() - kUntrackedMaskHeaderSize;
    // The samples are floats, so four bytes each are needed. A 1000 x 1000 mask takes 4000000
    // bytes, which at 1032:1 calls for a stream of at least 3876 bytes; a header promising more
    // than its stream can hold is refused before memory is taken for it.
    if (!plausibleSize(width, height) || std::uint64_t(width) * height * 4 > streamBytes * kMaxDeflateRatio) {
        VUSK_GUARD("packed mask header is damaged");
        return nullptr;
    }
    auto mask = std::make_shared<_ImageData<float>>(_Size<int>{static_cast<int>(width), static_cast<int>(height)}, 1.0f,
                                                    MASK_DATA);
    // Only zlib failures are caught here. Other exceptions, such as a failed allocation, go on to
    // the caller.
    try {
        ImageCompressorLosslessZlib::uncompress(data, mask->data(), mask->sizeInBytes());
    } catch (const CompressorException& e) {
        VUSK_GUARD(e.what());
        return nullptr;
    }
    return mask;
}

// ---- zlib steps

void ImageCompressorLosslessZlib::compressEx(const std::vector<unsigned char>& src, std::vector<unsigned char>& dst,
                                             std::uint32_t width, std::uint32_t height, std::uint32_t formatA,
                                             std::uint32_t formatB, std::uint32_t colorProfile, std::uint32_t formatC,
                                             std::uint32_t level, std::uint32_t modeA, std::uint32_t modeB) {
    // A zero side or another mode pair is a silent return, not an error, so a caller cannot tell
    // it from success except by looking at dst.
    if (width == 0 || height == 0 || modeA != 1 || modeB != 0) return;
    const std::uint64_t n = std::uint64_t(width) * height;
    if (src.size() < n) throw CompressorException("the source holds fewer bytes than width x height");
    // compressBound gives the worst-case size, and the header's room is set aside in front so that
    // zlib writes straight behind it.
    std::vector<unsigned char> out(compressBound(n) + kPackedMaskHeaderSize);
    // Goes in as the room available and comes back as the bytes written, which the header records
    // and the final resize uses.
    uLongf packed = out.size() - kPackedMaskHeaderSize;
    // The cast turns level 0xFFFFFFFF into -1, zlib's default level.
    checkZlib(compress2(out.data() + kPackedMaskHeaderSize, &packed, src.data(), n, static_cast<int>(level)), false);
    unsigned char* h = out.data();
    // These two words read back as -1, the mark by which uncompressMask knows the tracked form.
    // Width and height follow at bytes 20 and 24, where uncompressMaskImpl looks for them.
    putU32(h + 0, 0xFFFFFFFFu);
    putU32(h + 4, 0xFFFFFFFFu);
    putU32(h + 8, 1);
    putU32(h + 12, 0);
    putU32(h + 16, 1);
    putU32(h + 20, width);
    putU32(h + 24, height);
    putU32(h + 28, formatA);
    putU32(h + 32, formatB);
    putU32(h + 36, colorProfile);
    putU32(h + 40, formatC);
    putU32(h + 44, level);
    putU64(h + 48, packed);
    out.resize(packed + kPackedMaskHeaderSize);
    // dst is replaced only now, so an exception from any earlier step leaves its old content in
    // place.
    dst = std::move(out);
}

void ImageCompressorLosslessZlib::uncompressEx(const std::vector<unsigned char>& src, std::vector<unsigned char>& dst,
                                               std::uint64_t size, unsigned modeA, unsigned modeB) {
    // An empty source, a zero size or another mode pair leaves dst as it was without an error.
    if (src.empty() || size == 0 || modeA != 1 || modeB != 0) return;
    if (src.size() <= kPackedMaskHeaderSize) throw CompressorException("the input data was corrupted or incomplete");
    if (dst.size() < size) throw CompressorException("there was not enough room in the output buffer");
    // The sizes kept in the header are not consulted here; size is the limit, and a stream that
    // inflates to more throws.
    uLongf length = size;
    checkZlib(::uncompress(dst.data(), &length, src.data() + kPackedMaskHeaderSize, src.size() - kPackedMaskHeaderSize),
              true);
}

void ImageCompressorLosslessZlib::uncompress(const std::vector<unsigned char>& src, float* dst, std::uint64_t size) {
    if (src.empty() || !dst || size == 0) return;
    if (src.size() <= kUntrackedMaskHeaderSize) throw CompressorException("the input data was corrupted or incomplete");
    // dst must have room for size bytes, as a bare pointer gives nothing to check against. The
    // inflated bytes are taken as floats just as they lie in memory.
    uLongf length = size;
    checkZlib(::uncompress(reinterpret_cast<Bytef*>(dst), &length, src.data() + kUntrackedMaskHeaderSize,
                           src.size() - kUntrackedMaskHeaderSize),
              true);
}

void ImageCompressorLosslessZlib::compressSimple(const PixelRGB<float>* src, std::vector<unsigned char>& dst,
                                                 std::uint64_t size, int level) {
    dst.resize(compressBound(size));
    uLongf packed = dst.size();
    const int result = compress2(dst.data(), &packed, reinterpret_cast<const Bytef*>(src), size, level);
    // Shrinks before the result is checked, so dst is empty when the exception leaves. Unlike
    // compressEx, its former content is lost on failure.
    dst.resize(result == Z_OK ? packed : 0);
    checkZlib(result, false);
}

void ImageCompressorLosslessZlib::decompressSimple(const std::vector<unsigned char>& src, PixelRGB<float>* dst,
                                                   std::uint64_t size) {
    uLongf length = size;
    checkZlib(::uncompress(reinterpret_cast<Bytef*>(dst), &length, src.data(), src.size()), true);
    // zlib reports success for a stream that ends early, so only this comparison notices a result
    // that is too short.
    if (length != size) throw CompressorException("Incorrect decompression");
}

// ---- proxy

void ImageCompressorProxy::compress(const _ImageData<PixelRGB<float>>& image, std::vector<unsigned char>& out) {
    // The quality argument has no effect, so -1 is only a filler.
    out = compressImageData(image, -1);
}

void ImageCompressorProxy::uncompress(const std::vector<unsigned char>& data,
                                      std::shared_ptr<_ImageData<PixelRGB<float>>>& out) {
    // Without a template argument the RGB reader is chosen. Damaged data makes it return an empty
    // pointer, which replaces whatever out held before.
    out = uncompressImageData(data);
}

void ImageCompressorProxy::uncompress(const std::vector<unsigned char>& data,
                                      std::shared_ptr<const _ImageData<PixelRGB<float>>>& out) {
    out = uncompressImageData(data);
}

void ImageCompressorProxy::compressMask(const _ImageData<float>& mask, std::vector<unsigned char>& out) {
    if (mask.width() < 1 || mask.height() < 1 || !mask.data()) return;
    std::vector<unsigned char> bytes(mask.area());
    const float* samples = mask.data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bytes.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        // Eight bits per sample remain, so this step loses precision although the zlib step after
        // it does not. Values outside 0 to 1 are clamped, and NaN becomes 0.
        for (std::size_t i = r.begin(); i != r.end(); ++i) bytes[i] = discretizeSample(samples[i]);
    });
    // The closing 1 and 0 are the mode pair that compressEx insists on; with any other it would
    // return without writing out.
    ImageCompressorLosslessZlib::compressEx(bytes, out, static_cast<std::uint32_t>(mask.width()),
                                            static_cast<std::uint32_t>(mask.height()), 4, 1,
                                            static_cast<std::uint32_t>(mask.colorProfileType()), 1, 0xFFFFFFFFu, 1, 0);
}

std::shared_ptr<_ImageData<float>> ImageCompressorProxy::uncompressMaskImpl(const std::vector<unsigned char>& data) {
    if (data.size() <= kPackedMaskHeaderSize) {
        VUSK_GUARD("packed mask data is shorter than its header");
        return nullptr;
    }
    const std::uint32_t width = getU32(data.data() + 20);
    const std::uint32_t height = getU32(data.data() + 24);
    const std::uint64_t streamBytes = data.size() - kPackedMaskHeaderSize;
    // One byte per sample here, against four in the untracked form, so a 1000 x 1000 mask needs a
    // stream of at least 969 bytes.
    if (!plausibleSize(width, height) || std::uint64_t(width) * height > streamBytes * kMaxDeflateRatio) {
        VUSK_GUARD("packed mask header is damaged");
        return nullptr;
    }
    auto mask = std::make_shared<_ImageData<float>>(_Size<int>{static_cast<int>(width), static_cast<int>(height)}, 1.0f,
                                                    MASK_DATA);
    // Starts at zero, so samples that a shorter stream does not reach come out as 0.
    std::vector<unsigned char> bytes(mask->area(), 0);
    try {
        ImageCompressorLosslessZlib::uncompressEx(data, bytes, bytes.size(), 1, 0);
    } catch (const CompressorException& e) {
        VUSK_GUARD(e.what());
        return nullptr;
    }
    float* samples = mask->data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bytes.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        // Maps 0 to 255 back to 0 to 1. A mask value of 0.5 was stored as 127 and returns as about
        // 0.498.
        for (std::size_t i = r.begin(); i != r.end(); ++i) samples[i] = static_cast<float>(bytes[i]) * kByteToUnit;
    });
    return mask;
}

void ImageCompressorProxy::uncompressMask(const std::vector<unsigned char>& data,
                                          std::shared_ptr<_ImageData<float>>& out) {
    if (data.size() <= kUntrackedMaskHeaderSize) return;
    const STrackVersionFormat version(static_cast<std::int32_t>(getU32(data.data())),
                                      static_cast<std::int32_t>(getU32(data.data() + 4)));
    // An untracked 640 x 480 mask starts with the words 640 and 480, so neither is -1 and the
    // float reader takes it. If either word is -1, the tracked reader gets the data and rejects it
    // when it is no longer than the 56-byte header.
    out = version.isUntrackedVersion() ? uncompressImageData<_ImageData<float>>(data) : uncompressMaskImpl(data);
}

void ImageCompressorProxy::uncompressMask(const std::vector<unsigned char>& data,
                                          std::shared_ptr<const _ImageData<float>>& out) {
    std::shared_ptr<_ImageData<float>> mask;
    // Tested here as well, because the other overload would return with mask still empty and the
    // move below would then wipe out.
    if (data.size() <= kUntrackedMaskHeaderSize) return;
    uncompressMask(data, mask);
    out = std::move(mask);
}

}  // namespace vusk
