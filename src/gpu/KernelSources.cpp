#include "gpu/KernelSources.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace vusk {

namespace {

struct SourceTable {
    std::mutex mutex;
    std::map<std::string, const char*> texts;
};

SourceTable& sourceTable() {
    static SourceTable table;
    return table;
}

}  // namespace

bool registerKernelSource(const char* name, const char* text) {
    SourceTable& table = sourceTable();
    std::lock_guard lock(table.mutex);
    return table.texts.emplace(name, text).second;
}

const char* findKernelSource(const char* name, std::size_t& length) {
    length = 0;
    SourceTable& table = sourceTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.texts.find(name);
    if (it == table.texts.end()) return nullptr;
    length = std::strlen(it->second);
    return it->second;
}

}  // namespace vusk
