// The system's processing of an unpacked LibRaw object: LibRaw's processing
// members in a fixed order, with the Bayer demosaic replaced by the raw
// clean-up step and the clean-up run after every other 3-colour interpolation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <libraw/libraw.h>

#include "core/Types.h"

namespace vusk {

class RawProcessor : public LibRaw {
public:
    explicit RawProcessor(unsigned flags = 0) : LibRaw(flags) {}
    ~RawProcessor() override = default;

    // LibRaw's dcraw_process under the same name and result convention:
    // 0, LIBRAW_OUT_OF_ORDER_CALL (-4) before unpack, or LibRaw's error code
    // of a caught LibRaw exception (the object is recycled for the fatal ones).
    int dcraw_process();

    // The clean-up on imgdata.image: mosaicInput is true when the image still
    // holds one CFA sample per pixel, false after LibRaw's interpolation.
    virtual void denoiseAndInterpolate(bool mosaicInput);

    // width x height bytes: bit 0 red, bit 1 green, bit 2 blue clipped,
    // dilated over a 7 x 7 square. Nothing is written unless colors is 3 or 4.
    void markClippedChannels(std::uint8_t* mask);
    // Rebuilds green in place where the mask flags it clipped.
    void reconstructClippedHighlights(const std::uint8_t* mask);

    // The noise level of the camera at the file's ISO speed (logged).
    float rawNoiseLevel();

    // Bayer data that are left uninterpolated at full size go from the sensor
    // data straight into the caller's mosaic of one sample a pixel, shown
    // turned by `flip` (flippedIndex), with the same black subtraction and
    // scaling: LibRaw's four-sample image is then never filled. allocate(width,
    // height) is called during dcraw_process with LibRaw's frame size and
    // returns width x height samples; mosaicWritten() tells afterwards
    // whether the mosaic took the data (otherwise imgdata.image holds them).
    using MosaicAllocator = std::function<std::uint16_t*(int width, int height)>;
    void setMosaicTarget(int flip, MosaicAllocator allocate);
    bool mosaicWritten() const { return mosaic_ != nullptr; }

    // LibRaw's unpack with the sensor data filled by load instead of LibRaw's
    // own decoder, for data it cannot read: load writes imgdata.rawdata.raw_image
    // (raw_width x raw_height samples, raw_pitch bytes a row) as that decoder
    // would have, and may restate the levels, or returns false when it cannot
    // (a data error). Everything after the decoding (black, white, scaling)
    // is then LibRaw's, as for any other file.
    using SensorDataLoader = std::function<bool(RawProcessor&)>;
    int unpackWith(SensorDataLoader load);

protected:
    enum class Interpolation { Linear, Vng, Ppg, XTrans1, XTrans3, Ahd, Dcb, Dht, Aahd };
    // Runs one of LibRaw's interpolation members (dcb with its two values).
    virtual void interpolate(Interpolation which, int dcbIterations, int dcbEnhance);
    // LibRaw's FBDD noise reduction before the interpolation.
    virtual void fbddDenoise(int passes);

    // LibRaw's own full-size pixel loops, on all cores with the same
    // results: the Bayer copy of raw2image_ex (black subtracted, the largest
    // value kept), the white-balance scaling of scale_colors, and the colour
    // matrix with its histogram of convert_to_rgb.
    void copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) override;
    void scale_colors_loop(float scale_mul[4]) override;
    void convert_to_rgb_loop(float out_cam[3][4]) override;

private:
    // Whether the steps dcraw_process runs with the current parameters touch
    // nothing of the image but the samples a mosaic holds.
    bool mosaicSuffices(bool inlineBlack, bool noCrop);
    // LibRaw's pre-interpolation on the mosaic: the second green becomes
    // green; the image holds nothing to move.
    void preInterpolateMosaic();
    void scaleMosaic(const float scale_mul[4]);
    void mosaicHistogram();

    // The load_raw member unpackWith installs.
    void loadCallerSensorData();

    SensorDataLoader sensorDataLoader_;
    MosaicAllocator allocateMosaic_;
    int mosaicFlip_ = 0;
    bool mosaicRequested_ = false;
    std::uint16_t* mosaic_ = nullptr;
    // The histogram of the mosaic counted while scaling it (4 x
    // LIBRAW_HISTOGRAM_SIZE), empty until then.
    std::vector<int> scaledHistogram_;

    // reconstructClippedHighlights with the caller's width x height pixels
    // as its working image.
    void reconstructClippedHighlights(const std::uint8_t* mask, PixelRGB<float>* pixels);
    // Bad-pixel and dark-frame files are accepted and never read.
    static void skipBadPixels(const char*) {}
    static void skipDarkFrame(const char*) {}
    void callback(process_step_callback cb);
};

// LibRaw's colour of every site from one tile: its Bayer pattern repeats
// every 8 rows and 2 columns, X-Trans every 6, so 24 x 6 covers both.
struct SiteColors {
    static constexpr int kRows = 24, kCols = 6;
    std::uint8_t c[kRows][kCols];
    explicit SiteColors(LibRaw& raw) {
        for (int r = 0; r < kRows; ++r)
            for (int col = 0; col < kCols; ++col) c[r][col] = static_cast<std::uint8_t>(raw.fcol(r, col));
    }
    int at(int r, int col) const { return c[r % kRows][col % kCols]; }
};

// The photosite-to-plane map of the clean-up: plane (r % 2) * 2 + c % 2, entry
// clamped to the half-size planes.
inline int rawPlaneIndex(int r, int c) { return (r & 1) * 2 + (c & 1); }

}  // namespace vusk
