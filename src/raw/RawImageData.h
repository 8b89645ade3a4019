// The sensor data of an opened raw file: one 16-bit sample per site for
// colour-filter sensors (Bayer, X-Trans) or one float RGB pixel per site for
// full-colour and rendered files, and the extraction of areas of it into
// floating-point camera-RGB images. Colour index 0 red, 1 green, 2 blue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "core/Types.h"
#include "profiles/CamerasProfiles.h"
#include "raw/ClippedGreenReconstruction.h"
#include "raw/ClippedMask.h"

namespace vusk {

struct LensCorrectionData;
struct NoiseProfile;
struct SarvikExifData;

class RawImageData {
public:
    RawImageData(int width, int height, _Rect<int> cropRect, std::shared_ptr<ImageProcessingStatus> status);
    RawImageData(const RawImageData&) = delete;
    RawImageData& operator=(const RawImageData&) = delete;
    virtual ~RawImageData();

    // Develops area (stored-data coordinates) into target, whose size sets the
    // output size. The result is camera RGB on a 0..1 scale: the multipliers
    // are applied before demosaicing and divided out at the end. Throws
    // std::runtime_error "getPixelsFromArea: incorrect area" for an area
    // outside the data and ImageProcessingStatus::cancelException.
    virtual void getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR, float mulG,
                                   float mulB, bool enhanceDetail, float noiseLevel, const NoiseProfile* noiseProfile,
                                   std::shared_ptr<CamerasProfiles::profile_t> cameraProfile,
                                   LensCorrectionData* lensCorrection, const SarvikExifData* exif) = 0;
    // A quick full-frame interpolation into width x height pixels; no
    // multipliers. Nothing for RGB data.
    virtual void demosaicFast(PixelRGB<float>* target);
    // Marks the clipped sites (clippedMask) and stores the clip levels.
    virtual void buildClippedMask(float clipFraction) = 0;
    // The side in sites of a block holding every colour of the pattern.
    virtual int previewScale() const { return 1; }

    // Repairs the pixels of image (width x height) inside the connected
    // regions whose mask byte has bit 1 set; changed as for
    // rebuildClippedGreen.
    void extractFlaggedRegions(PixelRGB<float>* image, ChangedGreens* changed = nullptr);

    // When true the denoising demosaic paths run their tiled WHT stage.
    bool whtDenoise = true;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The visible part of the data; {0, 0, 0, 0} means the whole frame.
    _Rect<int> cropRect;
    std::shared_ptr<ImageProcessingStatus> status;
    // width x height bytes or null; bits 1/2/4: a red/green/blue sample
    // within 3 sites is clipped, bit 8: the site itself is clipped.
    std::unique_ptr<std::uint8_t[]> clippedMask;
    // The mask's clip thresholds, replaced by the mean colour of the fully
    // clipped sites after each full-resolution extraction with a mask.
    float clipLevels[3] = {0.0f, 0.0f, 0.0f};

protected:
    // Polls the token; a null token never cancels.
    void throwIfCanceled() const {
        if (status) status->throwIfCanceled();
    }
    // The clipped-highlight repair and the fully-clipped statistics on a
    // demosaiced or work image of the data's size.
    void repairClippedAndMeasure(_ImageData<PixelRGB<float>>& image, float mulR, float mulG, float mulB,
                                 bool pollPerRow);
    // Whether area is the whole frame and target of the frame's size: the
    // full-resolution extractions then work in the target itself.
    bool coversWholeFrame(const _Rect<int>& area, const _ImageData<PixelRGB<float>>& target) const;
    // Copies or resamples area of source (the data's size) onto all of
    // target, dividing the multipliers out on the way; source may be target.
    void placeOutput(const _ImageData<PixelRGB<float>>& source, const _Rect<int>& area,
                     _ImageData<PixelRGB<float>>& target, const float inverseMultipliers[3], bool poll) const;
    // Throws "getPixelsFromArea: incorrect area" unless area lies inside the
    // data and target has pixels.
    void checkArea(const _Rect<int>& area, const _ImageData<PixelRGB<float>>* target) const;

    // buildClippedMask calls this after storing its levels in clipLevels:
    // the binned road reads these thresholds, which full-resolution
    // statistics never overwrite. Without them no cell counts as clipped.
    void keepClipThresholds();

    float clipThresholds_[3] = {0.0f, 0.0f, 0.0f};
    bool hasClipThresholds_ = false;
    // Full-resolution extractions write demosaicedImage and clipLevels: one
    // at a time per object.
    std::mutex fullRoadMutex_;
};

// Colour-filter-array data: one 16-bit sample of the site's colour.
class RawImageDataCFA : public RawImageData {
public:
    // Demosaics (plane, scratch, target pixels, width, height, noise level);
    // the plane is already white-balanced and scaled by 1/65535 and may be
    // overwritten, scratch holds 2 x width x height floats it may use.
    using DemosaicFunction = std::function<void(float*, float*, PixelRGB<float>*, int, int, float)>;
    // Demosaics the samples into width x height target pixels a band at a
    // time (multipliers, target), the bands' mosaic rows from
    // fillMosaicRows: no frame-size plane.
    using BandDemosaicFunction = std::function<void(const float*, PixelRGB<float>*)>;

    // Whether the samples start at zero or unset, for a maker that writes
    // every site itself.
    enum class Samples { Zeroed, Unset };

    RawImageDataCFA(int width, int height, _Rect<int> cropRect, std::shared_ptr<ImageProcessingStatus> status,
                    Samples start = Samples::Zeroed);
    ~RawImageDataCFA() override;

    void buildClippedMask(float clipFraction) override;
    int previewScale() const override { return 3; }
    virtual int colorAt(int x, int y) const = 0;
    // The colour of every site as one 6 x 6 table (both patterns repeat
    // within it), so that pixel loops look colours up without a virtual call.
    CfaColorTile colorTile() const;

    // The colour-filter extraction shared by the Bayer and X-Trans classes.
    void getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR, float mulG,
                           float mulB, float noiseLevel, std::shared_ptr<CamerasProfiles::profile_t> cameraProfile,
                           LensCorrectionData* lensCorrection, const SarvikExifData* exif,
                           const DemosaicFunction& demosaic, bool enhanceDetail,
                           const BandDemosaicFunction& demosaicInBands = {});
    // Per-colour block means, no demosaic: the preview road.
    void getBinnedPixels(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR, float mulG,
                         float mulB, float noiseLevel, std::shared_ptr<CamerasProfiles::profile_t> cameraProfile);
    // Evens the green means of odd and even rows; provided for callers.
    void balanceGreenRows();

    // width x height samples on a 0..65535 scale, zero at construction
    // unless made Samples::Unset.
    std::unique_ptr<std::uint16_t[]> pixels;
    // For a caller that extracts once: the full-resolution extraction frees
    // the samples as soon as it has read them, beside the frame-size planes
    // it works in; any later extraction is refused.
    bool releaseSamplesOnceRead = false;
    // The demosaic result of the last full-resolution extraction onto a
    // target of another size than the frame's; null after one onto the
    // whole frame, which demosaics into its target.
    std::shared_ptr<_ImageData<PixelRGB<float>>> demosaicedImage;

    using RawImageData::getPixelsFromArea;

protected:
    // The mosaic plane: each sample times its colour's multiplier / 65535.
    void fillMosaicPlane(float* plane, const float mul[3]) const;
    // Rows [y0, y1) of the mosaic plane into rows.
    void fillMosaicRows(float* rows, int y0, int y1, const float mul[3]) const;
    // Each sample / 65535, no multipliers.
    void fillUnitPlane(float* plane) const;
    // Local contrast from a guided-filter base, stronger at low noise.
    void enhanceDetailOf(_ImageData<PixelRGB<float>>& image, float noiseLevel) const;
};

class RawImageDataCFABayer final : public RawImageDataCFA {
public:
    RawImageDataCFABayer(int width, int height, _Rect<int> cropRect, int redX, int redY,
                         std::shared_ptr<ImageProcessingStatus> status, Samples start = Samples::Zeroed);

    void getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR, float mulG,
                           float mulB, bool enhanceDetail, float noiseLevel, const NoiseProfile* noiseProfile,
                           std::shared_ptr<CamerasProfiles::profile_t> cameraProfile,
                           LensCorrectionData* lensCorrection, const SarvikExifData* exif) override;
    void demosaicFast(PixelRGB<float>* target) override;
    int previewScale() const override { return 2; }
    int colorAt(int x, int y) const override { return ((redX ^ x) & 1) + ((redY ^ y) & 1); }

    // Column and row parity of the red sites, in the stored orientation.
    std::int32_t redX = 0;
    std::int32_t redY = 0;
};

class RawImageDataCFAXTrans final : public RawImageDataCFA {
public:
    RawImageDataCFAXTrans(int width, int height, _Rect<int> cropRect, const char pattern[6][6],
                          std::shared_ptr<ImageProcessingStatus> status);

    void getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR, float mulG,
                           float mulB, bool enhanceDetail, float noiseLevel, const NoiseProfile* noiseProfile,
                           std::shared_ptr<CamerasProfiles::profile_t> cameraProfile,
                           LensCorrectionData* lensCorrection, const SarvikExifData* exif) override;
    void demosaicFast(PixelRGB<float>* target) override;
    int previewScale() const override { return 3; }
    int colorAt(int x, int y) const override { return xtransPattern[y % 6][x % 6]; }

    // [row][column] colour of the repeating 6 x 6 tile, stored orientation.
    char xtransPattern[6][6] = {};
};

// Three channels per site: full-colour files and files LibRaw rendered.
class RawImageDataRGB final : public RawImageData {
public:
    RawImageDataRGB(int width, int height, _Rect<int> cropRect, std::shared_ptr<ImageProcessingStatus> status);
    ~RawImageDataRGB() override;

    void getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR, float mulG,
                           float mulB, bool enhanceDetail, float noiseLevel, const NoiseProfile* noiseProfile,
                           std::shared_ptr<CamerasProfiles::profile_t> cameraProfile,
                           LensCorrectionData* lensCorrection, const SarvikExifData* exif) override;
    void buildClippedMask(float clipFraction) override;

    // Gives a pixel block back to the buffer pool.
    struct PoolRelease {
        void operator()(PixelRGB<float>* p) const;
    };
    // width x height pixels, nominally 0..1: a pool block, unset at
    // construction (its maker writes every pixel), so that it takes the
    // mapped pages of a block the opening has just given back.
    std::unique_ptr<PixelRGB<float>[], PoolRelease> pixels;
};

}  // namespace vusk
