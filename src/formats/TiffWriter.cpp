/*
 * Turns tags and float pixels into the bytes of a little-endian TIFF file. A directory's setters
 * convert values to bytes at once, but nothing gets a file offset until toBytes runs. There emit
 * appends a directory together with its pixel blocks, sub-directories and long values to one
 * growing vector, then goes back and fills the reserved space with the offsets it has learnt.
 * encodeTiffPixelBlock shares no state with the writer; it returns one strip or tile that can be
 * handed to setDataBlocks.
 */
#include "formats/TiffWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <zlib.h>

namespace vusk {

namespace {

constexpr std::uint16_t kSubIfdsTag = 330;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Values start on a word boundary, as the format asks.
void align(std::vector<std::uint8_t>& out) {
    if (out.size() % 2) out.push_back(0);
}

// The position where the next byte will go. The check comes before the cast because a larger size
// would wrap to a wrong 32-bit offset.
std::uint32_t offsetOf(const std::vector<std::uint8_t>& out) {
    if (out.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("TIFF file larger than 4 GB");
    return static_cast<std::uint32_t>(out.size());
}

// The largest denominator up to limit for which the numerator still fits.
template <typename Num>
std::pair<Num, Num> toFraction(double v, double limit) {
    if (!std::isfinite(v)) return {0, 1};
    const double numMax = static_cast<double>(std::numeric_limits<Num>::max());
    // The denominator drops by tens until the numerator fits: 5000 as unsigned with limit 1e6
    // would need 5e9, above 4294967295, so it is stored as 500000000/100000. A value too large
    // even over 1 is clamped, keeping its sign.
    double den = limit;
    while (den > 1 && std::fabs(v) * den > numMax) den /= 10;
    const double num = std::round(v * den);
    if (std::fabs(num) > numMax) return {static_cast<Num>(v < 0 ? -numMax : numMax), 1};
    return {static_cast<Num>(num), static_cast<Num>(den)};
}

}  // namespace

// count is the number of values, not bytes, and must agree with type and bytes. The map keeps
// entries sorted by tag, the order TIFF requires and emit relies on.
void TiffWriter::Directory::setRaw(std::uint16_t tag, Type type, std::uint32_t count, std::vector<std::uint8_t> bytes) {
    entries_[tag] = Entry{type, count, std::move(bytes)};
}

void TiffWriter::Directory::setBytes(std::uint16_t tag, const std::vector<std::uint8_t>& values, Type type) {
    setRaw(tag, type, static_cast<std::uint32_t>(values.size()), values);
}

void TiffWriter::Directory::setAscii(std::uint16_t tag, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    // The count includes the closing NUL: "abc" gives 4.
    const auto count = static_cast<std::uint32_t>(bytes.size());
    setRaw(tag, TIFF_ASCII, count, std::move(bytes));
}

void TiffWriter::Directory::setShorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t v : values) put16(bytes, v);
    setRaw(tag, TIFF_SHORT, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffWriter::Directory::setLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v : values) put32(bytes, v);
    setRaw(tag, TIFF_LONG, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffWriter::Directory::setRationals(std::uint16_t tag, const std::vector<double>& values) {
    std::vector<std::uint8_t> bytes;
    for (double v : values) {
        // An unsigned rational has no sign, so negative values are stored as 0/1000000; NaN and
        // infinity become 0/1.
        const auto [num, den] = toFraction<std::uint32_t>(v < 0 ? 0 : v, 1e6);
        put32(bytes, num);
        put32(bytes, den);
    }
    setRaw(tag, TIFF_RATIONAL, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffWriter::Directory::setSRationals(std::uint16_t tag, const std::vector<double>& values) {
    std::vector<std::uint8_t> bytes;
    for (double v : values) {
        const auto [num, den] = toFraction<std::int32_t>(v, 1e6);
        put32(bytes, static_cast<std::uint32_t>(num));
        put32(bytes, static_cast<std::uint32_t>(den));
    }
    setRaw(tag, TIFF_SRATIONAL, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffWriter::Directory::setFloats(std::uint16_t tag, const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes;
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(bytes, bits);
    }
    setRaw(tag, TIFF_FLOAT, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffWriter::Directory::setDoubles(std::uint16_t tag, const std::vector<double>& values) {
    std::vector<std::uint8_t> bytes;
    for (double v : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        put32(bytes, static_cast<std::uint32_t>(bits));
        put32(bytes, static_cast<std::uint32_t>(bits >> 32));
    }
    setRaw(tag, TIFF_DOUBLE, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffWriter::Directory::setDataBlocks(std::uint16_t offsetsTag, std::uint16_t countsTag,
                                          std::vector<std::vector<std::uint8_t>> blocks) {
    // Only keeps the blocks, as their offsets are unknown until emit places them. An offsetsTag of
    // 0 means no blocks to emit.
    offsetsTag_ = offsetsTag;
    countsTag_ = countsTag;
    blocks_ = std::move(blocks);
}

TiffWriter::Directory& TiffWriter::addDirectory() { return directories_.emplace_back(); }

// Writes d at the end of out and returns its offset; *nextAt receives where
// its next-directory pointer (left 0) is.
struct TiffDirectoryAccess {
    // Reserves the directory's exact size, appends what it points to, then fills in the entries.
    // Appending can move the vector's memory, so places are kept as indexes into out, not as
    // pointers.
    static std::uint32_t emit(const TiffWriter::Directory& d, std::vector<std::uint8_t>& out, std::size_t* nextAt) {
        auto entries = d.entries_;
        const bool hasBlocks = d.offsetsTag_ != 0;
        std::size_t entryCount = entries.size();
        // Tags filled in later are erased first so that one set by hand is not counted twice. The
        // reserved count must match the final map, or entries would overwrite the data behind
        // them: 3 plain tags plus blocks and sub-directories give 3 + 2 + 1 = 6.
        if (hasBlocks) {
            entries.erase(d.offsetsTag_);
            entries.erase(d.countsTag_);
            entryCount = entries.size() + 2;
        }
        if (!d.subDirectories.empty()) {
            entries.erase(kSubIfdsTag);
            entryCount = entries.size() + (hasBlocks ? 2 : 0) + 1;
        }
        align(out);
        const std::uint32_t ifdAt = offsetOf(out);
        // A 2-byte count, 12 bytes per entry and a 4-byte next pointer: 3 entries take 42 bytes.
        // The zero fill ends the chain when the pointer is not patched, and pads inline values
        // shorter than 4 bytes.
        out.resize(out.size() + 2 + 12 * entryCount + 4, 0);

        if (hasBlocks) {
            std::vector<std::uint32_t> offsets, counts;
            for (const auto& block : d.blocks_) {
                align(out);
                offsets.push_back(offsetOf(out));
                counts.push_back(static_cast<std::uint32_t>(block.size()));
                out.insert(out.end(), block.begin(), block.end());
            }
            TiffWriter::Directory tmp;
            tmp.setLongs(d.offsetsTag_, offsets);
            tmp.setLongs(d.countsTag_, counts);
            for (auto& [tag, e] : tmp.entries_) entries[tag] = e;
        }
        if (!d.subDirectories.empty()) {
            std::vector<std::uint32_t> subOffsets;
            // Recurses, so sub-directories may have their own. Without nextAt their next pointers
            // stay 0: they are reached through tag 330, not through the main chain.
            for (const auto& sub : d.subDirectories) subOffsets.push_back(emit(sub, out, nullptr));
            TiffWriter::Directory tmp;
            tmp.setLongs(kSubIfdsTag, subOffsets);
            entries[kSubIfdsTag] = tmp.entries_[kSubIfdsTag];
        }

        std::size_t at = ifdAt;
        out[at] = static_cast<std::uint8_t>(entries.size());
        out[at + 1] = static_cast<std::uint8_t>(entries.size() >> 8);
        at += 2;
        for (const auto& [tag, e] : entries) {
            out[at] = static_cast<std::uint8_t>(tag);
            out[at + 1] = static_cast<std::uint8_t>(tag >> 8);
            out[at + 2] = static_cast<std::uint8_t>(e.type);
            out[at + 3] = static_cast<std::uint8_t>(e.type >> 8);
            patch32(out, at + 4, e.count);
            // Up to 4 bytes sit in the offset field itself, so two SHORTs fit and three do not;
            // longer values are appended and the field gets their offset.
            if (e.bytes.size() <= 4) {
                std::memcpy(out.data() + at + 8, e.bytes.data(), e.bytes.size());
            } else {
                align(out);
                patch32(out, at + 8, offsetOf(out));
                out.insert(out.end(), e.bytes.begin(), e.bytes.end());
            }
            at += 12;
        }
        if (nextAt) *nextAt = at;
        return ifdAt;
    }
};

std::vector<std::uint8_t> TiffWriter::toBytes() const {
    std::vector<std::uint8_t> out = {'I', 'I'};
    put16(out, magic_);
    put32(out, 0);
    // Byte 4 holds the offset of the first directory, which lands at 8. After each directory the
    // place to patch moves to that directory's own next pointer; the last one stays 0, as does
    // byte 4 when there are no directories.
    std::size_t pointerAt = 4;
    for (const auto& d : directories_) {
        std::size_t nextAt = 0;
        const std::uint32_t at = TiffDirectoryAccess::emit(d, out, &nextAt);
        patch32(out, pointerAt, at);
        pointerAt = nextAt;
    }
    return out;
}

bool TiffWriter::writeFile(const std::string& path) const {
    // Built before the file is opened, so a length_error from toBytes leaves an existing file at
    // path untouched.
    const std::vector<std::uint8_t> bytes = toBytes();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushed so that a late write error, such as a full disk, shows in the stream state returned
    // below.
    file.flush();
    return static_cast<bool>(file);
}

namespace {

// The nearest float of 1 sign, expBits exponent and mantBits mantissa bits;
// values beyond its range become its largest, tiny ones zero.
std::uint32_t floatToSmallFloat(float f, int expBits, int mantBits) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const std::uint32_t sign = bits >> 31;
    // For 5 exponent bits the bias is 15 and the largest exponent 30, since 31 is kept for
    // infinity and NaN. 1.0f has exponent 127, rebased to 15, and becomes 0x3C00.
    const int bias = (1 << (expBits - 1)) - 1;
    const int maxExp = (1 << expBits) - 2;
    int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + bias;
    std::uint32_t mantissa = (bits & 0x7fffff) + (1u << (22 - mantBits));  // round half up
    // Rounding carried out of the mantissa, so the result is the next power of two.
    if (mantissa & 0x800000) {
        mantissa = 0;
        ++exponent;
    }
    mantissa >>= 23 - mantBits;
    // Tested before the range checks, which would turn NaN into the largest finite value; the low
    // bit keeps the mantissa nonzero, as NaN needs.
    if (std::isnan(f)) return (sign << (expBits + mantBits)) | (std::uint32_t((1 << expBits) - 1) << mantBits) | 1u;
    // No subnormals are made: a result below the smallest normal number becomes zero with its
    // sign.
    if (exponent <= 0) return sign << (expBits + mantBits);
    if (exponent > maxExp)
        return (sign << (expBits + mantBits)) | (std::uint32_t(maxExp) << mantBits) | ((1u << mantBits) - 1);
    return (sign << (expBits + mantBits)) | (std::uint32_t(exponent) << mantBits) | mantissa;
}

std::uint32_t sampleBits(float v, const TiffBlockEncoding& e) {
    if (e.isFloat) {
        if (e.bitsPerSample == 16) return floatToSmallFloat(v, 5, 10);
        if (e.bitsPerSample == 24) return floatToSmallFloat(v, 7, 16);
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    }
    const double maxValue = std::ldexp(1.0, static_cast<int>(e.bitsPerSample)) - 1.0;
    const double r = std::round(static_cast<double>(v));
    // The negated test sends NaN to 0 together with negatives; with 8 bits, 300 becomes 255 and
    // 12.5 becomes 13.
    return static_cast<std::uint32_t>(!(r > 0) ? 0.0 : (r > maxValue ? maxValue : r));
}

}  // namespace

std::vector<std::uint8_t> encodeTiffPixelBlock(const float* samples, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t samplesPerPixel, const TiffBlockEncoding& e) {
    const bool supported = e.isFloat ? (e.bitsPerSample == 16 || e.bitsPerSample == 24 || e.bitsPerSample == 32)
                                     : (e.bitsPerSample == 8 || e.bitsPerSample == 16 || e.bitsPerSample == 32);
    if (!supported) throw std::invalid_argument("unsupported TIFF sample size");
    const std::size_t bytesPerSample = e.bitsPerSample / 8;
    const std::size_t rowSamples = static_cast<std::size_t>(width) * samplesPerPixel;
    const std::size_t rowBytes = rowSamples * bytesPerSample;
    std::vector<std::uint8_t> raw(rowBytes * height);
    std::vector<std::uint32_t> values(rowSamples);
    // Each row is predicted on its own, so no difference crosses a row start. samples must hold
    // height rows of rowSamples floats without padding.
    for (std::uint32_t y = 0; y < height; ++y) {
        const float* src = samples + rowSamples * y;
        std::uint8_t* dst = raw.data() + rowBytes * y;
        for (std::size_t i = 0; i < rowSamples; ++i) values[i] = sampleBits(src[i], e);
        if (e.predictor == 3) {
            // Bytes of each sample spread over planes, most significant first,
            // then differenced across the row.
            for (std::size_t i = 0; i < rowSamples; ++i)
                for (std::size_t b = 0; b < bytesPerSample; ++b)
                    dst[b * rowSamples + i] = static_cast<std::uint8_t>(values[i] >> (8 * (bytesPerSample - 1 - b)));
            // Runs from the end so that the byte being subtracted still has its original value;
            // the first samplesPerPixel bytes stay as they are.
            for (std::size_t k = rowBytes; k-- > samplesPerPixel;) dst[k] -= dst[k - samplesPerPixel];
            continue;
        }
        if (e.predictor == 2) {
            // 32 bits need their own case because shifting a 32-bit value by 32 is undefined.
            // Differences wrap within the sample size: 8-bit 10, 12, 11 with one sample per pixel
            // become 10, 2, 255.
            const std::uint32_t mask = e.bitsPerSample == 32 ? 0xffffffffu : ((1u << e.bitsPerSample) - 1u);
            for (std::size_t i = rowSamples; i-- > samplesPerPixel;)
                values[i] = (values[i] - values[i - samplesPerPixel]) & mask;
        }
        for (std::size_t i = 0; i < rowSamples; ++i)
            for (std::size_t b = 0; b < bytesPerSample; ++b)
                dst[i * bytesPerSample + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    }
    if (!e.deflate) return raw;
    // compressBound gives the worst case, so the buffer is long enough; compress2 then sets size
    // to the bytes used, to which the result is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("deflate failed");
    packed.resize(size);
    return packed;
}

}  // namespace vusk
