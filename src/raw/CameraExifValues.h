// The part of a raw file's camera record that LibRaw does not give: the
// values only the EXIF block holds, the Fujifilm lens data of a RAF file and
// the exiv2 lens identification.
#pragma once

#include <string>

namespace Exiv2 {
class ExifData;
}

namespace vusk {

struct ImageMetadata;
struct ImageProcessingStatus;
struct SarvikExifData;

// Focus distance, 35 mm focal length, focal-plane resolutions and bits per
// sample from every datum of exif, in order, so the last match wins; values
// that do not parse are skipped. Before each datum a set cancel flag of
// status (may be null) throws ImageProcessingStatus::cancelException.
void readCameraExifValues(SarvikExifData& record, const Exiv2::ExifData& exif, const ImageProcessingStatus* status);

// After the LibRaw values of the record are in (cameraName and cameraModel
// among them): reads the file's EXIF block into metadata.exif (unless it
// holds the block already) and the values
// above, the embedded lens data of a non-DNG "Fujifilm" file, then runs the
// lens identification, which copes with a file without EXIF.
void fillCameraMetadataFromFile(ImageMetadata& metadata, const std::string& path, const ImageProcessingStatus* status);

}  // namespace vusk
