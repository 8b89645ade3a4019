/*
 * Builds a DNG in memory with the library's TIFF writer and can save it to disk. The picture first
 * becomes a 16-bit mosaic through mosaicOf, is then held as a float plane so integer and float
 * files share one path, and is finally cut into encoded tiles or a single strip. IFD0 carries only
 * camera and colour tags, while the raw data and the optional transparency mask hang below it as
 * sub-directories. The encoding and the tags describing it are chosen together, so a change to one
 * needs the other.
 */
#include "common/DngTestFile.h"

#include <algorithm>
#include <fstream>

#include "formats/TiffWriter.h"
#include "profiles/DngTags.h"
#include "raw/DngNegative.h"

namespace vusk::test {

namespace {

// Tiles of a stored w x h plane of spp samples, each padded to the tile size.
std::vector<std::vector<std::uint8_t>> tiles(const std::vector<float>& plane, std::uint32_t w, std::uint32_t h,
                                             std::uint32_t spp, std::uint32_t tile, const TiffBlockEncoding& e) {
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<float> block(static_cast<std::size_t>(tile) * tile * spp);
    // Tiles come out left to right, then top to bottom, the order TIFF expects for its offsets. A
    // plane 100 wide with 64-sample tiles gives two per row, the second holding 36 real columns
    // and 28 of padding.
    for (std::uint32_t y0 = 0; y0 < h; y0 += tile) {
        for (std::uint32_t x0 = 0; x0 < w; x0 += tile) {
            // The buffer is reused, so without this an edge tile would carry samples of the tile
            // before it in its padding.
            std::fill(block.begin(), block.end(), 0.0f);
            for (std::uint32_t y = 0; y < tile && y0 + y < h; ++y)
                for (std::uint32_t x = 0; x < tile && x0 + x < w; ++x)
                    for (std::uint32_t c = 0; c < spp; ++c)
                        block[(static_cast<std::size_t>(y) * tile + x) * spp + c] =
                            plane[((static_cast<std::size_t>(y0) + y) * w + x0 + x) * spp + c];
            out.push_back(encodeTiffPixelBlock(block.data(), tile, tile, spp, e));
        }
    }
    return out;
}

// Shared by the raw image and the mask. It always declares deflate, so the uncompressed variants
// must overwrite the compression tag afterwards.
void setTiled(TiffWriter::Directory& d, std::uint32_t w, std::uint32_t h, std::uint32_t tile) {
    d.setLong(dng_tag::kImageWidth, w);
    d.setLong(dng_tag::kImageLength, h);
    d.setLong(dng_tag::kTileWidth, tile);
    d.setLong(dng_tag::kTileLength, tile);
    d.setShort(dng_tag::kCompression, 8);  // deflate
}

}  // namespace

std::vector<std::uint8_t> deflateDngBytes(const ImageDataRGBf& linearCamera, const DeflateDngOptions& o) {
    const DngOptions& dng = o.dng;
    // Quarter turns store the picture on its side. These sizes must match those mosaicOf works
    // with, because the mosaic is later indexed in rows of sw samples.
    const bool swap = dngOrientationSwapsSize(dng.orientation);
    const std::uint32_t sw = swap ? linearCamera.height() : linearCamera.width();
    const std::uint32_t sh = swap ? linearCamera.width() : linearCamera.height();
    const std::vector<std::uint16_t> mosaic = mosaicOf(linearCamera, dng);

    TiffWriter writer;
    TiffWriter::Directory& main = writer.addDirectory();
    main.setBytes(dng_tag::kDngVersion, {1, 4, 0, 0});
    main.setBytes(dng_tag::kDngBackwardVersion, {1, 1, 0, 0});
    main.setAscii(dng_tag::kMake, dng.make);
    main.setAscii(dng_tag::kModel, dng.model);
    main.setAscii(dng_tag::kUniqueCameraModel, dng.make + " " + dng.model);
    main.setShort(dng_tag::kOrientation, static_cast<std::uint16_t>(dng.orientation));
    main.setLong(dng_tag::kNewSubFileType, 1);  // IFD0 is a (missing) preview; the raw is a SubIFD
    if (dng.colorMatrix) {
        main.setSRationals(dng_tag::kColorMatrix1,
                           std::vector<double>(dng.colorMatrix->begin(), dng.colorMatrix->end()));
        main.setShort(dng_tag::kCalibrationIlluminant1, dng.calibrationIlluminant);
    }
    if (dng.forwardMatrix)
        main.setSRationals(dng_tag::kForwardMatrix1,
                           std::vector<double>(dng.forwardMatrix->begin(), dng.forwardMatrix->end()));
    if (dng.asShotNeutral)
        main.setRationals(dng_tag::kAsShotNeutral,
                          std::vector<double>(dng.asShotNeutral->begin(), dng.asShotNeutral->end()));
    if (o.baselineExposure) main.setSRationals(dng_tag::kBaselineExposure, {*o.baselineExposure});

    TiffWriter::Directory raw;
    raw.setLong(dng_tag::kNewSubFileType, 0);
    setTiled(raw, sw, sh, o.tileSize);
    raw.setShort(dng_tag::kPhotometric, 32803);
    raw.setShort(dng_tag::kSamplesPerPixel, 1);
    const int n = dng.layout == CfaLayout::XTrans ? 6 : 2;
    raw.setShorts(dng_tag::kCfaRepeatPatternDim, {static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n)});
    std::vector<std::uint8_t> pattern;
    // The pattern comes from the same function that chose the colour of each mosaic site, so tag
    // and data agree. RGGB gives 0, 1, 1, 2.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) pattern.push_back(static_cast<std::uint8_t>(cfaColorAt(dng.layout, x, y)));
    raw.setBytes(dng_tag::kCfaPattern, pattern);
    raw.setBytes(dng_tag::kCfaPlaneColor, {0, 1, 2});
    // The margin is equal on all sides, so it fits any orientation. A stored width of 100 and a
    // margin of 4 give origin 4 and size 92; twice the margin must stay below both sides, since
    // the subtraction is unsigned.
    if (dng.cropMargin > 0) {
        const auto m = static_cast<std::uint32_t>(dng.cropMargin);
        raw.setLongs(dng_tag::kDefaultCropOrigin, {m, m});
        raw.setLongs(dng_tag::kDefaultCropSize, {sw - 2 * m, sh - 2 * m});
    }
    std::vector<float> plane(mosaic.begin(), mosaic.end());
    TiffBlockEncoding e{16, false, 2, true};
    // With black 1000 and white 5000, a stored 3000 becomes 0.5. The black level is already
    // subtracted, so this branch writes no BlackLevel and declares a white level of 1.
    if (o.floatSamples) {
        // The same mosaic as floats of the unit range.
        for (float& v : plane) v = (v - dng.blackLevel) / static_cast<float>(dng.whiteLevel - dng.blackLevel);
        e = {32, true, 3, true};
        raw.setShort(dng_tag::kSampleFormat, 3);
        raw.setLong(dng_tag::kWhiteLevel, 1);
    } else {
        raw.setShort(dng_tag::kBlackLevel, dng.blackLevel);
        raw.setShort(dng_tag::kWhiteLevel, dng.whiteLevel);
    }
    if (!o.linearizationTable.empty()) {
        // Each value becomes the first index whose entry reaches it.
        const auto& table = o.linearizationTable;
        // The binary search needs an ascending table, and its last entry must reach the largest
        // mosaic value for every index to lie inside it. With entries 0, 10, 40, 90, a value of 40
        // is stored as 2 and 41 as 3.
        for (float& v : plane)
            v = static_cast<float>(std::lower_bound(table.begin(), table.end(), static_cast<std::uint16_t>(v)) -
                                   table.begin());
        raw.setShorts(dng_tag::kLinearizationTable, table);
    }
    raw.setShort(dng_tag::kBitsPerSample, static_cast<std::uint16_t>(e.bitsPerSample));
    // Plain data must drop both predictor and deflate from the encoding. The Predictor tag is left
    // out too, which TIFF reads as no prediction.
    if (o.uncompressed && o.uncompressedTiles) {
        e.predictor = 1;
        e.deflate = false;
        raw.setShort(dng_tag::kCompression, 1);
        raw.setDataBlocks(dng_tag::kTileOffsets, dng_tag::kTileByteCounts, tiles(plane, sw, sh, 1, o.tileSize, e));
    } else if (o.uncompressed) {
        e.predictor = 1;
        e.deflate = false;
        // setTiled has already declared tiles, and a strip layout must not keep those tags. One
        // strip then holds all sh rows without padding.
        raw.remove(dng_tag::kTileWidth);
        raw.remove(dng_tag::kTileLength);
        raw.setShort(dng_tag::kCompression, 1);
        raw.setLong(dng_tag::kRowsPerStrip, sh);
        raw.setDataBlocks(dng_tag::kStripOffsets, dng_tag::kStripByteCounts,
                          {encodeTiffPixelBlock(plane.data(), sw, sh, 1, e)});
    } else {
        raw.setShort(dng_tag::kPredictor, static_cast<std::uint16_t>(e.predictor));
        raw.setDataBlocks(dng_tag::kTileOffsets, dng_tag::kTileByteCounts, tiles(plane, sw, sh, 1, o.tileSize, e));
    }
    main.subDirectories.push_back(std::move(raw));

    // The rectangle is walked in upright coordinates and each point mapped to its stored place;
    // all other samples stay 0. Nothing clips it, so it must lie within the upright picture, which
    // for a quarter turn is sh wide and sw high.
    if (o.opaqueRect) {
        // Drawn upright, stored turned like the picture.
        std::vector<float> mask(static_cast<std::size_t>(sw) * sh, 0.0f);
        const _Rect<int> r = *o.opaqueRect;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) {
                const _Point<int> s = dngStoredPoint(dng.orientation, x, y, static_cast<int>(sw), static_cast<int>(sh));
                mask[static_cast<std::size_t>(s.y) * sw + s.x] = 255.0f;
            }
        TiffWriter::Directory m;
        m.setLong(dng_tag::kNewSubFileType, 4);
        setTiled(m, sw, sh, o.tileSize);
        m.setShort(dng_tag::kPhotometric, 4);
        m.setShort(dng_tag::kBitsPerSample, 8);
        m.setShort(dng_tag::kSamplesPerPixel, 1);
        m.setDataBlocks(dng_tag::kTileOffsets, dng_tag::kTileByteCounts,
                        tiles(mask, sw, sh, 1, o.tileSize, {8, false, 1, true}));
        main.subDirectories.push_back(std::move(m));
    }
    return writer.toBytes();
}

bool writeDeflateDng(const std::string& path, const ImageDataRGBf& linearCamera, const DeflateDngOptions& options) {
    const std::vector<std::uint8_t> bytes = deflateDngBytes(linearCamera, options);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace vusk::test
