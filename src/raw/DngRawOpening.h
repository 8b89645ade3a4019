// A CFA DNG that LibRaw refuses to identify (it takes no side under 22
// sites) while our decoder reads it: its mosaic on the scale LibRaw's
// processing would have left it, and what LibRaw would have told of the file,
// so that it develops on the raw road like the same data at any other size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"
#include "profiles/DngMatrix.h"
#include "raw/CameraMetadata.h"
#include "raw/RawImageData.h"

namespace vusk {

struct DngRawOpening {
    std::string maker, model;
    // The DNG's crop in output orientation; {0, 0, 0, 0}: none.
    _Rect<int> cropRect;
    // The as-shot multipliers of the four sensor colours, largest 1.
    float multipliers[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    dng_vector analogBalance;
    // The file's EXIF block (may be null) and the shot it tells of.
    std::shared_ptr<const Exiv2::ExifData> exif;
    CameraShot shot;
    // LibRaw's white after its processing: the largest value of the data
    // when they come near the file's white, else the white less the black.
    std::int32_t whiteLevel = 0;
    // The mosaic shown upright, black subtracted and scaled to 0..65535;
    // its crop is the per-model output size when the file states none.
    std::shared_ptr<RawImageDataCFA> data;
};

// Empty when the file is no DNG of a 2 x 2 Bayer or 6 x 6 X-Trans mosaic that
// the decoder reads: the DNG reader then takes it. Throws RawFileUnreadable
// for a mosaic too small to demosaic.
std::optional<DngRawOpening> openDngWithoutLibRaw(const std::string& path,
                                                  std::shared_ptr<ImageProcessingStatus> status);

}  // namespace vusk
