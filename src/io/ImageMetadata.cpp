/*
 * Copies a camera record memberwise, then unshares its profile.
 */
#include "io/ImageMetadata.h"

namespace vusk {

SarvikExifData SarvikExifData::deepCopy() const {
    SarvikExifData copy(*this);
    // A null profile stays null.
    if (dcp) copy.dcp = std::make_shared<DCPData>(*dcp);
    return copy;
}

}  // namespace vusk
