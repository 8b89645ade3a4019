// The LibRaw front-end of the raw image model: opens a camera raw file,
// sets up its camera colour and moves LibRaw's unpacked data into the raw data
// model, turned into the camera's orientation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <libraw/libraw.h>

#include "filters/PixelLoops.h"
#include "raw/CameraMetadata.h"
#include "raw/RawImage.h"
#include "raw/RawImageData.h"
#include "raw/RawProcessor.h"
#include "raw/RawThumbnail.h"

namespace vusk {

class RawImageLibRaw final : public RawImage {
public:
    explicit RawImageLibRaw(std::shared_ptr<bool> cancelFlag);
    ~RawImageLibRaw() override;

    // Throws std::runtime_error ("libraw_init failed", "Cannot open file: '…'",
    // "Cannot unpack file: '…'"), RawImage::exception_t::DngIsNotRaw or
    // ImageProcessingStatus::cancelException. LibRaw lives only inside it. A
    // DNG mosaic LibRaw refuses to identify (a side under 22 sites) opens
    // from the DNG reader's decoder on the same road.
    void open(const std::string& path, bool autoAnalysis, bool markClipped) override;

    // The as-shot multipliers (cam_mul, or pre_mul when one of the first
    // three is not positive), scaled so the largest is 1.
    static void rawCameraMultipliers(const LibRaw& raw, float multipliers[4]);
    // LibRaw's progress callback: non-zero (stop) when the flag at data is set.
    static int cancelFlagProgressCallback(void* data, LibRaw_progress stage, int iteration, int expected);
    // "Fujifilm" models whose name LibRaw gives without "FinePix ".
    static void fixFujifilmModelName(const std::string& maker, std::string& model);

    // Unpacks and processes the opened file into rawData. renderRgb in: the
    // camera has no colour profile; out: LibRaw rendered RGB. False when
    // LibRaw fails or ran out of data, the data decode to nothing, or the
    // rendered format is unknown.
    // With load, the sensor data are the loader's instead of LibRaw's decoding.
    bool unpack(RawProcessor* raw, bool& renderRgb, const RawProcessor::SensorDataLoader* load = nullptr);
    // For a DNG whose Bayer or X-Trans data LibRaw could not unpack: the file
    // opened anew and unpacked with the data decoded by the DNG reader's
    // decoder in place of LibRaw's decoding; false when that decoder cannot
    // read them.
    bool unpackOwnDecoded(RawProcessor& raw, const std::string& path, bool& renderRgb);

    // The camera's embedded preview. loadThumbnail reads it into the fields
    // below without unpacking the sensor data; false when LibRaw cannot open
    // the file or unpack the preview, and the fields keep what they held.
    bool loadThumbnail(const std::string& path);
    // Decodes a preview block into a pool buffer of width x height float RGB
    // in the working space (the caller frees it with MemoryManager), turned
    // by flip and scaled to `size`: for a JPEG a size up to 100 is a
    // percentage, above it a width; a bitmap is area-reduced to that width.
    // Bad data writes "Cannot load thumbnail" and returns false, outputs
    // untouched. The status is not consulted.
    static bool extractThumbnail(void* data, int length, ThumbnailFormat format, int flip, std::uint64_t width,
                                 std::uint64_t height, std::uint64_t* outWidth, std::uint64_t* outHeight,
                                 float** outPixels, int size, std::shared_ptr<ImageProcessingStatus> status);
    // The loaded preview decoded as a working-space image; empty on failure.
    std::shared_ptr<_ImageData<PixelRGB<float>>> decodeThumbnail(int size);

    // The loaded embedded thumbnail; open leaves these alone.
    std::unique_ptr<unsigned char[]> thumbData;
    std::int32_t thumbLength = 0;
    ThumbnailFormat thumbFormat{};
    std::int32_t thumbFlip = 0;
    std::int32_t thumbWidth = 0;
    std::int32_t thumbHeight = 0;

private:
    // A DNG LibRaw refused to identify, opened from our decoder's data; false
    // when it is not a mosaic that road takes.
    bool openWithoutLibRaw(const std::string& path, bool autoAnalysis, bool markClipped);
    // What every opening does once rawData holds the sensor data: the clip
    // mask, the camera record and the automatic estimates.
    void finishOpening(const std::string& path, const CameraShot& shot, std::int32_t whiteLevel, bool renderRgb,
                       bool autoAnalysis, bool markClipped);

    // Set by unpack when LibRaw ran out of data or the data lie past the
    // file's end, as opposed to data that are not sensor data at all.
    bool dataDamaged_ = false;
};

// The N x N colour pattern of the output orientation (0 red, 1 green, 2 blue,
// 3 second green) from the source pattern of a width x height frame.
void transformCfaPattern(int flip, int n, int width, int height, const char* source, char* destination);

// Where source pixel (column c, row r) of a width x height frame lands in the
// output of LibRaw's flip (0 none, 3 half, 5 ccw, 6 cw; others as 0).
inline std::size_t flippedIndex(int flip, int width, int height, int c, int r) {
    const auto W = static_cast<std::size_t>(width), H = static_cast<std::size_t>(height);
    switch (flip) {
        case 3: return (H - 1 - r) * W + (W - 1 - c);
        case 5: return (W - 1 - c) * H + r;
        case 6: return static_cast<std::size_t>(c) * H + (H - 1 - r);
        default: return static_cast<std::size_t>(r) * W + c;
    }
}

// One parallel pass over the rows of a width x height frame; value(s, r, c)
// gives what source pixel s at row r, column c stores at its destination
// turned by flip.
template <typename Dest, typename Value>
void transferFlipped(int flip, int width, int height, Dest* destination, Value value) {
    forEachRow(height, [&](int r) {
        for (int c = 0; c < width; ++c) {
            const std::size_t s = static_cast<std::size_t>(r) * width + c;
            destination[flippedIndex(flip, width, height, c, r)] = value(s, r, c);
        }
    });
}

// The Bayer (2 x 2) or X-Trans (6 x 6) data of a width x height frame of the
// given colour pattern (0 red, 1 and 3 green, 2 blue), shown turned by flip
// with the pattern turned alike; the Bayer samples start unset, as every
// maker here writes each site.
std::shared_ptr<RawImageDataCFABayer> bayerDataFor(const char pattern[4], int flip, int width, int height,
                                                   _Rect<int> crop, std::shared_ptr<ImageProcessingStatus> status);
std::shared_ptr<RawImageDataCFAXTrans> xtransDataFor(const char pattern[36], int flip, int width, int height,
                                                     _Rect<int> crop, std::shared_ptr<ImageProcessingStatus> status);

// The crop rect (x, y, w, h) of a width x height frame in output orientation.
_Rect<int> cropInOutputOrientation(int flip, int width, int height, _Rect<int> rect);

}  // namespace vusk
