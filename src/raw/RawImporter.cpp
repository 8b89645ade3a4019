/*
 * Opens a raw file and develops its crop into a fresh float RGB image, or reads the as-shot white
 * balance through a plain LibRaw processor without unpacking. A reading runs in one order: open
 * fills rawData, its crop sizes the image, the samples are developed into that image, and the
 * metadata are copied out before the local raw object goes.
 */
#include "raw/RawImporter.h"

#include <libraw/libraw.h>

#include "raw/ImageSourceRaw.h"
#include "raw/RawImageData.h"
#include "raw/RawImageLibRaw.h"

namespace vusk {

RawReading readRawSynchronously(const std::string& path, ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel) {
    RawImageLibRaw raw(std::move(cancel));
    raw.open(path, hasFlag(flag, RAW_IMPORT_OPTION), true);
    _Rect<int> crop = raw.rawData->cropRect;
    // An all-zero crop rect stands for no crop, so the whole frame is developed.
    if (crop == _Rect<int>{}) crop = {0, 0, raw.rawData->width, raw.rawData->height};
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{crop.width, crop.height}, TOLVA_RGB);
    // One extraction: its samples need not outlive the mosaic plane.
    if (auto* cfa = dynamic_cast<RawImageDataCFA*>(raw.rawData.get())) cfa->releaseSamplesOnceRead = true;
    raw.developInto(crop, image.get(), hasFlag(flag, RAW_RENDER_OPTION_A), hasFlag(flag, RAW_RENDER_OPTION_B),
                    hasFlag(flag, RAW_RENDER_OPTION_C), nullptr);
    if (hasFlag(flag, DEVELOP)) developRawImage(image, raw.metadata.cameraRecord, hasFlag(flag, DEVELOP_OPTION));
    return {std::move(image), std::make_shared<ImageMetadata>(raw.metadata)};
}

bool rawFileTemperatureAndTint(float& temperature, float& tint, const std::string& path) {
    LibRaw processor;
    if (processor.open_file(path.c_str(), kRawBufferedStreamLimit) != LIBRAW_SUCCESS) return false;
    return RawImage::rawTemperatureAndTint(temperature, tint, processor, path);
}

}  // namespace vusk
