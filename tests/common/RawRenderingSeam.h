// Fails or holds a rendering stage of the progressive raw source from a test:
// the source calls a stage function before each rendering, and the program
// that links this helper defines it. Safe to set and clear while sources load
// on other threads; a source reads the hook once per stage.
#pragma once

#include <functional>

#include "core/ImageData.h"

namespace vusk::test {

// Called with the stage's load state before it renders; whatever it throws
// counts as that rendering's failure. Empty clears it.
void setRawRenderingHook(std::function<void(ImageLoadState)> hook);

}  // namespace vusk::test
