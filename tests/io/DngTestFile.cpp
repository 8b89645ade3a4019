/*
 * Builds small DNG files for tests out of a linear camera image. deflateDngBytes turns the picture
 * into a sensor mosaic, optionally recasts it as floats or table indexes, and encodes it as tiles
 * or as one strip. The camera's tags go in the main directory, with the raw picture and an
 * optional opacity mask as subdirectories. writeDeflateDng puts the same bytes in a file.
 */
#include "DngTestFile.h"

#include <algorithm>
#include <fstream>

#include "formats/TiffWriter.h"
#include "io/DngNegative.h"

namespace vusk::test {

namespace {

// Tiles of a stored w x h plane of spp samples, each padded to the tile size.
std::vector<std::vector<std::uint8_t>> tiles(const std::vector<float>& plane, std::uint32_t w, std::uint32_t h,
                                             std::uint32_t spp, std::uint32_t tile, const TiffBlockEncoding& e) {
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<float> block(static_cast<std::size_t>(tile) * tile * spp);
    for (std::uint32_t y0 = 0; y0 < h; y0 += tile) {
        for (std::uint32_t x0 = 0; x0 < w; x0 += tile) {
            // The block is reused, so it is cleared first; otherwise the padding of an edge tile
            // would hold samples of the tile before. With a width of 100 and tiles of 64, the
            // second tile has 36 real columns and 28 of zeros.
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

// Sets only what the raw picture and the mask share; sample depth, photometric type and predictor
// are left to the caller.
void setTiled(TiffWriter::Directory& d, std::uint32_t w, std::uint32_t h, std::uint32_t tile) {
    d.setLong(256, w);
    d.setLong(257, h);
    d.setLong(322, tile);
    d.setLong(323, tile);
    d.setShort(259, 8);  // deflate
}

}  // namespace

std::vector<std::uint8_t> deflateDngBytes(const ImageDataRGBf& linearCamera, const DeflateDngOptions& o) {
    const DngOptions& dng = o.dng;
    // A quarter-turn orientation stores the picture on its side, so width and height change
    // places. The mosaic, the tiles and the mask below all use this stored size.
    const bool swap = dngOrientationSwapsSize(dng.orientation);
    const std::uint32_t sw = swap ? linearCamera.height() : linearCamera.width();
    const std::uint32_t sh = swap ? linearCamera.width() : linearCamera.height();
    const std::vector<std::uint16_t> mosaic = mosaicOf(linearCamera, dng);

    TiffWriter writer;
    TiffWriter::Directory& main = writer.addDirectory();
    main.setBytes(50706, {1, 4, 0, 0});
    main.setBytes(50707, {1, 1, 0, 0});
    main.setAscii(271, dng.make);
    main.setAscii(272, dng.model);
    main.setAscii(50708, dng.make + " " + dng.model);
    main.setShort(274, static_cast<std::uint16_t>(dng.orientation));
    main.setLong(254, 1);  // IFD0 is a (missing) preview; the raw is a SubIFD
    // The optional tags are left out altogether when not set, so a test can see how a reader copes
    // without them. Matrices are stored as signed rationals because their entries may be negative.
    if (dng.colorMatrix) {
        main.setSRationals(50721, std::vector<double>(dng.colorMatrix->begin(), dng.colorMatrix->end()));
        main.setShort(50778, dng.calibrationIlluminant);
    }
    if (dng.forwardMatrix) main.setSRationals(50964, std::vector<double>(dng.forwardMatrix->begin(), dng.forwardMatrix->end()));
    if (dng.asShotNeutral) main.setRationals(50728, std::vector<double>(dng.asShotNeutral->begin(), dng.asShotNeutral->end()));
    if (o.baselineExposure) main.setSRationals(50730, {*o.baselineExposure});

    TiffWriter::Directory raw;
    raw.setLong(254, 0);
    setTiled(raw, sw, sh, o.tileSize);
    raw.setShort(262, 32803);
    raw.setShort(277, 1);
    raw.setShorts(33421, {2, 2});
    std::vector<std::uint8_t> pattern;
    // The 2 x 2 colour pattern is listed row by row, as the tag expects.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) pattern.push_back(static_cast<std::uint8_t>(cfaColorAt(dng.layout, x, y)));
    raw.setBytes(33422, pattern);
    raw.setBytes(50710, {0, 1, 2});
    if (dng.cropMargin > 0) {
        const auto m = static_cast<std::uint32_t>(dng.cropMargin);
        // The crop starts at the margin and loses it on both sides: 100 x 80 with a margin of 8
        // leaves 84 x 64. The sizes are unsigned, so twice the margin must stay below either side.
        raw.setLongs(50719, {m, m});
        raw.setLongs(50720, {sw - 2 * m, sh - 2 * m});
    }
    std::vector<float> plane(mosaic.begin(), mosaic.end());
    // Starts as 16-bit integers with horizontal differencing and deflate. The branches below
    // change this description, and the tags written later are taken from it so that they match the
    // encoded data.
    TiffBlockEncoding e{16, false, 2, true};
    if (o.floatSamples) {
        // The same mosaic as floats of the unit range.
        for (float& v : plane) v = (v - dng.blackLevel) / static_cast<float>(dng.whiteLevel - dng.blackLevel);
        // Floats need the floating-point predictor, and their white level is 1. With black at 1000
        // and white at 5000, a sample of 3000 is stored as 0.5.
        e = {32, true, 3, true};
        raw.setShort(339, 3);
        raw.setLong(50717, 1);
    } else {
        raw.setShort(50714, dng.blackLevel);
        raw.setShort(50717, dng.whiteLevel);
    }
    if (!o.linearizationTable.empty()) {
        // Each value becomes the first index whose entry reaches it.
        const auto& table = o.linearizationTable;
        // The search needs an ascending table. With entries 0, 10 and 40, the value 12 is stored
        // as index 2, which a reader turns back into 40.
        for (float& v : plane)
            v = static_cast<float>(std::lower_bound(table.begin(), table.end(), static_cast<std::uint16_t>(v)) - table.begin());
        raw.setShorts(50712, table);
    }
    raw.setShort(258, static_cast<std::uint16_t>(e.bitsPerSample));
    if (o.uncompressed) {
        // Undoes what setTiled put in: the tile sizes go, the compression becomes none, and the
        // whole picture is one strip of sh rows.
        e.predictor = 1;
        e.deflate = false;
        raw.remove(322);
        raw.remove(323);
        raw.setShort(259, 1);
        raw.setLong(278, sh);
        raw.setDataBlocks(273, 279, {encodeTiffPixelBlock(plane.data(), sw, sh, 1, e)});
    } else {
        raw.setShort(317, static_cast<std::uint16_t>(e.predictor));
        raw.setDataBlocks(324, 325, tiles(plane, sw, sh, 1, o.tileSize, e));
    }
    // The raw directory is moved from here, so its tags must be complete by now. It comes before
    // the mask.
    main.subDirectories.push_back(std::move(raw));

    if (o.opaqueRect) {
        // Drawn upright, stored turned like the picture.
        std::vector<float> mask(static_cast<std::size_t>(sw) * sh, 0.0f);
        const _Rect<int> r = *o.opaqueRect;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) {
                // Each upright pixel is mapped to its stored place, so the rectangle must lie
                // inside the upright picture. Inside it the mask is 255, elsewhere 0.
                const _Point<int> s = dngStoredPoint(dng.orientation, x, y, static_cast<int>(sw), static_cast<int>(sh));
                mask[static_cast<std::size_t>(s.y) * sw + s.x] = 255.0f;
            }
        TiffWriter::Directory m;
        // Subfile type 4 and photometric type 4 both mark a transparency mask in TIFF. No
        // predictor tag is written, which fits the encoding's predictor 1, the default.
        m.setLong(254, 4);
        setTiled(m, sw, sh, o.tileSize);
        m.setShort(262, 4);
        m.setShort(258, 8);
        m.setShort(277, 1);
        m.setDataBlocks(324, 325, tiles(mask, sw, sh, 1, o.tileSize, {8, false, 1, true}));
        main.subDirectories.push_back(std::move(m));
    }
    return writer.toBytes();
}

bool writeDeflateDng(const std::string& path, const ImageDataRGBf& linearCamera, const DeflateDngOptions& options) {
    const std::vector<std::uint8_t> bytes = deflateDngBytes(linearCamera, options);
    // An existing file is replaced. If opening fails, the stream stays in its failed state, the
    // write does nothing and the result is false.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace vusk::test
