#include "profiles/LensDatabase.h"

namespace vusk {

bool LensPersModel::hasModel(LensModelKind) const { return false; }

const LensDatabase& loadLensDatabase() {
    static const LensDatabase database;
    return database;
}

void parseLensDatabase(const std::uint8_t*, std::size_t, LensDatabase&) {}

void canonizeLensName(std::string&) {}

}  // namespace vusk
