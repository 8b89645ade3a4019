// Rebuilds the green channel of a developed image where the raw sensor's
// green sites were saturated (bit 1 of the flag bytes): inside each clipped
// area green becomes red plus blue shifted by the offset measured on the
// area's known surroundings, carried inwards ring by ring. Only green changes,
// and a clipped green is never lowered: its value is a lower bound.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

// image and flags are width x height. Throws
// ImageProcessingStatus::cancelException when the status is set at one of its
// polls; a status set before the call leaves the image unchanged. With every
// pixel flagged, or none, nothing changes. changed, when given, gets the
// greens the rebuild changes as they were: changed->rows[y] the columns of
// row y in order, each with its old green (height rows).
struct ChangedGreens {
    std::vector<std::vector<std::pair<int, float>>> rows;
};
void rebuildClippedGreen(PixelRGB<float>* image, const std::uint8_t* flags, int width, int height,
                         const ImageProcessingStatus* status, ChangedGreens* changed = nullptr);

}  // namespace vusk
