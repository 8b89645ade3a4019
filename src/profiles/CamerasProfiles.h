// The process-wide camera-profile registry: per-camera development defaults
// from the camera-profile list and the camera colour profile, looked up by the
// canonical camera name and kept for the life of the process.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/any.hpp>

#include "frame/VuskContext.h"
#include "profiles/DCPData.h"

namespace vusk {

class CamerasProfiles {
public:
    // The answer for one camera; a number the list does not give stays unset.
    struct profile_t {
        std::optional<float> sharpenLevel;
        std::optional<float> sharpenRadius;
        std::optional<float> sharpenMask;
        std::optional<float> structureLevel;
        std::optional<float> structureRadius;
        std::optional<float> structureEps;
        // Never filled here; its readers take 1 while it is unset.
        std::optional<float> noiseLevel;
        std::optional<float> saturationLevel;
        // The camera colour profile; null when none was found.
        std::shared_ptr<DCPData::profile_t> dcpProfile;
    };

    static CamerasProfiles& instance();

    // Stores the profile folders and reads the camera-profile list; a list
    // that cannot be read is logged and leaves the list as it was.
    void init(const CameraProfilesPaths& paths);

    // Never null. The per-camera numbers and the profile of the internal
    // folder are looked up once per canonical "maker model" and shared by all
    // later calls; a DNG path is searched for an embedded profile on every
    // call, since that profile belongs to the file, not to the camera.
    std::shared_ptr<profile_t> query(std::string maker, std::string model, std::string path = {});

    // Writes six of the profile's numbers into the list and the whole list
    // to the downloads folder, for tuning by hand.
    void save(std::shared_ptr<profile_t> profile, std::string maker, std::string model);

    // Lower-case through the global locale, then drop blanks, double quotes
    // and slashes; the only form in which camera and lens names are compared.
    static void canonizeName(std::string& name);

    // The sales names of the camera model whose canonical name is given, as
    // written ("Canon EOS Rebel T6"), or the given name alone.
    static std::list<std::string> getAlsoKnownAsNames(std::string name);

    // The developer's database builder: packs every ".dcp", ".ydcp" and
    // ".dng" profile below sourceFolder (the external folder when empty) into
    // outputPrefix + camera name, leaving only the packed file named by the
    // camera's name hash. With a nameMarker only files whose stem holds it
    // are taken, and it is cut out of the name.
    static void devBuildDCPDatabase(const std::string& outputPrefix, const std::string& sourceFolder,
                                    const std::string& nameMarker);

    static bool isDevMode() { return false; }

    static std::string dcpExternalPath;
    static std::string dcpInternalPath;

private:
    CamerasProfiles() = default;

    // What depends on the camera name alone: the list's numbers and, once
    // searched, the profile of the internal folder.
    struct CacheEntry {
        std::shared_ptr<profile_t> profile;
        bool internalProfileSearched = false;
    };

    // The packed profile file of the camera or one of its aliases below the
    // internal folder; empty when there is none or the folder cannot be read.
    static std::string getDCPProfilePath(std::string name);
    // Null when there is no such file or it does not load (loadFailed then
    // tells the two apart).
    static std::shared_ptr<DCPData::profile_t> getDCPProfile(std::string name, bool* loadFailed = nullptr);

    mutable std::mutex cacheMutex_;
    std::map<std::string, boost::any> plistRoot_;
    std::map<std::string, CacheEntry> profileCache_;
};

}  // namespace vusk
