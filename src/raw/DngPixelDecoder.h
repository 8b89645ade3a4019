// The pixels of one DNG image directory (the raw image or the transparency
// mask) as the directory's tags describe them: strips or tiles, uncompressed
// or deflate with the horizontal or floating-point predictor, unsigned
// integers of 1 to 32 bits or floats of 16, 24 and 32 bits. Every block is
// checked against the file before a byte of it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vusk {

struct ImageProcessingStatus;

// A DNG the reader cannot take: wrong structure, data past the end of the
// file, an unsupported encoding or damaged compressed data.
class DngFormatError : public std::runtime_error {
public:
    explicit DngFormatError(const std::string& what) : std::runtime_error(what) {}
};

// A valid DNG whose encoding or layout the reader does not decode.
class DngUnsupported : public DngFormatError {
public:
    explicit DngUnsupported(const std::string& what) : DngFormatError(what) {}
};

enum : std::uint32_t {
    kDngCompressionNone = 1,
    kDngCompressionDeflate = 8,
    kDngCompressionDeflateOld = 32946,
    kDngPredictorNone = 1,
    kDngPredictorHorizontal = 2,
    kDngPredictorFloatingPoint = 3,
    kDngSampleUnsigned = 1,
    kDngSampleFloat = 3,
};

// What a directory's tags say about its pixels.
struct DngPixelLayout {
    std::uint32_t width = 0, height = 0;
    std::uint32_t samplesPerPixel = 1;
    std::uint32_t bitsPerSample = 16;
    std::uint32_t sampleFormat = kDngSampleUnsigned;
    std::uint32_t compression = kDngCompressionNone;
    std::uint32_t predictor = kDngPredictorNone;
    std::uint32_t planarConfiguration = 1;
    // Tiles when tileWidth is not 0, else strips of rowsPerStrip rows (0: one strip).
    std::uint32_t rowsPerStrip = 0;
    std::uint32_t tileWidth = 0, tileLength = 0;
    std::vector<std::uint64_t> offsets, byteCounts;
    // The file's byte order, which multi-byte samples follow.
    bool bigEndian = false;
};

// width x height x channels samples, interleaved, rows in order: integers as
// their stored values, floats as stored. The block comes from the buffer pool.
class DngSamples {
public:
    DngSamples(int width, int height, int channels);
    ~DngSamples();
    DngSamples(const DngSamples&) = delete;
    DngSamples& operator=(const DngSamples&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    float* data() { return data_; }
    const float* data() const { return data_; }
    float* row(int y) { return data_ + static_cast<std::ptrdiff_t>(y) * width_ * channels_; }
    const float* row(int y) const { return data_ + static_cast<std::ptrdiff_t>(y) * width_ * channels_; }

private:
    int width_, height_, channels_;
    float* data_ = nullptr;
};

// The largest image the decoder takes: what the readers of the library
// accept elsewhere.
inline constexpr std::uint64_t kMaxDngPixels = std::uint64_t(1) << 28;

// Decodes the directory's pixels from the whole file; blocks run in parallel.
// Throws DngFormatError for anything the file does not back up. stop (may be
// null) is asked before each strip or tile: a stop throws
// ImageProcessingStatus::cancelException.
std::unique_ptr<DngSamples> decodeDngPixels(const std::uint8_t* file, std::size_t fileSize,
                                            const DngPixelLayout& layout, const ImageProcessingStatus* stop = nullptr);

// The main image's pixels as the raw importer (LibRaw) decodes them, for the
// encodings it knows and our decoder does not (lossless JPEG); empty when it
// declines the file, finds another image than the layout describes or cannot
// read uncompressed data (which decodeDngPixels then reads). Its
// values have already been through the file's linearization table. stop (may
// be null) is asked between the importer's stages, as decodeDngPixels says.
std::unique_ptr<DngSamples> decodeDngPixelsWithRawImporter(const std::uint8_t* file, std::size_t fileSize,
                                                           const DngPixelLayout& layout,
                                                           const ImageProcessingStatus* stop = nullptr);

}  // namespace vusk
