// The camera's embedded preview of a raw file, as LibRaw unpacks it: a JPEG
// stream or an 8-bit RGB bitmap. RawImageLibRaw loads and decodes it.
#pragma once

#include <cstdint>

namespace vusk {

// LibRaw's own numbering of imgdata.thumbnail.tformat; no other value is kept.
enum ThumbnailFormat : std::int32_t {
    THUMBNAIL_JPEG = 1,
    THUMBNAIL_BITMAP = 2,
};

}  // namespace vusk
