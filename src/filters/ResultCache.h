// A small keyed cache of results that take long to compute and that several
// threads may ask for at once.
//
// An entry holds a shared future of the record. The first asker of a key
// inserts an entry with a pending future and becomes its producer; later
// askers of that key wait inside lookup, on the entry's own future and outside
// the cache's lock, until the producer has fulfilled it.
// The list keeps insertion order (a hit does not make an entry younger) and
// forgets the oldest entries once it holds more than its limit; with
// setRecencyOrder(true) a hit moves its entry to the back, so the least
// recently used entry goes first.
//
// share() is the asynchronous side: it never waits. A miss starts the
// computation (the caller's start function hands back the shared future of a
// task) and keeps its future; a hit hands out the kept future, finished or
// not. A kept future that has ended in an exception is dropped by the next
// share() of its key, which starts the computation again: a failure is never
// served twice, while the holders of the failed future all get its exception.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "filters/FutureFailure.h"

namespace vusk {

template <typename T, typename Key = std::string>
class ResultCache {
public:
    using Record = std::shared_ptr<T>;
    using SharedRecord = std::shared_future<Record>;

    ResultCache() = default;
    ResultCache(const ResultCache&) = delete;
    ResultCache& operator=(const ResultCache&) = delete;

    // Takes the other cache's limit, order and entries (the futures are
    // shared with it); this cache keeps its own lock.
    void copyFrom(const ResultCache& other) {
        if (&other == this) return;
        std::scoped_lock lock(mutex_, other.mutex_);
        limit_ = other.limit_;
        recency_ = other.recency_;
        entries_ = other.entries_;
        lastSerial_ = other.lastSerial_;
    }

    void setRecencyOrder(bool recency) {
        std::lock_guard lock(mutex_);
        recency_ = recency;
    }

    // The kept future of key, or the one start() returns (kept); never waits.
    template <typename Start>
    SharedRecord share(const Key& key, Start&& start) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!(it->key == key)) continue;
            if (!failed(it->future)) {
                if (recency_) entries_.splice(entries_.end(), entries_, it);
                return entries_.back().future;
            }
            // Dropped by identity; its holders keep the future and its exception.
            entries_.erase(it);
            break;
        }
        entries_.push_back(Entry{key, SharedRecord(start()), ++lastSerial_});
        SharedRecord result = entries_.back().future;
        trim();
        return result;
    }

    // Sets the largest number of entries kept and drops the oldest beyond it.
    void setLimit(std::uint64_t limit) {
        std::lock_guard lock(mutex_);
        limit_ = limit;
        trim();
    }

    std::uint64_t limit() const {
        std::lock_guard lock(mutex_);
        return limit_;
    }

    // On a hit the returned promise already holds the cached record: waits,
    // outside the cache's lock on that entry's own future, while the entry's
    // producer is still working, and throws what the producer failed with.
    // Other keys (and finished entries) are served meanwhile. On a miss with insert, the
    // entry of the returned promise is appended and its future is already
    // taken, so getting the future again throws std::future_error: that is
    // how the caller learns it is the producer. serial (when given) receives
    // the entry's number for remove(). found (when given) is called, under
    // the cache's lock, when the key's entry is found: from then on this
    // caller is sure to receive that entry's outcome, whatever it is.
    std::promise<Record> lookup(const Key& key, bool insert, std::uint64_t* serial = nullptr,
                                const std::function<void()>& found = {}) {
        std::promise<Record> promise;
        SharedRecord pending;
        {
            std::lock_guard lock(mutex_);
            for (Entry& entry : entries_) {
                if (!(entry.key == key)) continue;
                if (!entry.future.valid()) throw std::future_error(std::future_errc::no_state);
                pending = entry.future;
                if (serial != nullptr) *serial = entry.serial;
                if (found) found();
                break;
            }
            if (!pending.valid()) {
                // The entry goes in before the lock is released, so one
                // computation serves every asker of the key.
                const std::uint64_t number = ++lastSerial_;
                if (serial != nullptr) *serial = number;
                if (insert)
                    entries_.push_back(Entry{key, promise.get_future().share(), number});
                else
                    (void)promise.get_future();
                trim();
                return promise;
            }
            trim();
        }
        // The copy keeps the entry's state alive even if it is trimmed or
        // removed while this thread waits.
        promise.set_value(pending.get());
        return promise;
    }

    // What find hands its caller.
    struct Found {
        // The cached record on a hit; empty on a miss, where the caller is
        // the producer of the new entry and hands promise to produce().
        Record record;
        std::promise<Record> promise;
        std::uint64_t serial = 0;
    };

    // lookup with insert, and the caller's side of it.
    Found find(const Key& key) {
        Found found;
        found.promise = lookup(key, true, &found.serial);
        try {
            found.record = found.promise.get_future().get();
        } catch (const std::future_error&) {
            // The cache took the future of a new entry: a miss.
        }
        return found;
    }

    // The producer's side of a miss: runs compute and fulfils promise with its
    // record. When compute throws, the waiters get the exception, the entry
    // leaves the cache (so the next asker computes afresh instead of meeting
    // the same failure) and the exception passes on.
    template <typename Compute>
    Record produce(const Key& key, std::uint64_t serial, std::promise<Record>& promise, Compute&& compute) {
        Record record;
        try {
            record = compute();
        } catch (...) {
            // The waiters already holding the future get the exception; the
            // entry then leaves the cache for later askers.
            promise.set_exception(std::current_exception());
            remove(key, serial);
            throw;
        }
        promise.set_value(record);
        return record;
    }

    // Removes the entry made by the lookup that handed out serial, if it is
    // still there.
    void remove(const Key& key, std::uint64_t serial) {
        std::lock_guard lock(mutex_);
        entries_.remove_if([&](const Entry& e) { return e.serial == serial && e.key == key; });
    }

    // The keys held, oldest first.
    std::vector<Key> keys() const {
        std::lock_guard lock(mutex_);
        std::vector<Key> result;
        for (const Entry& e : entries_) result.push_back(e.key);
        return result;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    struct Entry {
        Key key;
        std::shared_future<Record> future;
        std::uint64_t serial;
    };

    static bool failed(const SharedRecord& future) { return !future.valid() || hasEndedInException(future); }

    // Caller holds mutex_. A dropped future stays valid for other holders.
    void trim() {
        while (entries_.size() > limit_) entries_.pop_front();
    }

    std::uint64_t limit_ = 0;
    bool recency_ = false;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    std::uint64_t lastSerial_ = 0;
};

}  // namespace vusk
