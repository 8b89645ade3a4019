// The camera-profile list on any bytes, as the registry reads it at start:
// nothing may leave the start-up, and a camera is then looked up in it.
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "frame/VuskContext.h"
#include "profiles/CamerasProfiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vusk::fuzz::InputFile file("CamerasProfiles.plist");
    vusk::CameraProfilesPaths paths;
    paths.profilesListPath = file.write(data, size);
    vusk::CamerasProfiles& profiles = vusk::CamerasProfiles::instance();
    profiles.init(paths);
    profiles.query("Canon", "EOS 5D Mark II");
    return 0;
}
