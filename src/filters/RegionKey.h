// The key of the caches that keep per-region results of a pass: the region of
// the output being computed and the size of the image it was computed on.
// The same region of an image of another size is another result.
#pragma once

#include "core/ImageData.h"

namespace vusk {

struct RegionKey {
    int x = 0, y = 0, width = 0, height = 0;  // the region
    int imageWidth = 0, imageHeight = 0;      // the input image
    bool operator==(const RegionKey&) const = default;
};

inline RegionKey regionKeyOf(const _Rect<int>& region, const _Size<int>& imageSize) {
    return {region.x, region.y, region.width, region.height, imageSize.width, imageSize.height};
}

}  // namespace vusk
