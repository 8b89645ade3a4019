// The lens-profile database, read once from the resource file "data.ylcdb".
#pragma once

#include <vector>

namespace vusk {

struct LensDatabase {
    bool loaded = false;
    std::vector<char> data;
};

// The process-wide database; the first call made while a library context is
// set reads it. A missing file is logged and leaves it empty.
const LensDatabase& loadLensDatabase();

}  // namespace vusk
