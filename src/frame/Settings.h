// The two JSON-backed configuration trees of the library.
//
// The settings store is loaded from "settings.json" at start-up and read
// through get-or-put accessors: a key that is missing is created with the
// caller's default, so the store ends up holding every value the library
// consulted. Effects read it from worker threads while they run, so every
// access takes the store's reader/writer lock.
//
// The settings tree (`settings()`) is read once from the file named by the
// environment variable "VUSK_SETTINGS_FILE" and never changes afterwards.
//
// Key paths separate their parts with '.': "LowResScaleFactor.retina" is the
// member "retina" of the object "LowResScaleFactor".
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/Export.h"

namespace vusk {

using PropertyTree = boost::property_tree::ptree;

class VUSK_API SettingsStore {
public:
    SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // True when a node (leaf or object) exists at the key path.
    bool hasSetting(const std::string& key) const;

    // The value at key converted to T. A missing key is first stored with
    // the default; a text that does not convert gives the default and is left
    // as it is. Types: bool, int, unsigned, std::uint64_t, float, double, std::string.
    template <typename T>
    T getSetting(const std::string& key, const T& defaultValue);
    std::string getSetting(const std::string& key, const char* defaultValue) {
        return getSetting<std::string>(key, std::string(defaultValue));
    }

    // Writes value at key; with create false only when the key already exists.
    template <typename T>
    void setSetting(const std::string& key, const T& value, bool create);
    void setSetting(const std::string& key, const char* value, bool create) {
        setSetting<std::string>(key, std::string(value), create);
    }

    // Replaces the whole store with the file's JSON. A file that cannot be
    // used (unreadable, a folder, larger than a few MB, malformed) leaves the
    // store unchanged; the result says why in words, for the host to report,
    // and is empty when the file was loaded or does not exist.
    std::string loadSettings(const std::string& path);
    // What the last loadSettings returned.
    std::string loadProblem() const;
    // Writes the store as indented JSON.
    void saveSettings(const std::string& path) const;

private:
    mutable std::shared_mutex mutex_;
    std::unique_ptr<PropertyTree> tree_;
    std::string loadProblem_;
};

// The process-wide store, created on first use.
VUSK_API SettingsStore& settingsStore();

// Get-or-put accessors of the process-wide store.
template <typename T>
T getSetting(const std::string& key, const T& defaultValue) {
    return settingsStore().getSetting<T>(key, defaultValue);
}
inline std::string getSetting(const std::string& key, const char* defaultValue) {
    return settingsStore().getSetting(key, defaultValue);
}
template <typename T>
void setSetting(const std::string& key, const T& value, bool create = true) {
    settingsStore().setSetting<T>(key, value, create);
}
inline bool hasSetting(const std::string& key) { return settingsStore().hasSetting(key); }

// The read-only settings tree from "VUSK_SETTINGS_FILE", built on first call.
VUSK_API const PropertyTree& settings();
// "verbose_level" of the settings tree (default 0), read once.
VUSK_API int verboseLevel();
// The file parsed as JSON; an empty tree for an empty path, and an empty tree
// plus one line on standard error when the file cannot be read or parsed.
VUSK_API PropertyTree readSettingsFile(const std::string& path);
// A copy of base with every leaf of overlay written over it at its path.
VUSK_API PropertyTree mergePropertyTrees(const PropertyTree& base, const PropertyTree& overlay);

// ---- implementation of the templates

template <typename T>
T SettingsStore::getSetting(const std::string& key, const T& defaultValue) {
    {
        std::shared_lock lock(mutex_);
        if (tree_->get_child_optional(key)) {
            const boost::optional<T> value = tree_->get_optional<T>(key);
            return value ? *value : defaultValue;
        }
    }
    std::unique_lock lock(mutex_);
    if (!tree_->get_child_optional(key)) tree_->put<T>(key, defaultValue);
    const boost::optional<T> value = tree_->get_optional<T>(key);
    return value ? *value : defaultValue;
}

template <typename T>
void SettingsStore::setSetting(const std::string& key, const T& value, bool create) {
    std::unique_lock lock(mutex_);
    if (!create && !tree_->get_child_optional(key)) return;
    tree_->put<T>(key, value);
}

}  // namespace vusk
