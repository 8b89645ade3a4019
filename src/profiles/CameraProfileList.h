// The camera-profile list file: a property list whose quoted name keys form
// levels of camera names ("Canon", then "EOS 5D", or "Canon EOS 5D" at once)
// and whose other keys are settings; a deeper level overrides the ones above.
#pragma once

#include <string>

#include "formats/Plist.h"

namespace vusk {

// Replaces tree with the file's top-level dictionary. Throws Plist::Error
// ("Can't open file." when the file cannot be opened) or, when the top level
// is no dictionary, a std::bad_cast; tree is then unchanged.
void readPlistFile(const std::string& path, Plist::Dictionary& tree);

// Fills settings with every setting that applies to the canonical camera
// name, walking down the longest matching name key of each level.
void collectCameraSettings(const Plist::Dictionary& tree, Plist::Dictionary& settings,
                           const std::string& canonicalName);

// The setting as a float when it holds a real or an integer.
bool readFloatSetting(const Plist::Dictionary& settings, const std::string& key, float& value);

}  // namespace vusk
