// A small DNG writer for the tests: it turns a picture into a Bayer or
// X-Trans mosaic and writes it as an uncompressed 16-bit CFA DNG with the tags a
// test asks for. Its TIFF writing is its own, so the readers under test never
// judge their own output.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ImageData.h"

namespace vusk::test {

// The colour of the top-left 2 x 2 tile, row by row.
enum class CfaLayout { RGGB, GRBG, GBRG, BGGR, XTrans };

// The Fujifilm-style 6 x 6 tile the X-Trans layout writes (0 R, 1 G, 2 B).
extern const std::uint8_t kXTransTile[6][6];

// One TIFF field as stored: type, count and payload.
struct RawTagField {
    std::uint16_t type = 4;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> data;
};

struct DngOptions {
    CfaLayout layout = CfaLayout::RGGB;
    // TIFF orientation: 1 upright, 3 half turn, 6 needs a clockwise turn to
    // show upright, 8 a counter-clockwise one.
    int orientation = 1;
    std::string make = "Vusk";
    std::string model = "Test Camera";
    std::uint16_t blackLevel = 0;
    std::uint16_t whiteLevel = 65535;
    // XYZ -> camera, row-major; absent: no ColorMatrix1 (no camera profile).
    // The default makes camera RGB linear sRGB (D65).
    std::optional<std::array<double, 9>> colorMatrix = std::array<double, 9>{
        3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434, -0.2040259, 1.0572252};
    // CalibrationIlluminant1 (21: D65).
    std::uint16_t calibrationIlluminant = 21;
    // Camera -> XYZ D50 for white-balanced data; absent by default.
    std::optional<std::array<double, 9>> forwardMatrix;
    // The camera's response to white; the mosaic is scaled by it, so a
    // neutral of (0.5, 1, 0.8) needs multipliers (2, 1, 1.25) to be grey.
    std::optional<std::array<double, 3>> asShotNeutral = std::array<double, 3>{1.0, 1.0, 1.0};
    std::optional<int> iso;
    // An 8-bit RGB preview of this width in IFD0 (the raw then goes to a
    // SubIFD); 0 writes no preview.
    int previewWidth = 0;
    // DefaultCropOrigin/Size: this many sites off every side (0: no tags).
    int cropMargin = 0;
    // Tags of the raw image's directory stored as these LONG values instead
    // of what the writer would give them, for damaged files.
    std::map<std::uint16_t, std::vector<std::uint32_t>> replacedRawTags;
    // Tags of the raw image's directory stored exactly as given: any TIFF
    // type, a count that need not match the payload (little-endian bytes),
    // for hostile files. Applied after replacedRawTags.
    std::map<std::uint16_t, RawTagField> rawTagFields;
    // More tags of IFD0 (the camera profile's tables, say), stored as given.
    std::map<std::uint16_t, RawTagField> mainTagFields;
};

// Every picture below is the linear camera-RGB picture as it should show
// upright: the writer stores it turned against the orientation, so a reader
// that applies the orientation gets it back.

// The 16-bit mosaic (stored orientation) of a picture: black + v x (white -
// black) of the colour the layout puts at each site, v clamped to 0..1 after
// scaling by the as-shot neutral.
std::vector<std::uint16_t> mosaicOf(const ImageDataRGBf& linearCamera, const DngOptions& options);

// The colour (0 R, 1 G, 2 B) of site (x, y) of the layout.
int cfaColorAt(CfaLayout layout, int x, int y);

// The DNG bytes of a picture given in linear camera RGB.
std::vector<std::uint8_t> dngBytes(const ImageDataRGBf& linearCamera, const DngOptions& options);

// Writes dngBytes to path; false when the file cannot be written.
bool writeDng(const std::string& path, const ImageDataRGBf& linearCamera, const DngOptions& options);

// An sRGB photo (e.g. the shared test photo) read and reduced to at most
// maxWidth columns, then linearised: the usual input of writeDng. Empty when
// it cannot be read.
std::shared_ptr<ImageDataRGBf> linearPhoto(const std::string& path, int maxWidth);

}  // namespace vusk::test
