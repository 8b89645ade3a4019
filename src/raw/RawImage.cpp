/*
 * Develops regions of a raw file's sensor data and derives its as-shot white from camera
 * multipliers. Development looks up the camera profile and noise profile, settles a noise level
 * and hands everything to rawData, which must be set by then. The colour functions go from
 * multipliers to a camera neutral, then through a DCP colour spec to CIE xy, and on to temperature
 * and tint where asked. The static ones need no RawImage, only multipliers or an opened LibRaw.
 */
#include "raw/RawImage.h"

#include <algorithm>
#include <cmath>

#include <libraw/libraw.h>

#include "color/TemperatureTint.h"
#include "profiles/CamerasProfiles.h"
#include "raw/NoiseProfile.h"
#include "raw/RawImageDevelop.h"
#include "raw/RawImageLibRaw.h"

namespace vusk {

namespace {
// The noise level grows with the square root of the ISO above base: ISO
// 25700 adds 1.5.
constexpr float kIsoNoiseGain = 1.5f;
constexpr float kIsoNoiseScale = 3.90625e-5f;  // 1 / 25600
}  // namespace

float rawNoiseLevel(float profileNoiseLevel, bool hasProfileNoiseLevel, float isoSpeed) {
    float level = hasProfileNoiseLevel ? profileNoiseLevel : 1.0f;
    // The test also keeps the root's argument positive. At ISO 6500 the scaled excess is 0.25, its
    // root 0.5, so the level rises by 0.75.
    if (isoSpeed > 100.0f) level += kIsoNoiseGain * std::sqrt((isoSpeed - 100.0f) * kIsoNoiseScale);
    return level;
}

RawImage::RawImage(std::shared_ptr<bool> cancelFlag)
    : rawDevelop(std::make_unique<RawImageDevelop>()),
      status(std::make_shared<ImageProcessingStatus>(std::move(cancelFlag))) {}

// Defined here because the header only forward-declares RawImageDevelop, and the unique_ptr needs
// the complete type to delete it.
RawImage::~RawImage() = default;

int RawImage::previewScale() { return rawData->previewScale(); }

std::shared_ptr<_ImageData<PixelRGB<float>>> RawImage::waitImage() {
    if (!imageFuture) return {};
    return imageFuture->get();
}

void RawImage::developInto(_Rect<int> region, _ImageData<PixelRGB<float>>* target, bool reduceNoise, bool whtDenoise,
                           bool enhanceDetail, LensCorrectionData* lensCorrection) {
    // A reference, so the clip levels stored at the end land in the image's own metadata.
    SarvikExifData& record = metadata.cameraRecord;
    std::shared_ptr<CamerasProfiles::profile_t> profile = CamerasProfiles::instance().query(maker, model);
    const NoiseProfile noiseProfile = findNoiseProfile(maker, model, static_cast<int>(record.isoSpeed));
    float noiseLevel =
        rawNoiseLevel(profile->noiseLevel.value_or(1.0f), profile->noiseLevel.has_value(), record.isoSpeed);
    rawData->whtDenoise = whtDenoise;
    // Zero is a switch as well as a strength: Bayer data then takes the plain green-equilibrating
    // demosaic in bands instead of the denoising one.
    if (!reduceNoise) noiseLevel = 0.0f;
    rawData->getPixelsFromArea(region, target, multipliers[0], multipliers[1], multipliers[2], enhanceDetail,
                               noiseLevel, &noiseProfile, profile, lensCorrection, &record);
    // Must follow the development, since the repair of clipped areas measures these levels during
    // it. Paths that skip the repair, such as binned previews, leave the earlier values.
    std::copy(std::begin(rawData->clipLevels), std::end(rawData->clipLevels), std::begin(record.rawDataLevels));
}

// A white object's camera response is the reciprocal of the multipliers that neutralise it: 1,
// 0.5, 0.8 give 1, 2, 1.25 before scaling. The first three multipliers must be nonzero; the fourth
// is not read.
_Point<float> RawImage::whiteXYFromMultipliers(const float* m, std::shared_ptr<DCPData> colorSpec) {
    dng_vector neutral(1.0 / m[0], 1.0 / m[1], 1.0 / m[2]);
    neutral = neutral.scaledToMax();
    const dng_xy xy = colorSpec->neutralToXY(neutral);
    return {static_cast<float>(xy.x), static_cast<float>(xy.y)};
}

// Reads the multipliers member, so that must be filled first. If the white point calculation
// throws, whiteXY keeps its previous value and the result is empty.
std::shared_ptr<DCPData> RawImage::setupCameraColor(std::string maker_, std::string model_, std::string path,
                                                    const dng_vector* analogBalance, const dng_matrix&) {
    std::shared_ptr<CamerasProfiles::profile_t> profile =
        CamerasProfiles::instance().query(std::move(maker_), std::move(model_), std::move(path));
    if (!profile || !profile->dcpProfile) return {};
    try {
        auto colorSpec = std::make_shared<DCPData>(profile->dcpProfile, analogBalance);
        const _Point<float> white = whiteXYFromMultipliers(multipliers, colorSpec);
        whiteXY[0] = white.x;
        whiteXY[1] = white.y;
        colorSpec->setWhiteXY(white.x, white.y);
        return colorSpec;
    } catch (const std::exception&) {
        return {};
    }
}

void RawImage::cameraColorFromLibRaw(dng_matrix& cameraMatrix, dng_vector& analogBalance, const LibRaw& raw) {
    cameraMatrix = dng_matrix(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cameraMatrix[r][c] = raw.imgdata.color.cam_xyz[r][c];
    analogBalance = dng_vector(4);
    for (int i = 0; i < 4; ++i) analogBalance[i] = raw.imgdata.color.dng_levels.analogbalance[i];
}

bool RawImage::temperatureTintFromCamera(float& temperature, float& tint, std::string maker_, std::string model_,
                                         std::string path, const dng_vector* analogBalance, const dng_matrix&,
                                         const float* m) {
    std::shared_ptr<CamerasProfiles::profile_t> profile =
        CamerasProfiles::instance().query(std::move(maker_), std::move(model_), std::move(path));
    if (!profile || !profile->dcpProfile) return false;
    try {
        auto colorSpec = std::make_shared<DCPData>(profile->dcpProfile, analogBalance);
        const _Point<float> white = whiteXYFromMultipliers(m, colorSpec);
        xyToTemperatureTint(white.x, white.y, &temperature, &tint);
    } catch (const std::exception&) {
        return false;
    }
    // A tint of -100 or below counts as failure, although both outputs have already been written;
    // callers must go by the result.
    return tint > -100.0f;
}

bool RawImage::rawTemperatureAndTint(float& temperature, float& tint, const LibRaw& raw, const std::string& path) {
    dng_matrix cameraMatrix;
    dng_vector analogBalance;
    cameraColorFromLibRaw(cameraMatrix, analogBalance, raw);
    float m[4];
    RawImageLibRaw::rawCameraMultipliers(raw, m);
    return temperatureTintFromCamera(temperature, tint, raw.imgdata.idata.make, raw.imgdata.idata.model, path,
                                     &analogBalance, cameraMatrix, m);
}

}  // namespace vusk
