// The HDR merge: a bracket of exposures given as file paths (or a single
// photograph) into one high-dynamic-range image, through loading, alignment,
// exposure order, deghosting, radiance merge, local contrast and tone
// compression.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Export.h"
#include "core/ImageData.h"
#include "io/Image.h"

namespace vusk {

// A plain record the host owns; it may set cancel from another thread while
// make_HDR runs (it is read atomically at fixed checkpoints).
struct HDRSettings {
    bool align = false;              // bracket: align the frames before merging
    bool deghost = false;            // bracket: deghost the frames before merging
    std::int32_t refIdx = 0;         // deghosting reference among the frames kept
    std::int32_t deghostAmount = 0;  // deghosting strength
    bool cancel = false;
    bool rawNoiseReduction = true;
    bool chromaticAberrationReduction = false;
    bool singleImageBracket = true;  // one path: a pseudo-bracket, or the image opened plainly
    bool skipRawThumbnail = false;   // plain single image only

    HDRSettings() = default;
    HDRSettings(const HDRSettings&) = default;
    HDRSettings(HDRSettings&&) = default;
    HDRSettings& operator=(const HDRSettings&) = default;
    HDRSettings& operator=(HDRSettings&&) = default;
};

enum class HDRMergingPhaseName : std::int32_t {
    LOADING = 0,
    MERGING = 1,
    ALIGNING = 2,
    DEGHOSTING = 3,
};

VUSK_API const char* hdrMergingPhaseText(HDRMergingPhaseName phase);

using HDRResult = std::pair<std::shared_ptr<Image>, std::shared_ptr<_ImageData<PixelRGB<float>>>>;

// {the HDR image, the reference exposure's pixels}; both null on failure or
// cancellation. One path with singleImageBracket false opens it plainly (at
// size) with its HDR flag; one path otherwise makes a pseudo-bracket (at
// size); any other number of paths merges the bracket at full size. Frames
// of different sizes give the empty pair with an error line. Runs on the
// caller's thread, reporting each phase to callback (which may be empty).
VUSK_API HDRResult make_HDR(const std::vector<std::string>& paths, const HDRSettings& settings, _Size<int> size,
                            std::function<void(HDRMergingPhaseName)> callback);

// Every channel of merged scaled by 0.75 + 0.25 m, m the reference pixel's
// largest channel (same size).
void modulateByReference(_ImageData<PixelRGB<float>>& merged, const _ImageData<PixelRGB<float>>& reference);

}  // namespace vusk
