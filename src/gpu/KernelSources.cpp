#include "gpu/KernelSources.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

namespace vusk {

namespace {

struct Table {
    std::mutex mutex;
    // The rows and, beside each, its build options; the null row last.
    std::vector<KernelSource> rows{KernelSource{nullptr, nullptr, 0}};
    std::vector<const char*> options{""};
    std::atomic<bool> closed{false};
};

// Made on first use, so registrations from any file find it in place.
Table& table() {
    static Table t;
    return t;
}

bool precedes(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca < cb;
    }
}

// The table as read: closed first, so that no later registration moves it.
const Table& readTable() {
    Table& t = table();
    if (!t.closed.load(std::memory_order_acquire)) {
        std::lock_guard lock(t.mutex);
        t.closed.store(true, std::memory_order_release);
    }
    return t;
}

// The index of the row of that name, or the null row's.
std::size_t rowOf(const Table& t, const char* name) {
    std::size_t i = 0;
    while (t.rows[i].name && std::strcmp(t.rows[i].name, name) != 0) ++i;
    return i;
}

}  // namespace

const KernelSource* kernelSources() { return readTable().rows.data(); }

bool registerKernelSource(const char* name, const char* text, const char* buildOptions) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (t.closed.load(std::memory_order_relaxed) || t.rows[rowOf(t, name)].name) return false;
    const auto at = std::find_if(t.rows.begin(), t.rows.end() - 1,
                                 [&](const KernelSource& row) { return precedes(name, row.name); });
    const auto index = at - t.rows.begin();
    t.rows.insert(at, KernelSource{name, text, std::strlen(text)});
    t.options.insert(t.options.begin() + index, buildOptions);
    return true;
}

const char* findKernelSource(const char* name, std::size_t& length) {
    const Table& t = readTable();
    const KernelSource& row = t.rows[rowOf(t, name)];
    length = row.length;
    return row.text;
}

const char* kernelSourceBuildOptions(const char* name) {
    const Table& t = readTable();
    return t.options[rowOf(t, name)];
}

}  // namespace vusk
