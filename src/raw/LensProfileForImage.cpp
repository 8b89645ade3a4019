/*
 * Searches by camera and lens identity, then builds two mappers from the one profile found and the
 * shot's focal lengths, focus distance, aperture and raw size.
 */
#include "raw/LensProfileForImage.h"

#include "profiles/LensMapper.h"
#include "profiles/LensProfileSearch.h"

namespace vusk {

void findLensProfileForImage(SarvikExifData& exif) {
    const auto profile = searchLensProfile(exif.cameraName, exif.cameraModel, exif.lensMaker, exif.lensModel,
                                           exif.lensName, static_cast<std::uint32_t>(exif.lensId));
    if (!profile) return;
    const auto [width, height] = exif.sizeRawMatrix;
    LensCorrectionData& lens = exif.lensCorrection;
    // Both mappers take identical arguments except the flag, false here and true for vignetting,
    // so a change to the shot values belongs in both calls.
    lens.lensMapper = std::make_shared<LensMapper>(profile, exif.focalLen, exif.focalLen35mm, exif.focusDistance,
                                                   exif.aperture, false, width, height);
    lens.vignetteMapper = std::make_shared<LensMapper>(profile, exif.focalLen, exif.focalLen35mm, exif.focusDistance,
                                                       exif.aperture, true, width, height);
}

}  // namespace vusk
