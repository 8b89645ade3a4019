// The detail bands of the skin softener: the input blurred at four scales,
// the three bands between neighbouring scales weighted by their amounts and
// subtracted where the skin mask allows.
#pragma once

#include <functional>
#include <memory>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "core/MaskImage.h"

namespace vusk {

// The blur of one scale: three box passes of radius round(sigma - 0.5) above
// sigma 3 (their cost does not grow with the radius), a gaussian up to it.
// src may be dst's own buffer; dst may come back as another image of its size.
void blurBand(int verboseLevel, float sigma, const PixelRGB<float>* src,
              std::unique_ptr<_ImageData<PixelRGB<float>>>& dst);

struct DetailBandRun {
    const PixelRGB<float>* input = nullptr;
    PixelRGB<float>* output = nullptr;
    int width = 0, height = 0;
    float sigma[4] = {};
    float amountSmall = 0.0f, amountMedium = 0.0f, amountLarge = 0.0f;
    int maskMethod = 4;
    int maskSource = 3;  // 0 the input (mask given), 1 to 4 the input blurred with sigma 0 to 3
    int showIntermediate = 0;
    bool showMask = false;
    // Four blurs from the input at once; otherwise one image blurred further
    // at each scale (export, or "blur_method" false).
    bool preview = true;
    int verboseLevel = 0;
    // The mask when it comes from the input; set here from a band otherwise.
    std::shared_ptr<MaskImage> mask;
    // Builds the skin mask from the pixels of a band image.
    std::function<std::shared_ptr<MaskImage>(const PixelRGB<float>*)> maskFrom;
    // Asked after every blur and per band of rows of the passes over the
    // picture: a stop throws ImageProcessingStatus::cancelException, the
    // output part-written. May be null.
    const ImageProcessingStatus* status = nullptr;
};

// Writes every output pixel: the input less the weighted detail where the
// mask is 1, or with showMask the mask as grey. A mask source outside 0 to 4
// gives a mask of 1 and a log line.
void smoothDetailBands(DetailBandRun& run);

}  // namespace vusk
