// Finding a lens in the lens-profile database by its names and lens number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "profiles/LensDatabase.h"

namespace vusk {

// Any string may be empty; lensId 0xFFFFFFFF means none. Answers the matching
// profile of the process-wide database, or null.
std::shared_ptr<LensProfile> searchLensProfile(std::string maker, std::string model, std::string lensMaker,
                                               std::string lensModel, std::string lensName, std::uint32_t lensId);

// The same search in the given database.
std::shared_ptr<LensProfile> searchLensProfile(const LensDatabase& database, std::string maker, std::string model,
                                               std::string lensMaker, std::string lensModel, std::string lensName,
                                               std::uint32_t lensId);

}  // namespace vusk
