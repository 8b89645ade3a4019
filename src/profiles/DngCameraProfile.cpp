#include "profiles/DngCameraProfile.h"

#include "formats/TiffReader.h"

namespace vusk {

bool DngCameraProfile::hasColorMatrix2() const { return false; }
double illuminantToTemperature(std::uint32_t) { return 0.0; }
DngCameraProfile readCameraProfileTags(const TiffReader&, const TiffIfd&) { return {}; }
std::shared_ptr<DCPData::profile_t> readDngCameraProfile(const std::string&) { return nullptr; }
_Rect<int> readDngCropRect(const std::string&) { return {}; }

}  // namespace vusk
