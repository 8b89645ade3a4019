/*
 * Answers whether an EXIF set was given, leaving all outputs untouched, and a constant crop factor
 * of 1.
 */
#include "profiles/LensExifValues.h"

namespace vusk {

bool readLensInfoFromExif(const Exiv2::ExifData* exif, std::string, std::string, std::string*, float*, float*, float*,
                          float*, std::uint32_t*) {
    return exif != nullptr;
}

float getCameraCropFactor(std::string, std::string) { return 1.0f; }

}  // namespace vusk
