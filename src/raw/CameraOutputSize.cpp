#include "raw/CameraOutputSize.h"

#include <libraw/libraw.h>

namespace vusk {

_Rect<int> lookupCameraOutputRect(const LibRaw&) { return {}; }

_Rect<int> findCameraOutputRect(const char*, const char*, const libraw_raw_inset_crop_t&,
                                std::uint64_t, std::uint64_t, bool) {
    return {};
}

_Rect<int> centeredOutputRect(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, bool) {
    return {};
}

}  // namespace vusk
