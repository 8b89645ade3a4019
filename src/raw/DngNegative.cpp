/*
 * Opens a TIFF, decides whether it is a DNG and fills a DngNegative from its directories. The
 * first directory gives orientation, neutral, white point, exposure and profile; the first main
 * image gives size, decoding layout, linearisation and crop. The reader moves into the result
 * before any other tag is parsed, so references to its directories stay tied to the object that is
 * returned. Linearisation is read before the crop, whose defaults come from the active area. A
 * DngFormatError from the decoding layout or the colour pattern is only noted in unrenderable,
 * while one from elsewhere ends the opening.
 */
#include "raw/DngNegative.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "profiles/DngCameraProfile.h"
#include "profiles/DngTags.h"
#include "raw/DngTagCheck.h"

namespace vusk {

namespace {

using namespace dng_tag;

// NewSubFileType of the main image and of a transparency mask.
constexpr std::uint32_t kMainImage = 0;
constexpr std::uint32_t kTransparencyMask = 4;

// Reads the first value only, so BitsPerSample stored as 16, 16, 16 gives 16. A tag that is
// present but holds no values counts as absent and yields the fallback.
std::uint32_t unsignedTag(const TiffReader& r, const TiffIfd& ifd, std::uint16_t tag, std::uint32_t fallback) {
    const TiffEntry* e = ifd.find(tag);
    return e && e->count > 0 ? r.unsignedValue(*e, 0) : fallback;
}

// An absent tag gives an empty vector, so callers test the size before they index.
std::vector<double> numbersTag(const TiffReader& r, const TiffIfd& ifd, std::uint16_t tag) {
    const TiffEntry* e = ifd.find(tag);
    return e ? r.numbers(*e) : std::vector<double>{};
}

// Every directory of the file: the chain and the SubIFDs below each.
void collectIfds(const TiffIfd& ifd, std::vector<const TiffIfd*>& out) {
    // The parent goes in before its children, and that order decides which directory wins when
    // several are of the same kind. The pointers refer into the reader's own tree, which must stay
    // in place while they are used.
    out.push_back(&ifd);
    for (const TiffIfd& sub : ifd.subIfds) collectIfds(sub, out);
}

std::vector<std::uint64_t> blockValues(const TiffReader& r, const TiffIfd& ifd, std::uint16_t tag) {
    std::vector<std::uint64_t> values;
    if (const TiffEntry* e = ifd.find(tag)) {
        values.reserve(e->count);
        for (std::uint32_t i = 0; i < e->count; ++i) values.push_back(r.unsignedValue(*e, i));
    }
    return values;
}

// The values are taken as stored, with a fallback for each absent tag; apart from the tile size
// nothing is judged here, as the decoder checks the layout before it uses it.
DngPixelLayout pixelLayout(const TiffReader& r, const TiffIfd& ifd) {
    DngPixelLayout l;
    l.width = unsignedTag(r, ifd, kImageWidth, 0);
    l.height = unsignedTag(r, ifd, kImageLength, 0);
    l.samplesPerPixel = unsignedTag(r, ifd, kSamplesPerPixel, 1);
    l.bitsPerSample = unsignedTag(r, ifd, kBitsPerSample, 1);
    l.sampleFormat = unsignedTag(r, ifd, kSampleFormat, kDngSampleUnsigned);
    l.compression = unsignedTag(r, ifd, kCompression, kDngCompressionNone);
    l.predictor = unsignedTag(r, ifd, kPredictor, kDngPredictorNone);
    l.planarConfiguration = unsignedTag(r, ifd, kPlanarConfiguration, 1);
    l.bigEndian = !r.littleEndian();
    // The presence of tile offsets alone chooses between tiles and strips.
    if (ifd.find(kTileOffsets)) {
        l.tileWidth = unsignedTag(r, ifd, kTileWidth, 0);
        l.tileLength = unsignedTag(r, ifd, kTileLength, 0);
        // The decoder takes a layout whose tile sides are both zero for strips, so tile offsets
        // without a size would be read with the wrong geometry.
        if (l.tileWidth == 0 || l.tileLength == 0) throw DngFormatError("tiles without a tile size");
        l.offsets = blockValues(r, ifd, kTileOffsets);
        l.byteCounts = blockValues(r, ifd, kTileByteCounts);
    } else {
        // Zero stands for an absent tag, and the decoder then treats the whole image as one strip.
        l.rowsPerStrip = unsignedTag(r, ifd, kRowsPerStrip, 0);
        l.offsets = blockValues(r, ifd, kStripOffsets);
        l.byteCounts = blockValues(r, ifd, kStripByteCounts);
    }
    return l;
}

// A whole number that fits an int, or the error.
int wholeInt(double v, const char* what) {
    // The range is tested before the cast because converting a NaN or an out-of-range double to
    // int is undefined. A fraction is dropped, not refused: 2.7 becomes 2.
    if (!std::isfinite(v) || v < 0 || v > std::numeric_limits<int>::max()) throw DngFormatError(what);
    return static_cast<int>(v);
}

// Needs rawLayout.samplesPerPixel to be set already, since the size of the black pattern depends
// on it.
void readLinearization(DngNegative& n, const TiffIfd& raw) {
    const TiffReader& r = n.reader;
    DngLinearization& lin = n.linearization;
    for (double v : numbersTag(r, raw, kLinearizationTable)) {
        // NaN is replaced before clamping, as clamp would let it through and its conversion to an
        // integer is undefined.
        lin.table.push_back(static_cast<std::uint16_t>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 65535.0)));
    }
    const std::vector<double> repeat = numbersTag(r, raw, kBlackLevelRepeatDim);
    if (repeat.size() >= 2) {
        lin.blackRepeatRows = static_cast<std::uint32_t>(wholeInt(repeat[0], "bad black level repeat"));
        lin.blackRepeatCols = static_cast<std::uint32_t>(wholeInt(repeat[1], "bad black level repeat"));
    }
    lin.blackLevel = numbersTag(r, raw, kBlackLevel);
    // A single black value stands for the whole pattern.
    const std::size_t patternSize =
        static_cast<std::size_t>(lin.blackRepeatRows) * lin.blackRepeatCols * n.rawLayout.samplesPerPixel;
    // With a 2 x 2 repeat and one sample per pixel, a single black of 512 becomes four entries of
    // 512. The limit of 1024 keeps a huge declared repeat from forcing a large allocation; beyond
    // it the single value stays as it is.
    if (lin.blackLevel.size() == 1 && patternSize > 1 && patternSize <= 1024)
        lin.blackLevel.assign(patternSize, lin.blackLevel[0]);
    lin.blackDeltaH = numbersTag(r, raw, kBlackLevelDeltaH);
    lin.blackDeltaV = numbersTag(r, raw, kBlackLevelDeltaV);
    lin.whiteLevel = numbersTag(r, raw, kWhiteLevel);
    const std::vector<double> area = numbersTag(r, raw, kActiveArea);  // top, left, bottom, right
    if (area.size() >= 4) {
        const int top = wholeInt(area[0], "bad active area"), left = wholeInt(area[1], "bad active area");
        const int bottom = wholeInt(area[2], "bad active area"), right = wholeInt(area[3], "bad active area");
        // Because an empty area is refused here, an empty activeArea in the result can only mean
        // that the tag was absent or too short.
        if (bottom <= top || right <= left) throw DngFormatError("empty active area");
        // The order changes from edges to origin and size: top 10, left 20, bottom 110, right 220
        // becomes {20, 10, 200, 100}.
        lin.activeArea = {left, top, right - left, bottom - top};
    }
}

// The colour tile of a 2 x 2 Bayer or a 6 x 6 X-Trans pattern of RGB planes,
// whose origin is the active area's top-left.
void readCfaLayout(DngNegative& n, const TiffIfd& raw) {
    const TiffReader& r = n.reader;
    const std::vector<double> dim = numbersTag(r, raw, kCfaRepeatPatternDim);
    const TiffEntry* pattern = raw.find(kCfaPattern);
    const bool square = dim.size() >= 2 && dim[0] == dim[1] && (dim[0] == 2 || dim[0] == 6);
    // The cast is made only for a dimension known to be 2 or 6, so size * size is at most 36,
    // which is the capacity of cfaColors.
    const int size = square ? static_cast<int>(dim[0]) : 0;
    if (!square || !pattern || pattern->count != static_cast<std::uint32_t>(size * size))
        throw DngFormatError("only 2 x 2 Bayer and 6 x 6 X-Trans patterns are read");
    // The pattern names plane numbers and this table turns them into colours. With plane colours
    // 2, 1, 0 a pattern cell of 0 is stored as blue; without the tag, planes 0, 1, 2 are red,
    // green, blue.
    std::uint8_t planeColor[3] = {0, 1, 2};
    if (const TiffEntry* e = raw.find(kCfaPlaneColor)) {
        if (e->count != 3) throw DngFormatError("only red, green and blue planes are read");
        for (std::uint32_t i = 0; i < 3; ++i) planeColor[i] = static_cast<std::uint8_t>(r.unsignedValue(*e, i));
    }
    for (int i = 0; i < size * size; ++i) {
        const std::uint32_t plane = r.unsignedValue(*pattern, static_cast<std::uint32_t>(i));
        // Must come before the lookup, as planeColor has only three entries.
        if (plane > 2) throw DngFormatError("CFA pattern names an unknown plane");
        if (planeColor[plane] > 2) throw DngFormatError("only red, green and blue planes are read");
        n.cfaColors[i] = planeColor[plane];
    }
    n.cfaSize = size;
    // The red site and the diagonal test below apply to Bayer tiles only; a 6 x 6 tile is accepted
    // once its colours are known.
    if (size != 2) return;
    int reds = 0, greens = 0, blues = 0, redAt = 0, blueAt = 0;
    for (int i = 0; i < 4; ++i) {
        switch (n.cfaColors[i]) {
            case 0:
                ++reds;
                redAt = i;
                break;
            case 1: ++greens; break;
            default:
                ++blues;
                blueAt = i;
                break;
        }
    }
    // Red and blue on one diagonal, the greens on the other.
    if (reds != 1 || greens != 2 || blues != 1 || redAt + blueAt != 3) throw DngFormatError("not a Bayer pattern");
    n.redX = redAt % 2;
    n.redY = redAt / 2;
}

}  // namespace

bool dngOrientationSwapsSize(int orientation) { return orientation >= 5 && orientation <= 8; }

_Rect<int> DngNegative::defaultCropArea() const {
    // The crop is relative to the active area, so only the area's size matters here; its origin is
    // not added to the result.
    const _Rect<int>& area = linearization.activeArea;
    const int areaWidth = area.isEmptyRect() ? static_cast<int>(rawLayout.width) : area.width;
    const int areaHeight = area.isEmptyRect() ? static_cast<int>(rawLayout.height) : area.height;
    // Holding x to the last column leaves room for at least one, which keeps the clamp bounds
    // below in order. In an area 100 wide, a cropX of 120.4 rounds to 120, becomes 99, and the
    // width becomes 1.
    const int x = std::min(static_cast<int>(std::lround(cropX)), areaWidth - 1);
    const int y = std::min(static_cast<int>(std::lround(cropY)), areaHeight - 1);
    const int w = std::clamp(static_cast<int>(std::lround(cropWidth)), 1, areaWidth - x);
    const int h = std::clamp(static_cast<int>(std::lround(cropHeight)), 1, areaHeight - y);
    return {x, y, w, h};
}

std::unique_ptr<DngNegative> openDngNegative(const std::string& path) {
    std::unique_ptr<DngNegative> n;
    {
        TiffReader reader = TiffReader::fromFile(path);
        // The test for an empty list must precede the access to the first directory.
        if (reader.magic() != TiffReader::kTiffMagic || reader.ifds().empty() || !reader.ifds()[0].find(kDngVersion))
            return nullptr;
        n = std::make_unique<DngNegative>(std::move(reader));
    }
    const TiffReader& r = n->reader;
    const TiffIfd& main = r.ifds()[0];
    if (std::string problem = dngTagProblem(r); !problem.empty()) throw DngFormatError(problem);

    std::vector<const TiffIfd*> all;
    for (const TiffIfd& ifd : r.ifds()) collectIfds(ifd, all);
    const TiffIfd* raw = nullptr;
    const TiffIfd* mask = nullptr;
    // The first directory of each kind wins, in the order collected above. One without
    // NewSubFileType counts as a main image.
    for (const TiffIfd* ifd : all) {
        const std::uint32_t kind = unsignedTag(r, *ifd, kNewSubFileType, kMainImage);
        if (kind == kMainImage && !raw) raw = ifd;
        if (kind == kTransparencyMask && !mask) mask = ifd;
    }
    if (!raw) throw DngFormatError("no main image");

    // Set ahead of the full layout because the linearisation needs the sample count, and because
    // size and crop must still be known if pixelLayout throws and leaves rawLayout unassigned.
    n->rawLayout.width = unsignedTag(r, *raw, kImageWidth, 0);
    n->rawLayout.height = unsignedTag(r, *raw, kImageLength, 0);
    n->rawLayout.samplesPerPixel = unsignedTag(r, *raw, kSamplesPerPixel, 1);
    readLinearization(*n, *raw);
    // What only rendering needs: a file the renderer cannot take still
    // answers its size and its profile.
    try {
        n->rawLayout = pixelLayout(r, *raw);
        // An absent tag reads as 0, which is neither accepted kind, so the file is marked as not
        // renderable.
        n->photometric = unsignedTag(r, *raw, kPhotometric, 0);
        if (n->photometric != kDngPhotometricCfa && n->photometric != kDngPhotometricLinearRaw)
            throw DngFormatError("main image is neither CFA nor linear raw");
        if (n->photometric == kDngPhotometricCfa && n->rawLayout.samplesPerPixel != 1)
            throw DngFormatError("CFA image with more than one sample per pixel");
        if (n->photometric == kDngPhotometricLinearRaw && n->rawLayout.samplesPerPixel != 1 &&
            n->rawLayout.samplesPerPixel != 3)
            throw DngFormatError("linear raw image of neither one nor three samples");
        if (n->photometric == kDngPhotometricCfa) readCfaLayout(*n, *raw);
        // A mask with a bad tile size makes the file unrenderable too, though the main image was
        // read in full.
        if (mask) n->maskLayout = pixelLayout(r, *mask);
    } catch (const DngFormatError& e) {
        n->unrenderable = e.what();
    }

    const _Rect<int>& area = n->linearization.activeArea;
    // The whole active area is the default crop. Origin and size override it separately, so a file
    // may state just one of them.
    n->cropWidth = area.isEmptyRect() ? n->rawLayout.width : area.width;
    n->cropHeight = area.isEmptyRect() ? n->rawLayout.height : area.height;
    const std::vector<double> origin = numbersTag(r, *raw, kDefaultCropOrigin);
    const std::vector<double> size = numbersTag(r, *raw, kDefaultCropSize);
    if (origin.size() >= 2) {
        n->cropX = origin[0];
        n->cropY = origin[1];
    }
    if (size.size() >= 2) {
        n->cropWidth = size[0];
        n->cropHeight = size[1];
    }
    // Written as a negated conjunction so that NaN, for which each comparison is false, is
    // refused. The upper bounds also refuse infinity and keep the rounding to int in
    // defaultCropArea within range.
    if (!(n->cropX >= 0 && n->cropY >= 0 && n->cropWidth > 0 && n->cropHeight > 0 &&
          n->cropX + n->cropWidth <= std::numeric_limits<int>::max() &&
          n->cropY + n->cropHeight <= std::numeric_limits<int>::max()))
        throw DngFormatError("bad default crop");

    const std::uint32_t orientation = unsignedTag(r, main, kOrientation, 1);
    n->orientation = (orientation >= 1 && orientation <= 8) ? static_cast<int>(orientation) : 1;

    const std::vector<double> neutral = numbersTag(r, main, kAsShotNeutral);
    // Three entries are always taken, a single one only for an image of one sample per pixel; any
    // other count leaves the neutral empty.
    if (neutral.size() == 3 || (neutral.size() == 1 && n->rawLayout.samplesPerPixel == 1)) {
        dng_vector v(static_cast<std::uint32_t>(neutral.size()));
        for (std::uint32_t i = 0; i < v.count(); ++i) v[i] = neutral[i];
        // A neutral entry at or below the smallest normal double cannot be
        // divided by: the file is taken as stating no neutral.
        if (v.minEntry() > std::numeric_limits<double>::min()) n->cameraNeutral = v;
    }
    const std::vector<double> whiteXY = numbersTag(r, main, kAsShotWhiteXY);
    if (whiteXY.size() == 2 && whiteXY[0] > 0 && whiteXY[1] > 0) n->asShotWhiteXY = dng_xy{whiteXY[0], whiteXY[1]};
    const std::vector<double> baseline = numbersTag(r, main, kBaselineExposure);
    if (!baseline.empty() && std::isfinite(baseline[0])) n->baselineExposure = baseline[0];

    n->profileTags = readCameraProfileTags(r, main);
    // The tags are kept whether or not a profile can be built from them. Without ColorMatrix1, or
    // when the conversion reports failure, profile stays null and the opening still succeeds.
    if (!n->profileTags.colorMatrix1.isEmpty()) {
        auto profile = std::make_shared<DCPData::profile_t>();
        if (DCPData::profileFromDngCameraProfile(*profile, n->profileTags)) n->profile = std::move(profile);
    }
    if (const TiffEntry* e = main.find(kUniqueCameraModel)) n->uniqueCameraModel = r.text(*e);

    return n;
}

}  // namespace vusk
