// The size of the picture a camera itself delivers, centred in the area
// LibRaw decodes: an Olympus file states its frame, every other camera is
// looked up in a built-in table of output sizes.
#pragma once

#include <cstdint>

#include <libraw/libraw_types.h>

#include "core/Types.h"

class LibRaw;

namespace vusk {

// From an opened processor: the decoded size, turned for flips 5 and 6, and
// LibRaw's make and model as it left them. {0, 0, 0, 0} when the camera is
// unknown or its output does not fit the decoded image.
_Rect<int> lookupCameraOutputRect(const LibRaw& processor);

// The table search. `olympusFrame` is LibRaw's inset crop, which carries the
// Olympus output frame on this LibRaw; it wins over the table for make
// "Olympus" when its width and height are set. Make and model compare
// exactly, and the first matching row wins.
_Rect<int> findCameraOutputRect(const char* make, const char* model, const libraw_raw_inset_crop_t& olympusFrame,
                                std::uint64_t width, std::uint64_t height, bool swapped);

// An output of outWidth x outHeight (exchanged when `swapped`) centred in a
// width x height image; {0, 0, 0, 0} when it does not fit.
_Rect<int> centeredOutputRect(std::uint64_t outWidth, std::uint64_t outHeight, std::uint64_t width,
                              std::uint64_t height, bool swapped);

}  // namespace vusk
