// Process-wide camera-profile data: where the profile files live and the
// camera-profile list.
#pragma once

#include <mutex>
#include <string>

#include "frame/VuskContext.h"

namespace vusk {

class CamerasProfiles {
public:
    static CamerasProfiles& instance();

    // Stores the profile folders and reads the camera-profile list; a list
    // that cannot be read is logged and leaves the list empty.
    void init(const CameraProfilesPaths& paths);

    bool hasProfilesList() const;

    static std::string dcpExternalPath;
    static std::string dcpInternalPath;

private:
    CamerasProfiles() = default;
    mutable std::mutex mutex_;
    std::string profilesList_;
};

}  // namespace vusk
