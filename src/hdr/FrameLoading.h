// Frames of a bracket from files, and the bracket of three pseudo-exposures
// that lets a single photograph go through the same merge.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "hdr/HDRFrame.h"
#include "io/ImageReaderTypes.h"

namespace vusk {

// The file opened at full size and taken at size ({0, 0} for the full size)
// into a private copy. Metadata without EXIF entries is read again from the
// file. A file that cannot be opened logs "Can't open image at path: %s" and
// gives a frame with an empty path and a null image; it never throws.
HDRFrame loadFrame(const std::string& path, ImageReaderOpenFlag options, _Size<int> size);

// One raw development: source into target (which may be the source) at the
// camera record's white balance, with the exposure in stops and the develop
// flag, steered by the 512-pixel preview.
using RawDevelopFunction = std::function<void(const std::shared_ptr<_ImageData<PixelRGB<float>>>& source,
                                              const std::shared_ptr<_ImageData<PixelRGB<float>>>& target,
                                              const std::shared_ptr<_ImageData<PixelRGB<float>>>& preview,
                                              const SarvikExifData& record, float exposure, bool developFlag)>;

// The library's raw development with every other setting at its default.
void developRawFrame(const std::shared_ptr<_ImageData<PixelRGB<float>>>& source,
                     const std::shared_ptr<_ImageData<PixelRGB<float>>>& target,
                     const std::shared_ptr<_ImageData<PixelRGB<float>>>& preview, const SarvikExifData& record,
                     float exposure, bool developFlag);

struct SyntheticBracket {
    // The photograph at its own exposure (for raw data developed with the
    // develop flag false); the merge is measured against it.
    std::shared_ptr<_ImageData<PixelRGB<float>>> reference;
    std::vector<HDRFrame> frames;
    bool raw = false;
    // Raw data only: the 512-pixel-wide preview and the undeveloped pixels.
    std::shared_ptr<_ImageData<PixelRGB<float>>> preview;
    std::shared_ptr<_ImageData<PixelRGB<float>>> undeveloped;
};

// Exposures of the three pseudo-frames: a raw file is developed at the
// normal exposure and twice 1.5 stops brighter, any other image re-toned.
inline constexpr float kRawBracketExposures[3] = {1.5f, 0.0f, 1.5f};
inline constexpr float kToneBracketExposures[3] = {-2.5f, 0.0f, 2.5f};

// Three pseudo-exposures of one loaded frame; the raw route (the frame's raw
// flag) develops through develop.
SyntheticBracket synthesizeBracket(const HDRFrame& frame, const RawDevelopFunction& develop = developRawFrame);

// The reference developed again from the undeveloped pixels, now with the
// develop flag set.
void redevelopReference(const SyntheticBracket& bracket, const ImageMetadata& metadata,
                        const RawDevelopFunction& develop = developRawFrame);

// The S-curve gain of a non-raw pseudo-frame: 1 + exposure / 6, or 0 when
// that is not positive.
float toneBracketGain(float exposure);

// One pixel of a non-raw pseudo-frame: clamped, lightness raised by gain
// through HSL and through Lab, the two blended by how mid-grey it is.
PixelRGB<float> toneBracketPixel(PixelRGB<float> pixel, float gain);

// The chroma of a developed raw pseudo-frame cut to about three quarters.
PixelRGB<float> reduceBracketChroma(const PixelRGB<float>& pixel);

}  // namespace vusk
