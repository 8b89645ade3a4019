/*
 * Gives the size of LibRaw's output picture, stretched for non-square pixels and then turned.
 */
#include "io/RawOutputSize.h"

#include <utility>

#include <libraw/libraw.h>

namespace vusk {

_Size<int> rawOutputSize(const LibRaw& processor) {
    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    int width = sizes.iwidth, height = sizes.iheight;
    const double aspect = sizes.pixel_aspect;
    // One side grows and neither shrinks: an aspect of 0.5 makes a height of 1000 into 2000.
    if (aspect < 1.0 && aspect > 0.0) height = static_cast<int>(height / aspect + 0.5);
    else if (aspect > 1.0) width = static_cast<int>(width * aspect + 0.5);
    if (sizes.flip == 5 || sizes.flip == 6) std::swap(width, height);
    return {width, height};
}

}  // namespace vusk
