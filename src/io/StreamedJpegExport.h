// A JPEG exported to a JPEG band by band: the decoder, a stack of per-pixel
// work on all cores and the encoder run at once, and no full-size picture is
// held. The file is the one the full road (open, the stack on the whole
// picture, the export) writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Export.h"
#include "core/ImageData.h"
#include "core/Types.h"

namespace vusk {

struct ExportParameters;

// What a streamed export runs on each band of rows of the picture, in the
// working space (TolvaRGB): it returns the buffer that holds its result (band
// itself or one of its own, of band's size and space), or null to give the
// streamed export up. It is called for one band at a time, top to bottom, and
// may run its own parallel loops.
using WorkingBandStack =
    std::function<std::shared_ptr<const ImageDataRGBf>(const std::shared_ptr<ImageDataRGBf>& band)>;

// The same work on spans of a band's pixels, in place: stack(pixels, count)
// gives each pixel the value the band stack would. It is called from many
// threads at once on spans of their own, runs no parallel loop itself, and
// returns false to give the streamed export up.
using WorkingSpanStack = std::function<bool(PixelRGB<float>* pixels, std::int64_t count)>;

enum class StreamedExport {
    Written,   // params.path holds the whole export
    NotTaken,  // the caller takes the full road; params.path may hold an incomplete file
};

// The threads a streamed export of a picture width pixels wide runs its
// stack on: fewer than kStreamedStackThreads for a narrow picture, whose
// bands are little work each.
VUSK_API int streamedStackThreads(int width);

// The JPEG file at input exported to params.path with stack run on its
// pixels, byte for byte as ImageReader::open, the stack on the whole picture
// and writeImageToFile give it, but band by band: the decoder, the stack on
// all cores and the encoder work at once, and no full-size picture is held.
// Only what that road would decode with libjpeg and encode with libjpeg is
// taken: an upright, cleanly decoded JPEG (a warning anywhere gives the file
// up) into an 8-bit sRGB JPEG that is neither turned nor mirrored. started
// is told the picture's size before its first band is run.
VUSK_API StreamedExport writeStreamedJpegExport(const std::string& input, const ExportParameters& params,
                                                const std::function<void(_Size<int>)>& started,
                                                const WorkingBandStack& stack);
// The same export with the stack run on spans: each span of a band goes from
// the decoded samples through the stack to the encoder's samples in one go,
// while it is in the processor's cache, one parallel loop a band.
VUSK_API StreamedExport writeStreamedJpegExport(const std::string& input, const ExportParameters& params,
                                                const std::function<void(_Size<int>)>& started,
                                                const WorkingSpanStack& stack);

}  // namespace vusk
