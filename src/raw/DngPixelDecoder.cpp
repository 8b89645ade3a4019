#include "raw/DngPixelDecoder.h"

#include <tbb/parallel_for.h>
#include <zlib.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ImageProcessingStatus.h"
#include "core/MemoryManager.h"
#include "raw/StandardErrorToLog.h"

namespace vusk {

DngSamples::DngSamples(int width, int height, int channels) : width_(width), height_(height), channels_(channels) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * height * channels * sizeof(float);
    data_ = reinterpret_cast<float*>(MemoryManager::instance()->allocate(bytes));
}

DngSamples::~DngSamples() { MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(data_)); }

namespace {

// Deflate never expands data by more than about 1032 : 1; a block claiming
// more than this is damaged, and refusing it early keeps a tiny hostile file
// from asking for gigabytes.
constexpr std::uint64_t kMaxDeflateRatio = 1100;

// An IEEE-like float of 1 sign, expBits exponent and mantBits mantissa bits
// (16-bit half floats and the 24-bit floats of DNG) as a float.
float smallFloatToFloat(std::uint32_t v, int expBits, int mantBits) {
    const std::uint32_t sign = (v >> (expBits + mantBits)) & 1u;
    std::int32_t exponent = static_cast<std::int32_t>((v >> mantBits) & ((1u << expBits) - 1));
    std::uint32_t mantissa = v & ((1u << mantBits) - 1);
    const std::int32_t bias = (1 << (expBits - 1)) - 1;
    std::uint32_t bits;
    if (exponent == (1 << expBits) - 1) {
        bits = (sign << 31) | 0x7f800000u | (mantissa << (23 - mantBits));
    } else if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign << 31;
        } else {
            // Subnormal: normalise it, as float has room for its exponent.
            while (!(mantissa & (1u << mantBits))) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= (1u << mantBits) - 1;
            bits = (sign << 31) | (static_cast<std::uint32_t>(exponent + 1 - bias + 127) << 23) |
                   (mantissa << (23 - mantBits));
        }
    } else {
        bits = (sign << 31) | (static_cast<std::uint32_t>(exponent - bias + 127) << 23) | (mantissa << (23 - mantBits));
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

float floatOfBits(std::uint32_t v, std::uint32_t bps) {
    if (bps == 16) return smallFloatToFloat(v, 5, 10);
    if (bps == 24) return smallFloatToFloat(v, 7, 16);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// count samples of bps bits from one row: 8, 16 and 32 bits in the file's
// byte order, other widths packed most significant bit first.
void unpackRow(const std::uint8_t* src, std::uint32_t bps, bool bigEndian, std::size_t count, std::uint32_t* out) {
    if (bps == 8) {
        for (std::size_t i = 0; i < count; ++i) out[i] = src[i];
    } else if (bps == 16) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = src + 2 * i;
            out[i] = bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
        }
    } else if (bps == 32) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = src + 4 * i;
            out[i] = bigEndian ? (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                               : (std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
        }
    } else {
        std::uint64_t bitPos = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t v = 0;
            for (std::uint32_t b = 0; b < bps; ++b, ++bitPos) {
                v = (v << 1) | ((src[bitPos >> 3] >> (7 - (bitPos & 7))) & 1u);
            }
            out[i] = v;
        }
    }
}

// Inflates exactly out.size() bytes; fewer is a damaged block.
void inflateBlock(const std::uint8_t* src, std::size_t srcSize, std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw DngFormatError("deflate initialisation failed");
    std::size_t produced = 0;
    int ret = Z_OK;
    // zlib counts in 32 bits; feed and drain in pieces so no size is cut.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    std::size_t consumed = 0;
    while (produced < out.size()) {
        if (zs.avail_in == 0) {
            const std::size_t n = std::min(kPiece, srcSize - consumed);
            if (n == 0) break;
            zs.next_in = const_cast<Bytef*>(src + consumed);
            zs.avail_in = static_cast<uInt>(n);
            consumed += n;
        }
        const std::size_t room = std::min(kPiece, out.size() - produced);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(room);
        ret = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK && ret != Z_BUF_ERROR) break;
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && consumed == srcSize) break;
    }
    inflateEnd(&zs);
    if (produced < out.size()) throw DngFormatError("deflate data is damaged or truncated");
}

struct BlockGeometry {
    std::uint32_t across = 0, down = 0, planes = 1;
    std::uint32_t blockWidth = 0, blockHeight = 0;
    std::uint32_t blockSamples = 1;  // samples per pixel inside one block
};

BlockGeometry blockGeometry(const DngPixelLayout& l) {
    BlockGeometry g;
    g.planes = (l.planarConfiguration == 2) ? l.samplesPerPixel : 1;
    g.blockSamples = (l.planarConfiguration == 2) ? 1 : l.samplesPerPixel;
    if (l.tileWidth != 0 || l.tileLength != 0) {
        if (l.tileWidth == 0 || l.tileLength == 0) throw DngFormatError("tile of zero size");
        g.blockWidth = l.tileWidth;
        g.blockHeight = l.tileLength;
        g.across = static_cast<std::uint32_t>((std::uint64_t(l.width) + l.tileWidth - 1) / l.tileWidth);
        g.down = static_cast<std::uint32_t>((std::uint64_t(l.height) + l.tileLength - 1) / l.tileLength);
    } else {
        const std::uint32_t rows = (l.rowsPerStrip == 0 || l.rowsPerStrip > l.height) ? l.height : l.rowsPerStrip;
        g.blockWidth = l.width;
        g.blockHeight = rows;
        g.across = 1;
        g.down = static_cast<std::uint32_t>((std::uint64_t(l.height) + rows - 1) / rows);
    }
    return g;
}

// The strips or tiles cover the image and lie inside the file, whoever
// decodes them: metadata-only copies keep the tags of the data they dropped.
void checkBlocks(const DngPixelLayout& l, const BlockGeometry& g, std::size_t fileSize) {
    const std::uint64_t blocks = std::uint64_t(g.across) * g.down * g.planes;
    if (l.offsets.size() != blocks || l.byteCounts.size() != blocks)
        throw DngFormatError("strip or tile count does not match the image");
    for (std::size_t i = 0; i < blocks; ++i) {
        if (l.offsets[i] > fileSize || l.byteCounts[i] > fileSize - l.offsets[i])
            throw DngFormatError("strip or tile past the end of the file");
    }
}

// The tags are checked before any block size is derived from them: a zero
// side would divide by zero there.
BlockGeometry checkLayout(const DngPixelLayout& l, std::size_t fileSize) {
    if (l.width == 0 || l.height == 0) throw DngFormatError("image of zero size");
    if (l.width > std::uint32_t(std::numeric_limits<int>::max()) ||
        l.height > std::uint32_t(std::numeric_limits<int>::max()))
        throw DngFormatError("image side out of range");
    if (l.samplesPerPixel < 1 || l.samplesPerPixel > 4) throw DngUnsupported("unsupported samples per pixel");
    if (std::uint64_t(l.width) * l.height > kMaxDngPixels) throw DngFormatError("image too large");
    if (l.planarConfiguration != 1 && l.planarConfiguration != 2) throw DngFormatError("unknown planar configuration");
    if (l.sampleFormat == kDngSampleFloat) {
        if (l.bitsPerSample != 16 && l.bitsPerSample != 24 && l.bitsPerSample != 32)
            throw DngUnsupported("unsupported float sample size");
        if (l.predictor == kDngPredictorHorizontal) throw DngFormatError("horizontal predictor on float samples");
    } else if (l.sampleFormat == kDngSampleUnsigned) {
        if (l.bitsPerSample < 1 || l.bitsPerSample > 32) throw DngUnsupported("unsupported integer sample size");
        if (l.predictor == kDngPredictorFloatingPoint)
            throw DngFormatError("floating-point predictor on integer samples");
    } else {
        throw DngUnsupported("unsupported sample format");
    }
    if (l.compression != kDngCompressionNone && l.compression != kDngCompressionDeflate &&
        l.compression != kDngCompressionDeflateOld)
        throw DngUnsupported("unsupported compression");
    if (l.predictor < kDngPredictorNone || l.predictor > kDngPredictorFloatingPoint)
        throw DngUnsupported("unsupported predictor");
    if (l.compression == kDngCompressionNone && l.predictor != kDngPredictorNone)
        throw DngFormatError("predictor without compression");
    const BlockGeometry g = blockGeometry(l);
    // A tile much larger than the image would only cost memory.
    if (std::uint64_t(g.blockWidth) * g.blockHeight > 4 * (std::uint64_t(l.width) * l.height) + 65536)
        throw DngFormatError("tile larger than the image");
    checkBlocks(l, g, fileSize);
    return g;
}

}  // namespace

std::unique_ptr<DngSamples> decodeDngPixels(const std::uint8_t* file, std::size_t fileSize, const DngPixelLayout& l,
                                            const ImageProcessingStatus* stop) {
    const BlockGeometry g = checkLayout(l, fileSize);

    const std::uint64_t rowSamples = std::uint64_t(g.blockWidth) * g.blockSamples;
    const std::uint64_t rowBytes = (rowSamples * l.bitsPerSample + 7) / 8;
    const bool deflate = l.compression != kDngCompressionNone;
    const std::uint64_t blocks = std::uint64_t(g.across) * g.down * g.planes;

    // Every block's size is checked before any memory is taken for the image.
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint32_t blockRow = static_cast<std::uint32_t>((i / g.across) % g.down);
        const std::uint32_t rows = (l.tileWidth == 0)
                                       ? std::min<std::uint32_t>(g.blockHeight, l.height - blockRow * g.blockHeight)
                                       : g.blockHeight;
        const std::uint64_t need = rowBytes * rows;
        const std::uint64_t have = l.byteCounts[i];
        if (deflate ? need > have * kMaxDeflateRatio + 1024 : need > have)
            throw DngFormatError("strip or tile shorter than its pixels");
    }

    auto samples = std::make_unique<DngSamples>(static_cast<int>(l.width), static_cast<int>(l.height),
                                                static_cast<int>(l.samplesPerPixel));
    const std::uint32_t channels = l.samplesPerPixel;

    tbb::parallel_for(std::uint64_t(0), blocks, [&](std::uint64_t i) {
        // A strip or tile is the decoder's band: the loop leaves at the next
        // one once a stop is asked, the others in flight finish theirs.
        throwIfCanceled(stop);
        const std::uint32_t plane = static_cast<std::uint32_t>(i / (std::uint64_t(g.across) * g.down));
        const std::uint32_t inPlane = static_cast<std::uint32_t>(i % (std::uint64_t(g.across) * g.down));
        const std::uint32_t bx = inPlane % g.across, by = inPlane / g.across;
        const std::uint32_t x0 = bx * g.blockWidth, y0 = by * g.blockHeight;
        const std::uint32_t rows = (l.tileWidth == 0) ? std::min(g.blockHeight, l.height - y0) : g.blockHeight;
        const std::uint32_t visibleRows = std::min(rows, l.height - y0);
        const std::uint32_t visibleCols = std::min(g.blockWidth, l.width - x0);

        // Predictors come only with compression (checked above), so only
        // inflated data, which is this block's own, is changed in place.
        std::vector<std::uint8_t> inflated;
        const std::uint8_t* src = file + l.offsets[i];
        if (deflate) {
            inflated.resize(rowBytes * rows);
            inflateBlock(src, l.byteCounts[i], inflated);
            src = inflated.data();
        }

        std::vector<std::uint32_t> values(rowSamples);
        std::vector<std::uint8_t> reordered(l.predictor == kDngPredictorFloatingPoint ? rowBytes : 0);
        const std::uint32_t bytesPerSample = l.bitsPerSample / 8;
        for (std::uint32_t r = 0; r < visibleRows; ++r) {
            const std::uint8_t* rowData = src + rowBytes * r;
            if (l.predictor == kDngPredictorFloatingPoint) {
                std::uint8_t* bytes = inflated.data() + rowBytes * r;
                // Byte differences across the row, then the bytes of each
                // sample gathered from their planes, most significant first.
                for (std::uint64_t k = g.blockSamples; k < rowBytes; ++k) bytes[k] += bytes[k - g.blockSamples];
                for (std::uint64_t s = 0; s < rowSamples; ++s)
                    for (std::uint32_t b = 0; b < bytesPerSample; ++b)
                        reordered[s * bytesPerSample + b] = bytes[b * rowSamples + s];
                unpackRow(reordered.data(), l.bitsPerSample, true, rowSamples, values.data());
            } else {
                unpackRow(rowData, l.bitsPerSample, l.bigEndian, rowSamples, values.data());
                if (l.predictor == kDngPredictorHorizontal) {
                    const std::uint32_t mask = l.bitsPerSample == 32 ? 0xffffffffu : ((1u << l.bitsPerSample) - 1u);
                    for (std::uint64_t s = g.blockSamples; s < rowSamples; ++s)
                        values[s] = (values[s] + values[s - g.blockSamples]) & mask;
                }
            }
            float* out = samples->row(static_cast<int>(y0 + r)) + std::uint64_t(x0) * channels + plane;
            const bool isFloat = l.sampleFormat == kDngSampleFloat;
            for (std::uint32_t x = 0; x < visibleCols; ++x) {
                for (std::uint32_t c = 0; c < g.blockSamples; ++c) {
                    const std::uint32_t v = values[std::uint64_t(x) * g.blockSamples + c];
                    out[std::uint64_t(x) * channels + c] =
                        isFloat ? floatOfBits(v, l.bitsPerSample) : static_cast<float>(v);
                }
            }
        }
    });
    return samples;
}

namespace {

// The file's bytes as the raw importer reads them, with the caller's stop
// asked at each read of its decoding (a strip, a row, a tile's header): a
// stop raises the importer's own cancel flag, which its decoders check
// between their rows and tiles.
class StoppableFileBytes final : public LibRaw_buffer_datastream {
public:
    StoppableFileBytes(const std::uint8_t* file, std::size_t size, const ImageProcessingStatus* stop)
        : LibRaw_buffer_datastream(const_cast<std::uint8_t*>(file), size), stop_(stop) {}

    // From here on the reads are raw's decoding: the parse before it asks nothing.
    void startDecoding(LibRaw& raw) { decoding_ = &raw; }

    int read(void* ptr, size_t size, size_t count) override {
        if (decoding_ && stop_ && stop_->isCanceled()) decoding_->setCancelFlag();
        return LibRaw_buffer_datastream::read(ptr, size, count);
    }

private:
    const ImageProcessingStatus* stop_;
    LibRaw* decoding_ = nullptr;
};

}  // namespace

std::unique_ptr<DngSamples> decodeDngPixelsWithRawImporter(const std::uint8_t* file, std::size_t fileSize,
                                                           const DngPixelLayout& layout,
                                                           const ImageProcessingStatus* stop) {
    if (layout.samplesPerPixel != 1 && layout.samplesPerPixel != 3) return nullptr;
    if (layout.width == 0 || layout.height == 0) return nullptr;
    checkBlocks(layout, blockGeometry(layout), fileSize);
    // Made before raw, so that it outlives every use of it.
    StoppableFileBytes bytes(file, fileSize, stop);
    auto raw = std::make_unique<LibRaw>();
    // Damage is counted below and reported once, not printed per miss.
    raw->set_dataerror_handler([](void*, const char*, const int) {}, nullptr);
    if (raw->open_datastream(&bytes) != LIBRAW_SUCCESS) return nullptr;
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    if (sizes.raw_width != layout.width || sizes.raw_height != layout.height) return nullptr;
    // LibRaw fills what it could not read with zeros and counts the misses:
    // such data must not render as a picture. It also counts misses on valid
    // uncompressed tiles, so data of an encoding our decoder knows are left
    // to it, which reads what the file holds or says why it cannot.
    int unpacked = 0;
    {
        const StandardErrorToLog decoderWarnings;
        bytes.startDecoding(*raw);
        unpacked = raw->unpack();
    }
    if (unpacked == LIBRAW_CANCELLED_BY_CALLBACK) throw ImageProcessingStatus::cancelException{};
    if (unpacked != LIBRAW_SUCCESS || raw->error_count() != 0) {
        if (layout.compression == kDngCompressionNone) return nullptr;
        throw DngFormatError("damaged sensor data");
    }
    const libraw_rawdata_t& data = raw->imgdata.rawdata;
    const int w = sizes.raw_width, h = sizes.raw_height;
    // Samples per row: the pitch counts bytes of a row of 1, 3 or 4 samples.
    const std::size_t pitch = sizes.raw_pitch / sizeof(std::uint16_t);
    auto samples = std::make_unique<DngSamples>(w, h, static_cast<int>(layout.samplesPerPixel));
    if (layout.samplesPerPixel == 1 && data.raw_image) {
        tbb::parallel_for(0, h, [&](int y) {
            const std::uint16_t* src = data.raw_image + pitch * y;
            float* dst = samples->row(y);
            for (int x = 0; x < w; ++x) dst[x] = src[x];
        });
    } else if (layout.samplesPerPixel == 3 && (data.color3_image || data.color4_image)) {
        const int stride = data.color3_image ? 3 : 4;
        const std::uint16_t* base = data.color3_image ? &data.color3_image[0][0] : &data.color4_image[0][0];
        tbb::parallel_for(0, h, [&](int y) {
            const std::uint16_t* src = base + pitch * y;
            float* dst = samples->row(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = src[stride * x + c];
        });
    } else {
        return nullptr;
    }
    return samples;
}

}  // namespace vusk
