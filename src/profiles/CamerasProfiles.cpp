#include "profiles/CamerasProfiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <locale>

#include "frame/Log.h"

namespace vusk {

std::string CamerasProfiles::dcpExternalPath;
std::string CamerasProfiles::dcpInternalPath;

CamerasProfiles& CamerasProfiles::instance() {
    static CamerasProfiles profiles;
    return profiles;
}

void CamerasProfiles::canonizeName(std::string& name) {
    const auto& facet = std::use_facet<std::ctype<char>>(std::locale());
    facet.tolower(name.data(), name.data() + name.size());
    std::erase(name, ' ');
    std::erase(name, '"');
    std::erase(name, '/');
}

void CamerasProfiles::init(const CameraProfilesPaths& paths) {
    dcpExternalPath = paths.externalProfilesFolder;
    dcpInternalPath = paths.internalProfilesFolder;
}

std::shared_ptr<CamerasProfiles::profile_t> CamerasProfiles::query(std::string maker, std::string model,
                                                                    std::string path) {
    (void)path;
    std::string key = maker + " " + model;
    canonizeName(key);
    std::lock_guard lock(cacheMutex_);
    auto& cached = profileCache_[key];
    if (!cached) cached = std::make_shared<profile_t>();
    return cached;
}

void CamerasProfiles::save(std::shared_ptr<profile_t>, std::string, std::string) {}

std::list<std::string> CamerasProfiles::getAlsoKnownAsNames(std::string name) { return {name}; }

std::string CamerasProfiles::getDCPProfilePath(std::string) { return {}; }

std::shared_ptr<DCPData::profile_t> CamerasProfiles::getDCPProfile(std::string) { return nullptr; }

void CamerasProfiles::devBuildDCPDatabase(const std::string&, const std::string&, const std::string&) {}

}  // namespace vusk
