/*
 * Answers which development numbers and colour profile belong to a camera, and packs profile files
 * for that lookup. init sets the folders and the list; query then merges the list's numbers for
 * the canonical name, prefers a profile embedded in a DNG, and otherwise searches the internal
 * folder for a file named by the hash of the camera's name or an alias. The list and the cache of
 * records are shared by all threads and guarded by cacheMutex_, which query holds from lookup to
 * answer. devBuildDCPDatabase stands apart from this path and touches neither the list nor the
 * cache.
 */
#include "profiles/CamerasProfiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include <libraw/libraw.h>

#include "core/FileUtils.h"
#include "formats/TiffReader.h"
#include "frame/Log.h"
#include "profiles/CameraProfileList.h"
#include "profiles/DngCameraProfile.h"
#include "profiles/NameHash.h"

namespace fs = std::filesystem;

namespace vusk {

std::string CamerasProfiles::dcpExternalPath;
std::string CamerasProfiles::dcpInternalPath;

namespace {

// The names under which one camera model is sold, as written.
const std::vector<std::vector<std::string>>& aliasGroups() {
    // Names are compared in canonical form, so spacing and case here are free. The first group
    // with a match is the one returned, so a name should stand in one group only.
    static const std::vector<std::vector<std::string>> groups = {
        {"Canon EOS 2000D", "Canon EOS Rebel T7", "Canon EOS 1500D", "Canon EOS Kiss X90"},
        {"Canon EOS 4000D", "Canon EOS Rebel T100", "Canon EOS 3000D"},
        {"Canon EOS M50", "Canon EOS Kiss M"},
        {"Canon EOS 200D", "Canon EOS Rebel SL2", "Canon EOS Kiss X9"},
        {"Canon EOS 77D", "Canon EOS 9000D"},
        {"Canon EOS 800D", "Canon EOS Rebel T7i", "Canon EOS Kiss X9i"},
        {"Canon EOS 1300D", "Canon EOS Rebel T6", "Canon EOS Kiss X80"},
        {"Canon EOS 750D", "Canon EOS Rebel T6i", "Canon EOS Kiss X8i"},
        {"Canon EOS 760D", "Canon EOS Rebel T6s", "Canon EOS 8000D"},
        {"Canon EOS 1200D", "Canon EOS Rebel T5", "Canon EOS Kiss X70"},
        {"Canon EOS 100D", "Canon EOS Rebel SL1", "Canon EOS Kiss X7"},
        {"Canon EOS 700D", "Canon EOS Rebel T5i", "Canon EOS Kiss X7i"},
        {"Canon EOS 650D", "Canon EOS Rebel T4i", "Canon EOS Kiss X6i"},
        {"Canon EOS 600D", "Canon EOS Rebel T3i", "Canon EOS Kiss X5"},
        {"Canon EOS 1100D", "Canon EOS Rebel T3", "Canon EOS Kiss X50"},
        {"Canon EOS 550D", "Canon EOS Rebel T2i", "Canon EOS Kiss X4"},
        {"Canon EOS 500D", "Canon EOS Rebel T1i", "Canon EOS Kiss X3"},
        {"Canon EOS 1000D", "Canon EOS Rebel XS", "Canon EOS Kiss F Digital"},
        {"Canon EOS 450D", "Canon EOS Rebel XSi", "Canon EOS Kiss X2"},
        {"Canon EOS 400D", "Canon EOS Digital Rebel XTi", "Canon EOS Kiss Digital X"},
        {"Canon EOS 350D", "Canon EOS Digital Rebel XT", "Canon EOS Kiss Digital N"},
        {"Canon EOS 300D", "Canon EOS Digital Rebel", "Canon EOS Kiss Digital"},
        {"Panasonic DC-TZ200", "Panasonic DC-ZS200", "Panasonic DC-TZ202", "Panasonic DC-TZ220", "Panasonic DC-ZS220",
         "Panasonic DC-TX2"},
        {"Panasonic DMC-FZ300", "Panasonic DMC-FZ330"},
        {"Panasonic DC-GX9", "Panasonic DC-GX7MK3"},
        {"Panasonic DC-GF10", "Panasonic DC-GF90"},
        {"Panasonic DMC-G7", "Panasonic DMC-G70"},
        {"Panasonic DC-GX850", "Panasonic DC-GX800", "Panasonic DC-GF9"},
        {"Panasonic DC-FZ80", "Panasonic DC-FZ81", "Panasonic DC-FZ82", "Panasonic DC-FZ83"},
        {"Panasonic DMC-LX10", "Panasonic DMC-LX15", "Panasonic DMC-LX9"},
        {"Panasonic DMC-FZ2500", "Panasonic DMC-FZ2000", "Panasonic DMC-FZH1"},
        {"Panasonic DMC-G85", "Panasonic DMC-G80", "Panasonic DMC-G8", "Panasonic DMC-G81"},
        {"Panasonic DMC-GX85", "Panasonic DMC-GX80", "Panasonic DMC-GX7MK2"},
        {"Panasonic DMC-ZS100", "Panasonic DMC-TZ100", "Panasonic DMC-TX1", "Panasonic DMC-TZ101",
         "Panasonic DMC-TZ110"},
        {"Panasonic DMC-ZS60", "Panasonic DMC-TZ80", "Panasonic DMC-TZ81", "Panasonic DMC-TZ85"},
        {"Panasonic DMC-ZS50", "Panasonic DMC-TZ70", "Panasonic DMC-TZ71"},
        {"Panasonic DMC-ZS40", "Panasonic DMC-TZ60", "Panasonic DMC-TZ61"},
        {"Panasonic DC-ZS70", "Panasonic DC-TZ90", "Panasonic DC-TZ91", "Panasonic DC-TZ92", "Panasonic DC-TZ93"},
        {"Panasonic DMC-FZ40", "Panasonic DMC-FZ45"},
        {"Panasonic DMC-FZ35", "Panasonic DMC-FZ38"},
    };
    return groups;
}

// The seven numbers the list file gives per camera; noiseLevel is not one.
const std::pair<const char*, std::optional<float> CamerasProfiles::profile_t::*> kListNumbers[] = {
    {"sharpenLevel", &CamerasProfiles::profile_t::sharpenLevel},
    {"sharpenRadius", &CamerasProfiles::profile_t::sharpenRadius},
    {"sharpenMask", &CamerasProfiles::profile_t::sharpenMask},
    {"structureLevel", &CamerasProfiles::profile_t::structureLevel},
    {"structureRadius", &CamerasProfiles::profile_t::structureRadius},
    {"structureEps", &CamerasProfiles::profile_t::structureEps},
    {"saturationLevel", &CamerasProfiles::profile_t::saturationLevel},
};

// Walks folder depth first without following links to folders and calls
// visit(entry) until it returns true. File-system failures throw
// fs::filesystem_error.
template <typename Visit>
void walkFolder(const std::string& folder, Visit&& visit) {
    const fs::path root(folder);
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
        if (visit(*it)) return;
}

// A profile folder that is absent or cannot be read is one warning of the
// log, not a line for every raw file opened.
void warnOnceOfUnreadableFolder(const std::string& folder, const char* why) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        std::lock_guard lock(mutex);
        // insert reports false for a folder already in the set, so a second, different reason for
        // the same folder is not logged. The lock ends before the log call.
        if (!warned.insert(folder).second) return;
    }
    LogWarning("Camera profiles folder %s cannot be read: %s", folder.c_str(), why);
}

// The returned reference points into parent and stays valid while that entry exists, since a map
// does not move its nodes when others are added. This lets save nest two calls to reach the model
// below the maker.
Plist::Dictionary& childDictionary(Plist::Dictionary& parent, const std::string& key) {
    // A missing key is created here with an empty value, which fails the cast below and so becomes
    // an empty dictionary.
    boost::any& slot = parent[key];
    // An entry of another kind cannot hold the numbers and is replaced.
    if (!boost::any_cast<Plist::Dictionary>(&slot)) slot = Plist::Dictionary();
    return *boost::any_cast<Plist::Dictionary>(&slot);
}

}  // namespace

CamerasProfiles& CamerasProfiles::instance() {
    static CamerasProfiles profiles;
    return profiles;
}

// "Canon EOS 5D" and "\"Canon\" EOS5D" both become canoneos5d. A name that is already canonical
// comes back unchanged, so callers may apply this twice. The result depends on the global locale
// at the time of the call.
void CamerasProfiles::canonizeName(std::string& name) {
    const auto& facet = std::use_facet<std::ctype<char>>(std::locale());
    facet.tolower(name.data(), name.data() + name.size());
    std::erase(name, ' ');
    std::erase(name, '"');
    std::erase(name, '/');
}

// Belongs before the first query: numbers already in the cache are not looked up again when a new
// list is read.
void CamerasProfiles::init(const CameraProfilesPaths& paths) {
    // Under the lock: queries read the internal folder while they hold it.
    std::lock_guard lock(cacheMutex_);
    dcpExternalPath = paths.externalProfilesFolder;
    dcpInternalPath = paths.internalProfilesFolder;
    try {
        readPlistFile(paths.profilesListPath, plistRoot_);
    } catch (const std::exception& e) {
        // Besides the reader's own errors: a root of another kind than a
        // dictionary (a bad cast) and text that does not convert to UTF-8.
        LogError("Camera Profiles plist reading failed with error %s\n", e.what());
    }
}

std::shared_ptr<CamerasProfiles::profile_t> CamerasProfiles::query(std::string maker, std::string model,
                                                                   std::string path) {
    // The blank between maker and model is dropped again by canonizeName, so it does not matter
    // where the caller splits the name: "Canon" with "EOS 5D" gives canoneos5d.
    std::string key = maker + " " + model;
    canonizeName(key);
    // Held across the file reading below, so two threads asking for the same camera do not both
    // search the folder, and the second finds the finished record.
    std::lock_guard lock(cacheMutex_);

    auto cached = profileCache_.find(key);
    std::shared_ptr<profile_t> named;
    if (cached != profileCache_.end()) {
        named = cached->second.profile;
    } else {
        // Until it is put into the cache this record is known to this call only, so an exception
        // on the way leaves no half-filled entry behind.
        named = std::make_shared<profile_t>();
        Plist::Dictionary settings;
        collectCameraSettings(plistRoot_, settings, key);
        for (const auto& [name, field] : kListNumbers) {
            float value;
            // A setting that is absent or not a number leaves the field unset, which readers can
            // tell from a stored 0.
            if (readFloatSetting(settings, name, value)) named.get()->*field = value;
        }
    }

    // The profile inside a DNG belongs to that file: it is read every time
    // and answered in a record of its own, never stored under the name.
    if (!path.empty() && getFileExtension(path) == "dng") {
        // A DNG without an embedded profile falls through to the internal folder like any other
        // raw file.
        if (auto embedded = readDngCameraProfile(path)) {
            // The numbers are kept, but the flag stays false: the folder has not been searched
            // yet, and a later query without an embedded profile still has to do it.
            if (cached == profileCache_.end()) profileCache_.emplace(key, CacheEntry{named, false});
            // The copy takes the numbers and then gets its own dcpProfile. Setting the pointer on
            // named instead would hand this file's profile to other pictures from the same camera.
            auto answer = std::make_shared<profile_t>(*named);
            answer->dcpProfile = std::move(embedded);
            return answer;
        }
    }

    // The record under the name is handed out only once the internal folder
    // has been searched, so it is complete before anyone shares it.
    if (cached != profileCache_.end() && cached->second.internalProfileSearched) return named;
    bool loadFailed = false;
    // Writing to a cached record is allowed here because its flag is still false, and such a
    // record has only been given out as copies.
    named->dcpProfile = getDCPProfile(key, &loadFailed);
    if (loadFailed) {
        // A profile file that did not load is tried again by the next query.
        if (cached == profileCache_.end()) profileCache_.emplace(key, CacheEntry{named, false});
        // A copy again, since the next query will write dcpProfile into named while this caller
        // may be reading its answer.
        return std::make_shared<profile_t>(*named);
    }
    // A search that found no file also ends here, with a null dcpProfile. That answer is final for
    // the process: a packed file added later is not noticed for this camera.
    profileCache_[key] = CacheEntry{named, true};
    return named;
}

// Changes the list in memory even when the output file cannot be opened; only the writing at the
// end depends on the stream. profile must not be null.
void CamerasProfiles::save(std::shared_ptr<profile_t> profile, std::string maker, std::string model) {
    const std::string path = getDownloadsFolder() + "CamerasProfiles.plist";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::lock_guard lock(cacheMutex_);
    // The quotes make both keys name keys for collectCameraSettings. Maker "Canon" and model "EOS
    // 5D" become two levels, matched as canon and then eos5d.
    Plist::Dictionary& numbers = childDictionary(childDictionary(plistRoot_, '"' + maker + '"'), '"' + model + '"');
    for (const auto& [name, field] : kListNumbers) {
        // Left out of the update, so a saturationLevel that the list already holds for this camera
        // stays as it was.
        if (std::string(name) == "saturationLevel") continue;
        // An unset number is written as 0 and is from then on a value given by the list, no longer
        // a missing one.
        const float value = (profile.get()->*field).value_or(0.0f);
        numbers[name] = value;
        std::cout << name << " " << value << "\n";
    }
    if (out) Plist::writeXmlStream(out, plistRoot_);
}

// Expects the canonical form: a name as written matches no member and comes back alone. For
// canoneos1300d the result is the whole group of three, the camera's own name included.
std::list<std::string> CamerasProfiles::getAlsoKnownAsNames(std::string name) {
    for (const auto& group : aliasGroups()) {
        for (const auto& member : group) {
            std::string canonical = member;
            canonizeName(canonical);
            if (canonical == name) return {group.begin(), group.end()};
        }
    }
    return {name};
}

// Turns the aliases into the file names they would have, then walks the folder once and compares
// each entry with that set, so a file packed under any sales name serves the others too. With
// several matches the one met first is taken, and directory order is not defined.
std::string CamerasProfiles::getDCPProfilePath(std::string name) {
    std::vector<std::string> candidates;
    for (std::string alias : getAlsoKnownAsNames(name)) {
        canonizeName(alias);
        candidates.push_back(std::to_string(nameHash(alias)) + ".fpycp");
    }
    std::string found;
    // A host without an internal folder has no packed profiles to find.
    if (dcpInternalPath.empty()) return found;
    try {
        walkFolder(dcpInternalPath, [&](const fs::directory_entry& entry) {
            std::string fileName = entry.path().filename().string();
            // Brings the file name to lower case, so an extension in capitals still matches; the
            // candidates are built from digits and a lower-case extension.
            canonizeName(fileName);
            if (std::find(candidates.begin(), candidates.end(), fileName) == candidates.end()) return false;
            found = entry.path().string();
            return true;
        });
    } catch (const fs::filesystem_error& e) {
        warnOnceOfUnreadableFolder(dcpInternalPath, e.what());
        return {};
    } catch (const std::exception&) {
        // Other failures, such as a file name that does not convert to a string, count as no file
        // found and are not logged.
        return {};
    }
    return found;
}

// loadFailed is written only when a file was found and did not load, so the caller has to set it
// to false beforehand. Without a file the result is null and the flag stays untouched.
std::shared_ptr<DCPData::profile_t> CamerasProfiles::getDCPProfile(std::string name, bool* loadFailed) {
    const std::string path = getDCPProfilePath(name);
    if (path.empty()) return nullptr;
    auto profile = std::make_shared<DCPData::profile_t>();
    if (!DCPData::loadProfile(*profile, path)) {
        if (loadFailed) *loadFailed = true;
        return nullptr;
    }
    LogComment("[Raw opening] Internal YCP Profile loaded: %s", path.c_str());
    return profile;
}

// Works in two steps: the walk only collects paths, and packing starts after it has ended, so
// files written or removed below the same folder cannot disturb the iteration. The map also makes
// the packing order independent of directory order.
void CamerasProfiles::devBuildDCPDatabase(const std::string& outputPrefix, const std::string& sourceFolder,
                                          const std::string& nameMarker) {
    // Absolute path -> camera name, in path order; a path keeps its first name.
    std::map<std::string, std::string> sources;
    try {
        walkFolder(sourceFolder.empty() ? dcpExternalPath : sourceFolder, [&](const fs::directory_entry& entry) {
            std::string extension = entry.path().extension().string();
            // The unsigned char parameter matters: std::tolower is undefined for negative values,
            // which a plain char can give for bytes outside ASCII.
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (extension != ".dcp" && extension != ".dng" && extension != ".ydcp") return false;
            std::string name = entry.path().stem().string();
            if (!nameMarker.empty()) {
                // With the marker " Standard", the stem "Canon EOS 5D Standard" gives "Canon EOS
                // 5D". Only the first occurrence is cut out.
                const auto at = name.find(nameMarker);
                if (at == std::string::npos) return false;
                name.erase(at, nameMarker.size());
            }
            sources.emplace(fs::absolute(entry.path()).string(), name);
            return false;
        });
    } catch (const fs::filesystem_error& e) {
        // What was collected before the failure stays in sources and is still packed below.
        warnOnceOfUnreadableFolder(sourceFolder.empty() ? dcpExternalPath : sourceFolder, e.what());
    } catch (const std::exception&) {
    }

    for (const auto& [path, recordedName] : sources) {
        std::string name = recordedName;
        std::shared_ptr<DCPData::profile_t> profile;
        // A damaged source is skipped; LibRaw failures end the build.
        try {
            if (getFileExtension(path) == "dng") {
                profile = readDngCameraProfile(path);
                // On the heap because a LibRaw object is too large to put on the stack without
                // care.
                auto raw = std::make_unique<LibRaw>(0);
                if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS)
                    throw std::runtime_error("Cannot open file: '" + path + "'");
                // A DNG is named by the camera recorded in it, replacing the name taken from its
                // stem. For the other kinds the stem has to be the camera name.
                name = std::string(raw->imgdata.idata.make) + " " + raw->imgdata.idata.model;
                canonizeName(name);
            } else {
                profile = std::make_shared<DCPData::profile_t>();
                if (!DCPData::loadProfile(*profile, path)) profile = nullptr;
            }
        } catch (const TiffError& e) {
            std::cout << "Skipped, unreadable: " << path << " (" << e.what() << ")\n";
            continue;
        }
        // A source that does not give a profile is skipped: packing an empty
        // record would hide the camera's real profile elsewhere.
        if (!profile) {
            std::cout << "Skipped, no camera profile: " << path << "\n";
            continue;
        }
        const std::string outputPath = outputPrefix + name + ".ydcp";
        if (!DCPData::saveProfile(*profile, outputPath)) continue;
        std::error_code ec;
        // The error_code form does not throw, so a file that is already gone or cannot be removed
        // does not stop the remaining sources.
        fs::remove(outputPath, ec);
    }
}

}  // namespace vusk
