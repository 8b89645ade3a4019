// The lens values of an image taken from its EXIF data, and the crop factor
// of the camera that took it.
#pragma once

#include <cstdint>
#include <string>

namespace Exiv2 {
class ExifData;
}

namespace vusk {

// Fills the values the EXIF data holds and answers true; a tag that is absent
// leaves its value. A null `exif` answers false and changes nothing.
bool readLensInfoFromExif(const Exiv2::ExifData* exif, std::string maker, std::string model, std::string* lensName,
                          float* focalLen, float* focalLen35mm, float* focusDist, float* fNumber,
                          std::uint32_t* lensId);

// The crop factor of the camera against the 36 x 24 mm format; 1 when unknown.
float getCameraCropFactor(std::string maker, std::string model);

}  // namespace vusk
