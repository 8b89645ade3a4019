// A DNG file as the DNG reader sees it once its tags are parsed: the raw
// image directory and how to decode and linearise it, the colour filter
// layout, the default crop, the orientation, the camera neutral and the
// embedded camera profile, and the transparency mask's directory. Parsing
// reads tags only; the pixels are read by the stages that need them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Types.h"
#include "formats/TiffReader.h"
#include "profiles/DCPData.h"
#include "profiles/DngCameraProfile.h"
#include "profiles/DngMatrix.h"
#include "raw/DngLinearization.h"
#include "raw/DngPixelDecoder.h"

namespace vusk {

enum : std::uint32_t {
    kDngPhotometricCfa = 32803,
    kDngPhotometricLinearRaw = 34892,
};

struct DngNegative {
    // Keeps the file's bytes; every layout below points into them.
    TiffReader reader;

    DngPixelLayout rawLayout;
    std::uint32_t photometric = kDngPhotometricLinearRaw;
    DngLinearization linearization;
    // The repeating colour tile of a CFA image, counted from the active
    // area's top-left: cfaSize x cfaSize colours (0 red, 1 green, 2 blue) row
    // by row, 2 for a Bayer pattern and 6 for X-Trans; 0 for linear raw.
    int cfaSize = 0;
    std::array<std::uint8_t, 36> cfaColors{};
    // Column and row of the red site in the 2 x 2 Bayer tile, counted from
    // the active area's top-left (Bayer images only).
    int redX = 0, redY = 0;
    // The default crop within the active area, as stored (real numbers).
    double cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
    // TIFF orientation 1 to 8 (1 when absent or out of range).
    int orientation = 1;
    // As-shot neutral; empty when absent or when an entry is not above the
    // smallest normal double.
    dng_vector cameraNeutral;
    std::optional<dng_xy> asShotWhiteXY;
    double baselineExposure = 0.0;
    // The embedded camera profile (ColorMatrix1 and what goes with it), or
    // empty; its tags as stored, and the model it is made for.
    std::shared_ptr<DCPData::profile_t> profile;
    DngCameraProfile profileTags;
    std::string uniqueCameraModel;
    // The transparency mask's pixels, when the file has one.
    std::optional<DngPixelLayout> maskLayout;
    // Why the renderer cannot take the file (an unknown CFA pattern or
    // photometric kind...), or empty; the queries still answer.
    std::string unrenderable;

    explicit DngNegative(TiffReader r) : reader(std::move(r)) {}

    // The default crop as whole pixels (x, y, width, height) within the
    // active area, clipped to it.
    _Rect<int> defaultCropArea() const;
};

// The parsed DNG at path; empty when the file is not a TIFF with a DNG
// version (nothing is written anywhere). Throws DngFormatError when it is a
// DNG without a main image or with a damaged active area or default crop, and
// TiffError when the tag structure itself is damaged.
std::unique_ptr<DngNegative> openDngNegative(const std::string& path);

// True for orientations 5 to 8, which turn the picture by a quarter.
bool dngOrientationSwapsSize(int orientation);

// Where pixel (x, y) of the upright picture lies in a stored width x height
// image of the given orientation.
inline _Point<int> dngStoredPoint(int orientation, int x, int y, int width, int height) {
    switch (orientation) {
        case 2: return {width - 1 - x, y};
        case 3: return {width - 1 - x, height - 1 - y};
        case 4: return {x, height - 1 - y};
        case 5: return {y, x};
        case 6: return {y, height - 1 - x};
        case 7: return {width - 1 - y, height - 1 - x};
        case 8: return {width - 1 - y, x};
        default: return {x, y};
    }
}

}  // namespace vusk
