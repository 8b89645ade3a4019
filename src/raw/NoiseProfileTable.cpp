// The built-in noise-model records: each camera's name, then its ISO speeds
// ascending with the three signal-dependent (a) and three constant (b)
// coefficients per record. The declaration is generated when the library is
// built, from the noise-profile database kept to the listed cameras.
#include "raw/NoiseProfileTable.h"

namespace vusk {

namespace {

// Built while the library loads, before any exported call, and never changed.
// The listing is in the maps' own order, so every insertion is an append; a
// repeated camera or ISO would keep its first record.
#include "NoiseProfiles.inc"
;  // the declaration ends with its closing brace

}  // namespace

const NoiseProfileTable& noiseProfileTable() { return noiseprofiles; }

}  // namespace vusk
