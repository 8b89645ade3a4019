// What the readers need from the raw area above them for the fast raw path
// and for raw output sizes; the raw area registers both when the library
// loads. Empty functions when it has not.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Types.h"
#include "io/ImageReaderTypes.h"

class LibRaw;

namespace vusk {

class ImageSource;

struct RawSourceHooks {
    // A progressively loading source for path and the reader's code of the
    // opening. The source is unusable when its status() is LOAD_ERROR.
    std::function<std::shared_ptr<ImageSource>(const std::string& path, ImageReaderOpenFlag flags,
                                               std::shared_ptr<bool> cancel, ImageReaderErrorCode& code)>
        openProgressive;
    // The camera's output rectangle from the per-model table, or {0,0,0,0}.
    std::function<_Rect<int>(const LibRaw& processor)> cameraOutputRect;
};

// Replaces the registered hooks; returns true so it can initialise a
// namespace-scope constant.
bool registerRawSourceHooks(RawSourceHooks hooks);
RawSourceHooks rawSourceHooks();

}  // namespace vusk
