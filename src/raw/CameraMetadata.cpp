#include "raw/CameraMetadata.h"

#include <algorithm>
#include <iterator>

#include <libraw/libraw.h>

#include "color/TemperatureTint.h"
#include "core/FileUtils.h"
#include "raw/RawImage.h"

namespace vusk {

void fillCameraMetadata(const RawImage& image, ImageMetadata& metadata, LibRaw& raw, const std::string& path) {
    SarvikExifData& record = metadata.cameraRecord;
    const libraw_data_t& d = raw.imgdata;

    xyToTemperatureTint(image.whiteXY[0], image.whiteXY[1], &record.WBTemperature, &record.WBTint);

    record.cameraName = image.maker;
    record.cameraModel = image.model;

    record.fNumber = d.other.aperture;
    record.aperture = d.other.aperture;
    record.shutterSpeed = d.other.shutter;
    record.isoSpeed = d.other.iso_speed;
    record.focalLen = d.other.focal_len;

    record.isRaw = static_cast<bool>(record.dcp);
    record.fileExtension = getFileExtension(path);
    record.minFocalLen = d.lens.MinFocal;
    record.maxFocalLen = d.lens.MaxFocal;
    std::copy(std::begin(image.multipliers), std::end(image.multipliers), std::begin(record.cameraMultipliers));
    const bool quarterTurn = d.sizes.flip == 5 || d.sizes.flip == 6;
    record.sizeRawMatrix = quarterTurn ? std::pair<int, int>{d.sizes.raw_height, d.sizes.raw_width}
                                       : std::pair<int, int>{d.sizes.raw_width, d.sizes.raw_height};
    record.lensMaker = d.lens.LensMake;
    record.lensModel = d.lens.Lens;
}

}  // namespace vusk
