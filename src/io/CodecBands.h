// What the library's own JPEG road and the image codec module share: the
// bands a picture is converted in, the conversion of decoded samples into the
// working space, and the export's choice of the direct JPEG write and its
// coding, so that both roads give the same pixels and the same files.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "color/DecodedSampleTransform.h"
#include "core/ImageData.h"
#include "io/JpegStream.h"

namespace vusk {

struct ExportParameters;
struct ImageMetadata;

namespace codecbands {

// Rows of one band of the band-wise conversions: a band's samples stay in the
// core's cache, and 16 rows hold a whole number of the direct conversion's
// 16-pixel blocks, so the bands round exactly as one pass over the image.
constexpr int kBandRows = 16;
constexpr float kSampleScale = 1.5259022e-5f;  // 1 / 65535

// Runs body(y0, y1) over the bands of rows [0, height) on all cores.
template <typename Body>
void forEachBand(int height, const Body& body) {
    const int bands = (height + kBandRows - 1) / kBandRows;
    tbb::parallel_for(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& r) {
        for (int b = r.begin(); b < r.end(); ++b) body(b * kBandRows, std::min(height, (b + 1) * kBandRows));
    });
}

// Per-thread scratch for the bands, kept for the whole conversion so that no
// band allocates. A band that waits for a nested parallel loop must do so
// isolated, or its thread could run another band on the same scratch.
template <typename T>
class BandScratch {
public:
    T* get(std::size_t n) {
        std::vector<T>& buffer = buffers_.local();
        if (buffer.size() < n) buffer.resize(n);
        return buffer.data();
    }

private:
    tbb::enumerable_thread_specific<std::vector<T>> buffers_;
};

inline std::size_t bandPixels(const ImageDataRGBf& image, int y0, int y1) {
    return static_cast<std::size_t>(y1 - y0) * static_cast<std::size_t>(image.width());
}

// Whether the picture may be written while it is converted: a JPEG file
// that is written upright.
bool writesWhileConverting(const ExportParameters& params);

// What the codec library's JPEG coder tells libjpeg for a true-colour 8-bit
// export with these parameters and this ICC profile, when libjpeg called
// directly can be told exactly the same; none otherwise.
std::optional<JpegEncoding> coderJpegEncoding(const ExportParameters& p, int width, int height, const void* profile,
                                              std::size_t profileSize);

// True for an image; false, after a message, for none.
bool requireImage(const std::shared_ptr<const ImageDataRGBf>& image);

// The EXIF orientation code, 1 (upright) when the data has none.
long exifOrientation(const ImageMetadata& metadata);

// The conversion from the file's own profile (own, ownSize; none when
// ownSize is 0), or the assumed one of its type, into TolvaRGB; null when
// none can be made.
std::unique_ptr<DecodedSampleTransform> decodedToWorkingTransform(const void* own, std::size_t ownSize,
                                                                  const std::string& path);

}  // namespace codecbands
}  // namespace vusk
