#include "frame/Settings.h"

// Boost's JSON parser still pulls in the old global bind placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <sstream>
#include <utility>

#include "core/FileUtils.h"

namespace vusk {

namespace {

// Boost's JSON parser descends once per nested array or object, so a file of
// a hundred thousand '[' would overflow the stack. Real settings nest a few
// levels; anything past this is refused before parsing.
constexpr int kMaxJsonNesting = 256;

// True when no array or object of the text (outside its strings) nests deeper
// than kMaxJsonNesting. Malformed text is left for the parser to report.
bool nestingWithinLimit(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Real settings files are a few kilobytes; the parsed tree takes hundreds of
// times the text's size, so a larger file is refused. What is read is
// bounded, not what the file claims: a link to a device reports no size.
constexpr std::uint64_t kMaxSettingsFileBytes = std::uint64_t{4} << 20;

// The file parsed as JSON. Every failure (unreadable, a folder, too large,
// too deeply nested, malformed) throws the parser's own error type.
PropertyTree parseJsonFile(const std::string& path) {
    using boost::property_tree::json_parser_error;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw json_parser_error("it is a directory", path, 0);
        if (static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFileBytes)
            throw json_parser_error("it is larger than " + std::to_string(kMaxSettingsFileBytes >> 20) + " MB", path,
                                    0);
    }
    std::string text;
    switch (readFileBounded(path, kMaxSettingsFileBytes, text)) {
        case BoundedRead::Read: break;
        case BoundedRead::CannotOpen: throw json_parser_error("cannot open file", path, 0);
        case BoundedRead::TooLarge:
            throw json_parser_error("it is larger than " + std::to_string(kMaxSettingsFileBytes >> 20) + " MB", path,
                                    0);
        case BoundedRead::Failed: throw json_parser_error("cannot read file", path, 0);
    }
    if (!nestingWithinLimit(text))
        throw json_parser_error("nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels", path, 0);
    std::istringstream stream(text);
    PropertyTree tree;
    boost::property_tree::read_json(stream, tree);
    return tree;
}

}  // namespace

SettingsStore::SettingsStore() : tree_(std::make_unique<PropertyTree>()) {}

bool SettingsStore::hasSetting(const std::string& key) const {
    std::shared_lock lock(mutex_);
    return static_cast<bool>(tree_->get_child_optional(key));
}

std::string SettingsStore::loadSettings(const std::string& path) {
    std::unique_ptr<PropertyTree> fresh;
    std::string problem;
    try {
        fresh = std::make_unique<PropertyTree>(parseJsonFile(path));
    } catch (const boost::property_tree::json_parser_error& e) {
        // A missing file is the usual first start, not a problem.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 || errno != ENOENT)
            problem = e.line() > 0 ? e.message() + " on line " + std::to_string(e.line()) : e.message();
    } catch (const std::exception& e) {
        problem = e.what();  // a read the stream library refused
    }
    std::unique_lock lock(mutex_);
    loadProblem_ = problem;
    // A missing or unusable file keeps what the store holds.
    if (fresh) tree_ = std::move(fresh);
    return problem;
}

std::string SettingsStore::loadProblem() const {
    std::shared_lock lock(mutex_);
    return loadProblem_;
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
    if (path.empty()) return PropertyTree();
    try {
        return parseJsonFile(path);
    } catch (const boost::property_tree::json_parser_error& e) {
        std::cerr << "Error parsing settings file \"" << path << "\": " << e.message() << std::endl;
        return PropertyTree();
    }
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
        // Through the ordered index, so an object of many keys merges in
        // n log n. Children are only ever appended, so the lowest equal key
        // there is also the first in document order.
        const auto [first, last] = node->equal_range(key);
        node = first != last ? &first->second : &node->push_back({key, PropertyTree()})->second;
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
