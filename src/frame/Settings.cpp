#include "frame/Settings.h"

// Boost's JSON parser still pulls in the old global bind placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <utility>

namespace vusk {

SettingsStore::SettingsStore() : tree_(std::make_unique<PropertyTree>()) {}

bool SettingsStore::hasSetting(const std::string& key) const {
    std::shared_lock lock(mutex_);
    return static_cast<bool>(tree_->get_child_optional(key));
}

void SettingsStore::loadSettings(const std::string& path) {
    auto fresh = std::make_unique<PropertyTree>();
    try {
        boost::property_tree::read_json(path, *fresh);
    } catch (const boost::property_tree::json_parser_error&) {
        return;  // a missing or malformed file keeps what the store holds
    }
    std::unique_lock lock(mutex_);
    tree_ = std::move(fresh);
}

void SettingsStore::saveSettings(const std::string& path) const {
    std::shared_lock lock(mutex_);
    boost::property_tree::write_json(path, *tree_, std::locale(), true);
}

SettingsStore& settingsStore() {
    static SettingsStore store;
    return store;
}

PropertyTree readSettingsFile(const std::string& path) {
    PropertyTree tree;
    if (path.empty()) return tree;
    try {
        boost::property_tree::read_json(path, tree);
    } catch (const boost::property_tree::json_parser_error& e) {
        std::cerr << "Error parsing settings file \"" << path << "\": " << e.message() << std::endl;
        return PropertyTree();
    }
    return tree;
}

const PropertyTree& settings() {
    static const PropertyTree tree = [] {
        const char* file = std::getenv("VUSK_SETTINGS_FILE");
        if (!file) return PropertyTree();
        PropertyTree t = readSettingsFile(file);
        std::cout << "Settings read:" << std::endl;
        boost::property_tree::write_json(std::cout, t, true);
        return t;
    }();
    return tree;
}

int verboseLevel() {
    static const int level = settings().get<int>("verbose_level", 0);
    return level;
}

namespace {

// Writes value at a '.'-separated path, walking to the first child of each
// key and creating missing ones. Unlike the tree's own paths, empty parts
// count: the empty key of an array element addresses the array's first
// element, so "l." is the first element of the array l.
void putAtPath(PropertyTree& tree, const std::string& path, const std::string& value) {
    PropertyTree* node = &tree;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        auto it = std::find_if(node->begin(), node->end(), [&](const auto& child) { return child.first == key; });
        node = it != node->end() ? &it->second : &node->push_back({key, PropertyTree()})->second;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    node->put_value(value);
}

}  // namespace

PropertyTree mergePropertyTrees(const PropertyTree& base, const PropertyTree& overlay) {
    PropertyTree result = base;
    // Breadth-first over the overlay; each queued subtree carries the key path
    // it sits at in the result.
    std::deque<std::pair<std::string, const PropertyTree*>> queue;
    queue.emplace_back(std::string(), &overlay);
    while (!queue.empty()) {
        const auto [prefix, subtree] = queue.front();
        queue.pop_front();
        for (const auto& [key, child] : *subtree) {
            const std::string path = prefix.empty() ? key : prefix + "." + key;
            if (child.empty()) {
                // A key holding '.' nests, and the empty keys of array
                // elements address the first element of the result's array.
                putAtPath(result, path, child.data());
            } else {
                queue.emplace_back(path, &child);
            }
        }
    }
    return result;
}

}  // namespace vusk
