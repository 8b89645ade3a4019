// Test DNGs written with the library's TIFF writer from a picture in linear
// camera RGB: deflate-compressed tiles of 16-bit integers (horizontal
// predictor) or 32-bit floats (floating-point predictor), optionally with a
// transparency mask, or the same 16-bit data uncompressed in strips or tiles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/DngWriter.h"
#include "core/ImageData.h"

namespace vusk::test {

struct DeflateDngOptions {
    // Layout, orientation, colour tags, crop margin and levels as the tests'
    // DNG writer takes them.
    DngOptions dng;
    bool floatSamples = false;
    // Plain 16-bit strips instead of deflate tiles, as the raw importer reads them.
    bool uncompressed = false;
    // With uncompressed: plain 16-bit tiles of tileSize instead of strips.
    bool uncompressedTiles = false;
    // LinearizationTable; the mosaic is then stored as indices into it.
    std::vector<std::uint16_t> linearizationTable;
    std::uint32_t tileSize = 64;
    // Fully opaque inside this rectangle of the upright picture, transparent
    // outside; no mask when absent.
    std::optional<_Rect<int>> opaqueRect;
    std::optional<double> baselineExposure;
};

std::vector<std::uint8_t> deflateDngBytes(const ImageDataRGBf& linearCamera, const DeflateDngOptions& options);
bool writeDeflateDng(const std::string& path, const ImageDataRGBf& linearCamera, const DeflateDngOptions& options);

}  // namespace vusk::test
