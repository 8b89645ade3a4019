/*
 * Reads colour calibration tags and the default crop rectangle out of DNG files. Both path-taking
 * readers go through openDng, which separates "not a DNG" (no reader, hence a null or empty
 * result) from a file that cannot be opened, which throws TiffError. readCameraProfileTags copies
 * the tags of one directory into a plain DngCameraProfile, and
 * DCPData::profileFromDngCameraProfile turns that into the working record; the ".dcp" loader uses
 * the same tag reader with a TiffReader it opens itself.
 */
#include "profiles/DngCameraProfile.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <algorithm>

#include "formats/TiffReader.h"
#include "profiles/DngTags.h"

namespace vusk {

namespace {

using namespace dng_tag;

// A matrix tag of rows x 3 values (colour matrices) or 3 x columns values
// (forward and reduction matrices); a count that fits neither is absent.
dng_matrix readMatrix(const TiffReader& reader, const TiffIfd& ifd, std::uint16_t tag, bool threeColumns) {
    const TiffEntry* e = ifd.find(tag);
    if (e == nullptr || e->count % 3 != 0) return {};
    // Twelve values are a 4 x 3 matrix when threeColumns is set and a 3 x 4 one otherwise; nine
    // are 3 x 3 either way. A count of 0 passes the test above and is refused below.
    const std::uint32_t other = e->count / 3;
    if (other < 1 || other > dng_matrix::kMaxSize) return {};
    const std::uint32_t rows = threeColumns ? other : 3, cols = threeColumns ? 3 : other;
    dng_matrix m(rows, cols);
    // Values are stored row by row: in a 4 x 3 matrix, row 2, column 1 is value 2 * 3 + 1 = 7.
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) m[r][c] = reader.number(*e, r * cols + c);
    return m;
}

std::vector<float> readFloats(const TiffReader& reader, const TiffIfd& ifd, std::uint16_t tag) {
    std::vector<float> values;
    if (const TiffEntry* e = ifd.find(tag)) {
        for (double v : reader.numbers(*e)) values.push_back(static_cast<float>(v));
    }
    return values;
}

std::uint32_t readUnsigned(const TiffReader& reader, const TiffIfd& ifd, std::uint16_t tag, std::uint32_t fallback) {
    const TiffEntry* e = ifd.find(tag);
    // A tag that is present but holds no values also gives the fallback, so no value is read from
    // an empty entry.
    return e == nullptr || e->count == 0 ? fallback : reader.unsignedValue(*e);
}

void readDims(const TiffReader& reader, const TiffIfd& ifd, std::uint16_t tag, std::uint32_t (&dims)[3]) {
    const TiffEntry* e = ifd.find(tag);
    // dims keeps the caller's values when the tag is missing or too short. With two values the
    // table gets a single value division.
    if (e == nullptr || e->count < 2) return;
    dims[0] = reader.unsignedValue(*e, 0);
    dims[1] = reader.unsignedValue(*e, 1);
    dims[2] = e->count >= 3 ? reader.unsignedValue(*e, 2) : 1;
}

// Files that do not start like a TIFF are not DNGs; the reader is opened only
// for those that do, so that damage inside one is reported, not hidden.
bool startsLikeTiff(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw TiffError("cannot open file: '" + path + "'");
    unsigned char h[4] = {0, 0, 0, 0};
    const std::size_t n = std::fread(h, 1, 4, f);
    std::fclose(f);
    // Too short for a header means "not a TIFF", unlike a failed open, which throws.
    if (n != 4) return false;
    return (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
           (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42);
}

// The directory of the full-resolution image: NewSubFileType 0.
const TiffIfd* findMainImage(const TiffReader& reader, const TiffIfd& ifd) {
    // A missing NewSubFileType counts as 0. The width test is a promise to readDngCropRect, which
    // uses the ImageWidth entry without checking it. The result points into the reader's
    // directories, so the reader must outlive it.
    if (readUnsigned(reader, ifd, kNewSubFileType, 0) == 0 && ifd.find(kImageWidth) != nullptr) return &ifd;
    for (const TiffIfd& sub : ifd.subIfds)
        if (const TiffIfd* found = findMainImage(reader, sub)) return found;
    return nullptr;
}

int roundToInt(double v) {
    // Written as a negated "less than" so that NaN is refused too; neither NaN nor a value beyond
    // int may reach the cast.
    if (!(std::fabs(v) < static_cast<double>(std::numeric_limits<int>::max())))
        throw TiffError("DNG crop out of range");
    return static_cast<int>(std::lround(v));
}

}  // namespace

bool DngCameraProfile::hasColorMatrix2() const {
    // The second matrix counts only when it has as many rows, one per camera channel, as the
    // first.
    return !colorMatrix1.isEmpty() && colorMatrix2.cols() == 3 && colorMatrix2.rows() == colorMatrix1.rows();
}

double illuminantToTemperature(std::uint32_t lightSource) {
    switch (lightSource) {
        case 17:  // standard light A
        case 3:   // tungsten
            return 2850.0;
        case 24:  // ISO studio tungsten
            return 3200.0;
        case 23:  // D50
            return 5000.0;
        case 1:   // daylight
        case 4:   // flash
        case 9:   // fine weather
        case 18:  // standard light B
        case 20:  // D55
            return 5500.0;
        case 10:  // cloudy
        case 19:  // standard light C
        case 21:  // D65
            return 6500.0;
        case 11:  // shade
        case 22:  // D75
            return 7500.0;
        // Fluorescents at the middle of their ranges.
        case 12:  // daylight fluorescent, 5700-7100 K
            return 6400.0;
        case 13:  // day white fluorescent, 4600-5400 K
            return 5000.0;
        case 2:   // fluorescent
        case 14:  // cool white fluorescent, 3900-4500 K
            return 4200.0;
        case 15:  // white fluorescent, 3200-3700 K
            return 3450.0;
        case 16:  // warm white fluorescent, 2600-3250 K
            return 2925.0;
        // Also the answer for 0, which readCameraProfileTags stores when the illuminant tag is
        // missing; callers must take 0.0 as "unknown", not as a temperature.
        default: return 0.0;
    }
}

std::optional<TiffReader> openDng(const std::string& path) {
    if (!startsLikeTiff(path)) return std::nullopt;
    TiffReader reader = TiffReader::fromFile(path);
    // The empty test must come first, since it guards the access to directory 0. A plain TIFF
    // without DNGVersion there is no DNG.
    if (reader.ifds().empty() || reader.ifds()[0].find(kDngVersion) == nullptr) return std::nullopt;
    return reader;
}

// Tags are copied as found: the table divisions are not compared with the number of floats read,
// so a caller cannot assume that they match.
DngCameraProfile readCameraProfileTags(const TiffReader& reader, const TiffIfd& ifd) {
    DngCameraProfile p;
    if (const TiffEntry* e = ifd.find(kProfileName)) p.name = reader.text(*e);
    p.calibrationIlluminant1 = readUnsigned(reader, ifd, kCalibrationIlluminant1, 0);
    p.calibrationIlluminant2 = readUnsigned(reader, ifd, kCalibrationIlluminant2, 0);
    p.colorMatrix1 = readMatrix(reader, ifd, kColorMatrix1, true);
    p.colorMatrix2 = readMatrix(reader, ifd, kColorMatrix2, true);
    // Colour matrices go from XYZ to camera, so they have three columns; these go the other way
    // and have three rows.
    p.forwardMatrix1 = readMatrix(reader, ifd, kForwardMatrix1, false);
    p.forwardMatrix2 = readMatrix(reader, ifd, kForwardMatrix2, false);
    p.reductionMatrix1 = readMatrix(reader, ifd, kReductionMatrix1, false);
    p.reductionMatrix2 = readMatrix(reader, ifd, kReductionMatrix2, false);
    if (const TiffEntry* e = ifd.find(kBaselineExposureOffset); e != nullptr && e->count > 0)
        p.baselineExposureOffset = reader.number(*e);
    p.toneCurve = readFloats(reader, ifd, kProfileToneCurve);
    readDims(reader, ifd, kProfileHueSatMapDims, p.hueSatDivisions);
    p.hueSatData1 = readFloats(reader, ifd, kProfileHueSatMapData1);
    p.hueSatData2 = readFloats(reader, ifd, kProfileHueSatMapData2);
    p.hueSatMapEncoding = readUnsigned(reader, ifd, kProfileHueSatMapEncoding, 0);
    readDims(reader, ifd, kProfileLookTableDims, p.lookTableDivisions);
    p.lookTableData = readFloats(reader, ifd, kProfileLookTableData);
    p.lookTableEncoding = readUnsigned(reader, ifd, kProfileLookTableEncoding, 0);
    return p;
}

std::shared_ptr<DCPData::profile_t> readDngCameraProfile(const std::string& path) {
    const std::optional<TiffReader> reader = openDng(path);
    if (!reader) return nullptr;
    const DngCameraProfile dng = readCameraProfileTags(*reader, reader->ifds()[0]);
    if (dng.colorMatrix1.isEmpty()) return nullptr;
    auto profile = std::make_shared<DCPData::profile_t>();
    // On failure the record may be partly filled, so it is dropped here.
    if (!DCPData::profileFromDngCameraProfile(*profile, dng)) return nullptr;
    return profile;
}

_Rect<int> readDngCropRect(const std::string& path) {
    const std::optional<TiffReader> reader = openDng(path);
    if (!reader) return {};
    const TiffIfd* main = nullptr;
    for (const TiffIfd& ifd : reader->ifds())
        if ((main = findMainImage(*reader, ifd)) != nullptr) break;
    if (main == nullptr) return {};
    const double width = reader->number(*main->find(kImageWidth));
    const TiffEntry* lengthTag = main->find(kImageLength);
    if (lengthTag == nullptr) return {};
    const double height = reader->number(*lengthTag);

    // Without crop tags the whole image is the crop; origin and size are replaced independently.
    double ox = 0.0, oy = 0.0, sx = width, sy = height;
    if (const TiffEntry* e = main->find(kDefaultCropOrigin); e != nullptr && e->count >= 2) {
        ox = reader->number(*e, 0);
        oy = reader->number(*e, 1);
    }
    if (const TiffEntry* e = main->find(kDefaultCropSize); e != nullptr && e->count >= 2) {
        sx = reader->number(*e, 0);
        sy = reader->number(*e, 1);
    }
    int left = roundToInt(ox), top = roundToInt(oy);
    // The far edges start from the rounded origin, so its fraction cannot change the size: origin
    // 8.4 and size 100.2 give 8 to 108, where rounding 108.6 would give 109.
    int right = roundToInt(static_cast<double>(left) + sx), bottom = roundToInt(static_cast<double>(top) + sy);
    // Rounding must not slide the crop off the image.
    const int w = roundToInt(width), h = roundToInt(height);
    // The crop is shifted, not cut: in a 6000 wide image, left 10 and size 5995 end at 6005, so
    // the crop becomes 5 to 6000.
    if (right > w) {
        left -= right - w;
        right = w;
    }
    if (bottom > h) {
        top -= bottom - h;
        bottom = h;
    }
    // Only after the shift can a crop wider than the image show as a negative left; clamping it
    // then leaves the full width.
    left = std::max(left, 0);
    top = std::max(top, 0);
    // The last two values are width and height, held at 0 when the edges cross, as with a negative
    // crop size.
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

}  // namespace vusk
