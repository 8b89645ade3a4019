/*
 * Completes a camera record from the file itself, in an order that matters: EXIF values, Fujifilm
 * lens data, then the lens identification, which gets pointers to the record's fields as the
 * earlier steps left them.
 */
#include "raw/CameraExifValues.h"

#include <cstdint>

#include "io/ExifLibrary.h"
#include "io/ExifReader.h"
#include "io/ImageMetadata.h"
#include "io/SupportedFormats.h"
#include "profiles/LensExifValues.h"
#include "raw/FujifilmLensCorrection.h"

namespace vusk {

void readCameraExifValues(SarvikExifData& record, const Exiv2::ExifData& exif, const ImageProcessingStatus* status) {
    loadedExifLibrary().cameraValues(record, exif, status);
}

void fillCameraMetadataFromFile(ImageMetadata& metadata, const std::string& path, const ImageProcessingStatus* status) {
    SarvikExifData& record = metadata.cameraRecord;
    // A block already loaded is reused; when none is found, the identification below still runs,
    // with a null pointer.
    if (!metadata.exif) metadata.exif = getExif(path);
    if (metadata.exif) readCameraExifValues(record, *metadata.exif, status);

    // The match is exact, so the maker must be in the record before this call.
    if (!isDngImageFile(path) && record.cameraName == "Fujifilm") readFujifilmLensCorrection(record, path);

    // The record's lens number is signed; the identification writes its bits.
    std::uint32_t lensId = static_cast<std::uint32_t>(record.lensId);
    readLensInfoFromExif(metadata.exif.get(), record.cameraName, record.cameraModel, &record.lensName, &record.focalLen,
                         &record.focalLen35mm, &record.focusDistance, &record.fNumber, &lensId);
    record.lensId = static_cast<std::int32_t>(lensId);
}

}  // namespace vusk
