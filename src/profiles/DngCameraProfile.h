// The colour data a DNG image or a ".dcp" camera-profile file carries in its
// tags, the tags of a DNG file, and the two questions the raw importer asks
// of one: its embedded camera profile and its default crop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Types.h"
#include "profiles/DCPData.h"
#include "profiles/DngMatrix.h"

namespace vusk {

class TiffReader;
struct TiffIfd;

// The camera-profile tags of one IFD, as stored.
struct DngCameraProfile {
    std::string name;
    std::uint32_t calibrationIlluminant1 = 0;  // EXIF light-source codes
    std::uint32_t calibrationIlluminant2 = 0;
    dng_matrix colorMatrix1;
    dng_matrix colorMatrix2;
    dng_matrix forwardMatrix1;
    dng_matrix forwardMatrix2;
    dng_matrix reductionMatrix1;
    dng_matrix reductionMatrix2;
    double baselineExposureOffset = 0.0;
    // ProfileToneCurve: pairs of input and output.
    std::vector<float> toneCurve;
    std::uint32_t hueSatDivisions[3] = {0, 0, 0};  // hue, saturation, value
    std::vector<float> hueSatData1;
    std::vector<float> hueSatData2;
    std::uint32_t hueSatMapEncoding = 0;
    std::uint32_t lookTableDivisions[3] = {0, 0, 0};
    std::vector<float> lookTableData;
    std::uint32_t lookTableEncoding = 0;

    // A second colour matrix with three columns and as many rows as the first.
    bool hasColorMatrix2() const;
};

// Temperature of an EXIF light source (kelvin); 0 for unknown ones.
double illuminantToTemperature(std::uint32_t lightSource);

// The file's tags when it is a DNG: a TIFF whose first directory carries
// DNGVersion; empty for any other file. A damaged TIFF throws TiffError.
std::optional<TiffReader> openDng(const std::string& path);

// The profile tags of the IFD; throws TiffError for damaged tags.
DngCameraProfile readCameraProfileTags(const TiffReader& reader, const TiffIfd& ifd);

// The embedded camera profile of a DNG file; empty when the file is not a
// valid DNG, has no colour matrix or a forward matrix that cannot be used.
// A damaged file throws TiffError.
std::shared_ptr<DCPData::profile_t> readDngCameraProfile(const std::string& path);

// The default crop (left, top, width, height) of the DNG's main image; the
// empty rectangle when the file is not a valid DNG. A damaged file throws
// TiffError.
_Rect<int> readDngCropRect(const std::string& path);

}  // namespace vusk
