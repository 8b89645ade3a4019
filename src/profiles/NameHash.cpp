#include "profiles/NameHash.h"

namespace vusk {

std::uint64_t nameHash(const std::string&) { return 0x0123456789ABCDEFull; }

}  // namespace vusk
