/*
 * Copies the values of an opened raw file into the camera record, then has the EXIF step complete
 * it. LibRaw's state is first reduced to a plain shot struct, so the overload that does the work
 * needs no LibRaw object.
 */
#include "raw/CameraMetadata.h"

#include <algorithm>
#include <iterator>

#include <libraw/libraw.h>

#include "color/TemperatureTint.h"
#include "core/FileUtils.h"
#include "raw/CameraExifValues.h"
#include "raw/RawImage.h"

namespace vusk {

CameraShot cameraShotOf(const LibRaw& raw) {
    const libraw_data_t& d = raw.imgdata;
    CameraShot shot;
    shot.aperture = d.other.aperture;
    shot.shutter = d.other.shutter;
    shot.isoSpeed = d.other.iso_speed;
    shot.focalLength = d.other.focal_len;
    shot.minFocalLength = d.lens.MinFocal;
    shot.maxFocalLength = d.lens.MaxFocal;
    shot.lensMaker = d.lens.LensMake;
    shot.lens = d.lens.Lens;
    shot.rawWidth = d.sizes.raw_width;
    shot.rawHeight = d.sizes.raw_height;
    // LibRaw's flips 5 and 6 are the 90 degree turns; 3, the half turn, leaves width and height in
    // place.
    shot.quarterTurn = d.sizes.flip == 5 || d.sizes.flip == 6;
    return shot;
}

void fillCameraMetadata(const RawImage& image, ImageMetadata& metadata, LibRaw& raw, const std::string& path) {
    fillCameraMetadata(image, metadata, cameraShotOf(raw), path);
}

void fillCameraMetadata(const RawImage& image, ImageMetadata& metadata, const CameraShot& shot,
                        const std::string& path) {
    SarvikExifData& record = metadata.cameraRecord;

    xyToTemperatureTint(image.whiteXY[0], image.whiteXY[1], &record.WBTemperature, &record.WBTint);

    record.cameraName = image.maker;
    record.cameraModel = image.model;

    record.fNumber = shot.aperture;
    record.aperture = shot.aperture;
    record.shutterSpeed = shot.shutter;
    record.isoSpeed = shot.isoSpeed;
    record.focalLen = shot.focalLength;

    // dcp is only read here, so it must be in the record before this call for isRaw to become
    // true.
    record.isRaw = static_cast<bool>(record.dcp);
    record.fileExtension = getFileExtension(path);
    record.minFocalLen = shot.minFocalLength;
    record.maxFocalLen = shot.maxFocalLength;
    std::copy(std::begin(image.multipliers), std::end(image.multipliers), std::begin(record.cameraMultipliers));
    // A 6000 x 4000 sensor turned by 90 degrees is recorded as 4000 x 6000.
    record.sizeRawMatrix = shot.quarterTurn ? std::pair<int, int>{shot.rawHeight, shot.rawWidth}
                                            : std::pair<int, int>{shot.rawWidth, shot.rawHeight};
    record.lensMaker = shot.lensMaker;
    record.lensModel = shot.lens;

    // Comes last because it reads the maker and model stored above and works on the focal length
    // and f-number already in the record.
    fillCameraMetadataFromFile(metadata, path, image.status.get());
}

}  // namespace vusk
