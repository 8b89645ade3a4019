// The LibRaw front-end of the raw image model: opens a camera raw file,
// sets up its camera colour and moves LibRaw's unpacked data into the raw data
// model, turned into the camera's orientation.
#pragma once

#include <cstddef>
#include <string>

#include <libraw/libraw.h>

#include "raw/RawImage.h"
#include "raw/RawProcessor.h"

namespace vusk {

class RawImageLibRaw final : public RawImage {
public:
    explicit RawImageLibRaw(std::shared_ptr<bool> cancelFlag);
    ~RawImageLibRaw() override;

    // Throws std::runtime_error ("libraw_init failed", "Cannot open file: '…'",
    // "Cannot unpack file: '…'"), RawImage::exception_t::DngIsNotRaw or
    // ImageProcessingStatus::cancelException. LibRaw lives only inside it.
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
    bool unpack(RawProcessor* raw, bool& renderRgb);

    // The loaded embedded thumbnail; open leaves these alone.
    unsigned char* thumbData = nullptr;
    std::size_t thumbLength = 0;
    int thumbFormat = 0;
    int thumbFlip = 0;
    int thumbWidth = 0;
    int thumbHeight = 0;

private:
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

// The crop rect (x, y, w, h) of a width x height frame in output orientation.
_Rect<int> cropInOutputOrientation(int flip, int width, int height, _Rect<int> rect);

}  // namespace vusk
