/*
 * Checks the preset number before indexing the table: 0 to 5 pass, while -1 or 6 becomes preset 5.
 */
#include "frame/BuiltinParameters.h"

#include <iostream>

namespace vusk {

const FillColorParameters& fillColorPreset(int preset) {
    if (preset < 0 || preset >= static_cast<int>(kFillColorPresets.size())) {
        std::cerr << "Warning! Unimplented parameter!!!" << std::endl;
        preset = kTransparentFillPreset;
    }
    return kFillColorPresets[static_cast<std::size_t>(preset)];
}

}  // namespace vusk
