// The record with which the host describes one processing run: which region
// of the original image to process, at what size, which part of the result it
// needs, and how the run may use the cache and the lens-correction previews. Passed by value; copies share the stop
// flag.
#pragma once

#include <memory>

#include "core/Export.h"
#include "core/StopFlag.h"
#include "core/Types.h"

namespace vusk {

struct VUSK_API ImageProcessorSettings {
    // Region of the original image to process, in its pixels; all zero means the whole image.
    _Rect<float> processingROI{0.0f, 0.0f, 0.0f, 0.0f};
    // The part of the result (result pixels) that must be computed and is handed out.
    _Rect<int> finalRect{0, 0, 0, 0};
    // Size of the result; {0, 0} means the size of the original image.
    _Size<int> processingSize{0, 0};
    bool applyCrop = true;
    // Handed to the effects of the run.
    bool previewQuality = false;
    bool useCache = false;
    // The cache is not used, and buffer pooling is off while the run lasts
    // (post-processing switches it on again).
    bool exportMode = false;
    // The host reads neither the source image's pixels nor the processor's
    // working images after an export run: its last effect may then write
    // into the picture it reads, in place of a second full-size buffer.
    bool consumeSource = false;
    bool lensCorrectionPreview = false;
    // The caller's stop flag (may be empty); the host may set it from another
    // thread, the library only reads it, atomically.
    std::shared_ptr<bool> stopProcessing;

    bool isStopRequested() const { return vusk::isStopRequested(stopProcessing.get()); }
};

}  // namespace vusk
