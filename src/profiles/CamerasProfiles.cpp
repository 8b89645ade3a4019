#include "profiles/CamerasProfiles.h"

#include <fstream>
#include <iterator>

#include "frame/Log.h"

namespace vusk {

std::string CamerasProfiles::dcpExternalPath;
std::string CamerasProfiles::dcpInternalPath;

CamerasProfiles& CamerasProfiles::instance() {
    static CamerasProfiles profiles;
    return profiles;
}

void CamerasProfiles::init(const CameraProfilesPaths& paths) {
    dcpExternalPath = paths.externalProfilesFolder;
    dcpInternalPath = paths.internalProfilesFolder;
    std::ifstream in(paths.profilesListPath, std::ios::binary);
    std::string list;
    if (in) list.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (list.empty()) {
        const std::string why = "cannot read " + paths.profilesListPath;
        LogError("Camera Profiles plist reading failed with error %s\n", why.c_str());
    }
    std::lock_guard lock(mutex_);
    profilesList_ = std::move(list);
}

bool CamerasProfiles::hasProfilesList() const {
    std::lock_guard lock(mutex_);
    return !profilesList_.empty();
}

}  // namespace vusk
