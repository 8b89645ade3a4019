// An opened camera raw file: its sensor data, camera record and as-shot
// colour, and the development of regions of it into floating-point images.
#pragma once

#include <memory>
#include <string>

#include "core/Future.h"
#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "core/Types.h"
#include "io/ImageMetadata.h"
#include "profiles/DCPData.h"
#include "raw/RawImageData.h"
#include "raw/RawImporter.h"

class LibRaw;

namespace vusk {

class RawImageDevelop;
struct LensCorrectionData;

class RawImage {
public:
    struct exception_t {
        // A ".dng" file whose data must be read through the DNG reader; the
        // readers catch it by this name too.
        using DngIsNotRaw = vusk::DngIsNotRaw;
    };

    explicit RawImage(std::shared_ptr<bool> cancelFlag);
    RawImage(const RawImage&) = delete;
    RawImage& operator=(const RawImage&) = delete;
    virtual ~RawImage();

    // Opens path and fills every field; failures are exceptions.
    virtual void open(const std::string& path, bool autoAnalysis, bool markClipped) = 0;
    // Develops region of the sensor data into target (camera RGB, 0..1).
    virtual void developInto(_Rect<int> region, _ImageData<PixelRGB<float>>* target, bool reduceNoise, bool whtDenoise,
                             bool enhanceDetail, LensCorrectionData* lensCorrection);
    // The preview divisor of the data: 1 RGB, 2 Bayer, 3 X-Trans.
    virtual int previewScale();

    // The background-loaded embedded preview, or empty.
    std::shared_ptr<_ImageData<PixelRGB<float>>> waitImage();

    // The camera colour set-up: the profile's colour spec at the as-shot
    // white point (written to whiteXY), or empty without a profile.
    std::shared_ptr<DCPData> setupCameraColor(std::string maker, std::string model, std::string path,
                                              const dng_vector* analogBalance, const dng_matrix& cameraMatrix);

    // The as-shot temperature and tint of a file LibRaw has opened.
    static bool rawTemperatureAndTint(float& temperature, float& tint, const LibRaw& raw, const std::string& path);
    static bool temperatureTintFromCamera(float& temperature, float& tint, std::string maker, std::string model,
                                          std::string path, const dng_vector* analogBalance,
                                          const dng_matrix& cameraMatrix, const float* multipliers);
    static _Point<float> whiteXYFromMultipliers(const float* multipliers, std::shared_ptr<DCPData> colorSpec);
    static void cameraColorFromLibRaw(dng_matrix& cameraMatrix, dng_vector& analogBalance, const LibRaw& raw);

    // The develop pipeline of the image, built and destroyed with it.
    std::unique_ptr<RawImageDevelop> rawDevelop;
    std::shared_ptr<RawImageData> rawData;
    std::shared_ptr<IFuture<std::shared_ptr<_ImageData<PixelRGB<float>>>>> imageFuture;
    std::string maker;
    std::string model;
    // The crop the file asks for, in output orientation; {0,0,0,0}: none.
    _Rect<int> cropRect;
    // As-shot white point, CIE xy.
    float whiteXY[2] = {0.3127f, 0.329f};
    // As-shot multipliers of the four sensor colours, largest 1.
    float multipliers[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::shared_ptr<ImageProcessingStatus> status;
    ImageMetadata metadata;
};

// The noise level the develop hands to the demosaic paths: the profile's
// value (or 1) raised with the ISO above 100.
float rawNoiseLevel(float profileNoiseLevel, bool hasProfileNoiseLevel, float isoSpeed);

}  // namespace vusk
