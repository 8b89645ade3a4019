#include "profiles/LensProfileSearch.h"

namespace vusk {

std::shared_ptr<LensProfile> searchLensProfile(std::string, std::string, std::string, std::string, std::string,
                                               std::uint32_t) {
    return nullptr;
}

}  // namespace vusk
