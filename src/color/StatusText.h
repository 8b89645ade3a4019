// Messages of the colour toolkit's filter and warp wrappers. Unlike guard
// messages they go to standard output.
#pragma once

#include <string_view>

namespace vusk {

// "<signature> isn't implemented!" and a line end.
void printNotImplemented(std::string_view signature);
// The reason a filter or warp call failed, and a line end.
void printStatusText(std::string_view text);

}  // namespace vusk
