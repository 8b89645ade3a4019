// Giving an opened raw image the corrections of its lens profile.
#pragma once

#include "io/ImageMetadata.h"

namespace vusk {

// Looks the image's lens up in the lens-profile database and, when found,
// stores a distortion/aberration mapper and a vignetting mapper in its
// lens-correction record; otherwise the record is left as it was. Call it
// after the lens values of the EXIF data have been read.
void findLensProfileForImage(SarvikExifData& exif);

}  // namespace vusk
