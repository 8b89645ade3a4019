// A JPEG's decoded 8-bit samples into TolvaRGB floats, exactly as the full
// read converts them, for the library's own JPEG roads (the open of an upright
// JPEG and the streamed export): grey through the codec library's grey
// levels, colour through the conversion from the file's own profile (or the
// assumed one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "color/DecodedSampleTransform.h"
#include "core/ImageData.h"
#include "io/CodecBands.h"
#include "io/JpegStream.h"

namespace vusk::codecbands {

// The smallest file the codec library's JPEG reader takes; it reports
// anything shorter as lacking data.
constexpr std::uintmax_t kSmallestJpegFile = 107;

class WorkingJpegSamples {
public:
    // False when the picture lies beyond the pixel limits the full read keeps,
    // or no conversion fits its profile.
    bool start(const JpegPicture& picture, const std::string& path);

    // n pixels of samples into out; any thread may call it, the others at once.
    void convert(const std::uint8_t* samples, PixelRGB<float>* out, std::size_t n);

private:
    std::unique_ptr<DecodedSampleTransform> transform_;
    bool grey_ = false;
    BandScratch<std::uint16_t> scratch_;
};

}  // namespace vusk::codecbands
