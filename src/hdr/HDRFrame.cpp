/*
 * Checks that a frame list is non-empty and that each frame has pixels of one common size.
 */
#include "hdr/HDRFrame.h"

namespace vusk {

bool framesShareOneSize(const std::vector<HDRFrame>& frames) {
    if (frames.empty() || !frames[0].image) return false;
    for (const HDRFrame& f : frames)
        if (!f.image || f.image->size() != frames[0].image->size()) return false;
    return true;
}

}  // namespace vusk
