/*
 * Keeps a process-wide map from owner, kind and part to a count, with one mutex held through each
 * operation. Owners are compared by address and never dereferenced, so a null owner is a key like
 * others.
 */
#include "core/WorkCounts.h"

#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <cstdint>

namespace vusk::work_counts {

namespace {

using Key = std::tuple<std::uintptr_t, Work, int>;

Key keyOf(const void* owner, Work kind, int part) { return {reinterpret_cast<std::uintptr_t>(owner), kind, part}; }

struct Counts {
    std::mutex mutex;
    // Ordered by owner first, so that forget drops one owner's run of keys.
    std::map<Key, std::uint64_t> byKey;
};

Counts& counts() {
    // Never destroyed: an object may be forgotten while the process ends.
    static Counts* const all = new Counts;
    return *all;
}

}  // namespace

void bump(Work kind, const void* owner, int part) {
    Counts& all = counts();
    const std::lock_guard<std::mutex> hold(all.mutex);
    // A key seen for the first time starts from 0.
    ++all.byKey[keyOf(owner, kind, part)];
}

std::uint64_t count(Work kind, const void* owner, int part) {
    Counts& all = counts();
    const std::lock_guard<std::mutex> hold(all.mutex);
    // find rather than [], so that asking adds no entry.
    const auto found = all.byKey.find(keyOf(owner, kind, part));
    return found == all.byKey.end() ? 0 : found->second;
}

void forget(const void* owner) {
    Counts& all = counts();
    const std::lock_guard<std::mutex> hold(all.mutex);
    if (all.byKey.empty()) return;
    // Work{} is the first kind and the part the smallest int, so no key of this owner sorts before
    // the bound.
    const auto first = all.byKey.lower_bound(keyOf(owner, Work{}, std::numeric_limits<int>::min()));
    auto last = first;
    while (last != all.byKey.end() && std::get<0>(last->first) == reinterpret_cast<std::uintptr_t>(owner)) ++last;
    all.byKey.erase(first, last);
}

}  // namespace vusk::work_counts
