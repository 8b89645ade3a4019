/*
 * Reads a property list of camera settings and flattens it into the settings of one camera.
 * readPlistFile gives the tree, collectCameraSettings walks one path down it by canonical name and
 * merges the settings it passes, and readFloatSetting takes single numbers out of the merged
 * result. Nothing is kept between calls: the caller owns both the tree and the settings.
 */
#include "profiles/CameraProfileList.h"

#include <fstream>

#include "profiles/CamerasProfiles.h"

namespace vusk {

namespace {

// A name key is quoted: at least three characters, a double quote at each end.
bool isNameKey(const std::string& key) { return key.size() >= 3 && key.front() == '"' && key.back() == '"'; }

}  // namespace

void readPlistFile(const std::string& path, Plist::Dictionary& tree) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Plist::Error("Can't open file.");
    boost::any root;
    Plist::readStream(in, root);
    // boost::bad_any_cast is a std::bad_cast.
    tree = boost::any_cast<const Plist::Dictionary&>(root);
}

void collectCameraSettings(const Plist::Dictionary& tree, Plist::Dictionary& settings,
                           const std::string& canonicalName) {
    settings.clear();
    const Plist::Dictionary* level = &tree;
    std::size_t position = 0;
    while (level) {
        const Plist::Dictionary* next = nullptr;
        std::size_t nextLength = 0;
        for (const auto& [key, value] : *level) {
            if (!isNameKey(key)) {
                settings[key] = value;
                continue;
            }
            // A name key whose value is no dictionary has nothing below it.
            const auto* child = boost::any_cast<Plist::Dictionary>(&value);
            if (!child) continue;
            std::string name = key;
            CamerasProfiles::canonizeName(name);
            // The longest match wins: for canoneos5d, "Canon EOS 5D" (10 characters) beats "Canon"
            // (5), whose settings are then not visited. An empty name is passed over because it
            // would match without advancing position.
            if (name.empty() || name.size() <= nextLength || position + name.size() > canonicalName.size()) continue;
            if (canonicalName.compare(position, name.size(), name) != 0) continue;
            next = child;
            nextLength = name.size();
        }
        // With "Canon" and below it "EOS 5D", position goes 0, 5, 10. A level without a match
        // leaves next null, which ends the walk.
        level = next;
        position += nextLength;
    }
}

bool readFloatSetting(const Plist::Dictionary& settings, const std::string& key, float& value) {
    const auto it = settings.find(key);
    if (it == settings.end()) return false;
    if (const auto* real = boost::any_cast<double>(&it->second)) {
        value = static_cast<float>(*real);
        return true;
    }
    if (const auto* integer = boost::any_cast<long long>(&it->second)) {
        value = static_cast<float>(*integer);
        return true;
    }
    return false;
}

}  // namespace vusk
