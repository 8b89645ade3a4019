// Converting an image buffer between colour spaces, with the colour toolkit it
// calls, so the buffer itself does not depend on Little CMS.
#pragma once

#include <memory>

#include "core/Export.h"
#include "core/ImageData.h"

namespace vusk {

// Converts src's pixels from its colour space into dst's. Only RGB float
// buffers convert; an empty dst becomes a copy of src.
template <typename T>
VUSK_API void colorTransformInto(const _ImageData<T>& src, std::shared_ptr<_ImageData<T>>& dst);

}  // namespace vusk
