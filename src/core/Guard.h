// Guard messages: a check that is not met writes one line on standard error,
// made of the failing member's signature, a blank and the message.
#pragma once

#include <string_view>

namespace vusk {

void guardMessage(std::string_view signature, std::string_view message);

}  // namespace vusk

#define VUSK_GUARD(message) ::vusk::guardMessage(__PRETTY_FUNCTION__, (message))
