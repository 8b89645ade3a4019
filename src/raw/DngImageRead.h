// Rendering a DNG whose data the raw importer does not take as raw, its
// displayed size, and the export of its embedded camera profile. The file is
// read through the bounds-checked TIFF reader and our own pixel decoder;
// stage 3, the Bayer demosaic, is raw development's.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "core/ImageData.h"
#include "io/ImageMetadata.h"
#include "io/ImageReaderTypes.h"

namespace vusk {

struct DngNegative;
struct ImageProcessingStatus;

using DngReadResult = std::tuple<ImageReaderErrorCode, std::shared_ptr<ImageDataRGBf>, std::shared_ptr<ImageMetadata>>;

// The rendering of the DNG's default crop, turned upright and cropped to the
// opaque part of its transparency mask, in TolvaRGB with load state
// FULL_LOADED, and its metadata; on failure the code ("DNG Error: Bad Format"
// with READ_FAILED for a file that is no valid DNG, "DNG Unknown Error" with
// UNKNOWN_ERROR for anything else, in the log file) and two null pointers.
// Each stage's time goes to standard error as "<label>: <seconds> sec".
DngReadResult dngImageRead(std::string path);
// The same; on failure failureReason (when given) receives the reason in the
// user's words: "damaged: ..." for data or structure the file does not back
// up, "cannot decode: ..." for a valid file of an encoding or layout the
// reader does not render, empty for a file that is no TIFF at all. stop (may
// be null) is asked before each strip or tile and between the stages: a stop
// gives CANCELLED, with no reason and nothing in the log.
DngReadResult dngImageRead(std::string path, std::string* failureReason, const ImageProcessingStatus* stop = nullptr);

// The default crop's size as shown (width and height swapped for a quarter
// turn); (0, 0) when the file is not a valid DNG.
_Size<int> dngImageGetSize(const std::string& path);

// Writes the DNG's embedded camera profile to profilePath as a camera-profile
// file; false, writing nothing, when the file is no DNG or has no profile.
// Part of the library's exported surface.
bool extractDngCameraProfile(std::string dngPath, std::string profilePath);

// The file's EXIF and XMP metadata marked as a rendered DNG, with the camera
// profile at the as-shot white point and its temperature and tint when the
// file has both a profile and a neutral.
std::shared_ptr<ImageMetadata> makeDngMetadata(const std::string& path, const DngNegative& negative);

}  // namespace vusk
