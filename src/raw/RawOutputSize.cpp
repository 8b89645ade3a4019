#include "raw/RawOutputSize.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include <libraw/libraw.h>

#include "raw/CameraOutputSize.h"

namespace vusk {

namespace {

// LibRaw keeps the Super CCD width and the shrink of its output among its
// protected data; a pointer to that member, named through a derived class,
// reads it from any processor without a cast of the object.
struct LibRawInternals : LibRaw {
    static const libraw_internal_output_params_t& outputParams(const LibRaw& processor) {
        constexpr auto internals = &LibRawInternals::libraw_internal_data;
        return (processor.*internals).internal_output_params;
    }
};

}  // namespace

_Size<int> rawOutputSize(const LibRaw& processor) {
    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    const libraw_internal_output_params_t& params = LibRawInternals::outputParams(processor);
    int width = sizes.iwidth, height = sizes.iheight;
    if (params.fuji_width != 0) {
        // The rotated Super CCD frame, as LibRaw's size adjustment turns it.
        const int f = (params.fuji_width - 1 + params.shrink) >> params.shrink;
        width = static_cast<std::uint16_t>(static_cast<int>(f * std::sqrt(2.0)));
        height = static_cast<std::uint16_t>(static_cast<int>((sizes.iheight - f) * std::sqrt(2.0)));
    } else {
        const _Rect<int> rect = lookupCameraOutputRect(processor);
        // The table's rectangle is already the output frame.
        if (rect != _Rect<int>{}) return {rect.width, rect.height};
    }
    const double aspect = sizes.pixel_aspect;
    if (aspect < 1.0 && aspect > 0.0)
        height = static_cast<int>(height / aspect + 0.5);
    else if (aspect > 1.0)
        width = static_cast<int>(width * aspect + 0.5);
    if (sizes.flip == 5 || sizes.flip == 6) std::swap(width, height);
    return {width, height};
}

}  // namespace vusk
