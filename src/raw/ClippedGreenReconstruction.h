// Rebuilds the green channel of a developed image where the raw sensor's
// green sites were saturated (bit 1 of the flag bytes): inside each clipped
// area green becomes red plus blue shifted by the offset measured on the
// area's known surroundings, carried inwards ring by ring. Only green changes,
// and a clipped green is never lowered: its value is a lower bound.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

// image and flags are width x height. Throws
// ImageProcessingStatus::cancelException when the status is set at one of its
// polls; a status set before the call leaves the image unchanged. With every
// pixel flagged, or none, nothing changes. beforeChange, when given, gets
// each row whose green changes, once, just before its first change:
// beforeChange(y, row) with the row as it was; rows come from any thread.
using RowBeforeChange = std::function<void(int y, const PixelRGB<float>* row)>;
void rebuildClippedGreen(PixelRGB<float>* image, const std::uint8_t* flags, int width, int height,
                         const ImageProcessingStatus* status, const RowBeforeChange& beforeChange = {});

}  // namespace vusk
