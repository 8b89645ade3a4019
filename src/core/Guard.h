// Guard messages: a check that is not met writes one line on standard error,
// made of the failing member's signature, a blank and the message. A host
// that keeps its terminal for its own words sends the lines elsewhere (its
// log file) with setGuardMessageSink.
#pragma once

#include <string_view>

#include "core/Export.h"

namespace vusk {

void guardMessage(std::string_view signature, std::string_view message);

// Where guard lines go from now on: the sink gets the whole line (signature,
// blank, message); nullptr restores the standard error.
using GuardMessageSink = void (*)(std::string_view line);
VUSK_API void setGuardMessageSink(GuardMessageSink sink);

}  // namespace vusk

#define VUSK_GUARD(message) ::vusk::guardMessage(__PRETTY_FUNCTION__, (message))
