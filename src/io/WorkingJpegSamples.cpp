#include "io/WorkingJpegSamples.h"

#include <algorithm>
#include <array>

#include "io/CodecLibrary.h"
#include "io/ImageMagickStart.h"

namespace vusk::codecbands {

namespace {

// Grey 8-bit samples as the grey path gives them: spread over the 16-bit
// range as the codec library imports them, then scaled to [0, 1].
const std::array<float, 256>& greyLevels() {
    static const std::array<float, 256> levels = [] {
        std::array<float, 256> l{};
        for (unsigned v = 0; v < 256; ++v) l[v] = static_cast<float>(v * 257u) * kSampleScale;
        return l;
    }();
    return levels;
}

}  // namespace

bool WorkingJpegSamples::start(const JpegPicture& picture, const std::string& path) {
    const std::uint64_t width = static_cast<std::uint64_t>(picture.width);
    const std::uint64_t height = static_cast<std::uint64_t>(picture.height);
    // The full read refuses what the codec library's limits refuse.
    if (width > std::min<std::uint64_t>(kMaxDecodedSide, codecResourceLimit(CodecResource::Width)) ||
        height > std::min<std::uint64_t>(kMaxDecodedSide, codecResourceLimit(CodecResource::Height)) ||
        width * height > std::min<std::uint64_t>(kMaxDecodedPixels, codecResourceLimit(CodecResource::Area)))
        return false;
    grey_ = picture.grey;
    if (grey_) return true;
    transform_ = decodedToWorkingTransform(picture.iccProfile.data(), picture.iccProfile.size(), path);
    return transform_ != nullptr;
}

void WorkingJpegSamples::convert(const std::uint8_t* samples, PixelRGB<float>* out, std::size_t n) {
    if (grey_) {
        const std::array<float, 256>& levels = greyLevels();
        for (std::size_t i = 0; i < n; ++i) out[i] = PixelRGB<float>(levels[samples[i]]);
        return;
    }
    // The conversion takes the 16-bit samples of the codec library's import.
    std::uint16_t* wide = scratch_.get(3 * n);
    for (std::size_t i = 0; i < 3 * n; ++i) wide[i] = static_cast<std::uint16_t>(samples[i] * 257u);
    transform_->convert(wide, &out->r, n);
}

}  // namespace vusk::codecbands
