// A small cache of results computed on background tasks: get() hands back a
// shared future at once, either the one kept for an equal key (finished or
// still running) or a new one whose computation it has just started with the
// caller's factory. Every asker of a key, at once or later, waits on that one
// computation; the cache itself never waits for it.
//
// Entries are a list of (key, shared future), least recently used at the
// front: a hit moves its entry to the back, a miss appends one and drops the
// front while more than Capacity are kept. Switched off, the cache keeps
// nothing: every request empties it and runs its factory unkept, which is also
// how an owner flushes it.
//
// A computation that ends in an exception is never served twice: everyone
// holding its future gets the exception, and the entry is removed (that very
// entry, found by identity, never while anyone waits) before the next request
// looks, so that request computes afresh.
//
// A computation runs once, as a task of the caller's TBB arena, or on the
// first thread that waits for it before a worker has taken it up (so a wait
// never depends on a free worker). Releasing the last holder of a future runs
// or waits for its computation, so none outlives its holders; the cache drops
// its entries only after giving up its lock, so no request waits behind such
// a release. Copies share the kept futures but keep their own list and lock.
#pragma once

#include <tbb/task_arena.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Sanitizers.h"
#include "filters/FutureFailure.h"

#if defined(VUSK_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace vusk {

template <typename Key, typename Value, std::size_t Capacity>
class FutureCache {
public:
    using Future = std::shared_future<Value>;
    static constexpr std::size_t kCapacity = Capacity;
    static_assert(Capacity > 0, "a cache keeps at least one entry");

    FutureCache() : mutex_(std::make_shared<std::mutex>()) {}
    FutureCache(const FutureCache& other) : FutureCache() { *this = other; }
    FutureCache& operator=(const FutureCache& other) {
        if (this == &other) return *this;
        Entries dropped;
        std::scoped_lock lock(*mutex_, *other.mutex_);
        dropped.splice(dropped.end(), entries_);
        entries_ = other.entries_;
        enabled_ = other.enabled_;
        return *this;
    }
    ~FutureCache() = default;

    // The future of key's value. On a miss factory() (no arguments, returning
    // a Value) starts on another thread, so everything it reads must be its
    // own: capture copies, not the caller's buffers that may change meanwhile.
    template <typename Factory>
    Future get(const Key& key, Factory&& factory) {
        return getMade(key, [&](bool) -> Factory&& { return std::forward<Factory>(factory); });
    }

    // get() for a factory that is expensive to make (one holding a copy of an
    // image, say): makeFactory(kept) is called only when a computation starts,
    // on the caller's thread under the cache's lock, and returns the factory;
    // kept says whether its result will be kept (false while switched off).
    template <typename MakeFactory>
    Future getMade(const Key& key, MakeFactory&& makeFactory) {
        Entries dropped;
        std::lock_guard lock(*mutex_);
        if (!enabled_) {
            dropped.splice(dropped.end(), entries_);
            return start(key, makeFactory(false)).future;
        }
        takeFailed(dropped);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!(it->key == key)) continue;
            entries_.splice(entries_.end(), entries_, it);
            return entries_.back().future;
        }
        entries_.push_back(start(key, makeFactory(true)));
        while (entries_.size() > Capacity) dropped.splice(dropped.end(), entries_, entries_.begin());
        return entries_.back().future;
    }

    // Switching off takes effect at the next request, which empties the list.
    void setEnabled(bool enabled) {
        std::lock_guard lock(*mutex_);
        enabled_ = enabled;
    }
    bool isEnabled() const {
        std::lock_guard lock(*mutex_);
        return enabled_;
    }

    void clear() {
        Entries dropped;
        std::lock_guard lock(*mutex_);
        dropped.splice(dropped.end(), entries_);
    }

    // Removes the entries whose computation has failed now rather than at
    // the next request; for a waiter that has just received the exception.
    void dropFailed() {
        Entries dropped;
        std::lock_guard lock(*mutex_);
        takeFailed(dropped);
    }

    // The keys a request would find, least recently used first (a failed
    // computation counts as gone).
    std::vector<Key> keys() const {
        std::lock_guard lock(*mutex_);
        std::vector<Key> result;
        for (const Entry& e : entries_)
            if (!failed(e)) result.push_back(e.key);
        return result;
    }
    std::size_t size() const { return keys().size(); }
    bool holds(const Key& key) const {
        for (const Key& k : keys())
            if (k == key) return true;
        return false;
    }

private:
    // Where a computation stands, whoever runs it: the task or a waiter.
    class JobState {
    public:
        // Ended in an exception, whether or not anyone has waited for it yet.
        bool failed() {
            std::lock_guard lock(mutex_);
            return state_ == State::Done && failure_ != nullptr;
        }

    protected:
        enum class State { Idle, Running, Done };
        std::mutex mutex_;
        std::condition_variable done_;
        State state_ = State::Idle;
        std::exception_ptr failure_;
    };

    struct Entry {
        Key key;
        Future future;
        std::shared_ptr<JobState> job;
    };
    using Entries = std::list<Entry>;

    static bool failed(const Entry& e) { return (e.job && e.job->failed()) || hasEndedInException(e.future); }

    // One computation, run once by whoever comes first.
    template <typename Factory>
    class Job : public JobState {
    public:
        explicit Job(Factory factory) : factory_(std::move(factory)) {}

        void run() {
            {
                std::lock_guard lock(this->mutex_);
                if (this->state_ != JobState::State::Idle) return;
                this->state_ = JobState::State::Running;
            }
            std::exception_ptr failure;
            try {
                value_.emplace((*factory_)());
            } catch (...) {
                failure = std::current_exception();
            }
            // What the factory holds (copies of images) goes with its run.
            factory_.reset();
            {
                std::lock_guard lock(this->mutex_);
                this->failure_ = failure;
                this->state_ = JobState::State::Done;
            }
            this->done_.notify_all();
        }

        // Runs the computation here unless it has been taken up, then waits for it.
        void finish() {
            run();
            std::unique_lock lock(this->mutex_);
            this->done_.wait(lock, [this] { return this->state_ == JobState::State::Done; });
        }

        // Called once, by the future's deferred function.
        Value take() {
            finish();
            if (this->failure_) std::rethrow_exception(this->failure_);
            return std::move(*value_);
        }

    private:
        std::optional<Factory> factory_;
        std::optional<Value> value_;
    };

    // The future's deferred function: waiting on the future takes the result,
    // and the last holder's release finishes a computation still pending.
    template <typename Factory>
    struct Outcome {
        std::shared_ptr<Job<Factory>> job;

        explicit Outcome(std::shared_ptr<Job<Factory>> j) : job(std::move(j)) {}
        Outcome(Outcome&& other) noexcept : job(std::move(other.job)) {}
        Outcome(const Outcome&) = delete;
        Outcome& operator=(const Outcome&) = delete;
        Outcome& operator=(Outcome&&) = delete;
        ~Outcome() {
            if (job) job->finish();
        }
        Value operator()() { return job->take(); }
    };

    // The entry of a new computation of key.
    template <typename Factory>
    static Entry start(const Key& key, Factory&& factory) {
        using F = std::decay_t<Factory>;
        std::shared_ptr<Job<F>> job;
        {
#if defined(VUSK_ADDRESS_SANITIZER)
            // The task enqueued below holds the job until a worker takes it
            // up, even when a waiter ran the job first; a process that ends
            // before then leaves the job held only by that task, which lives
            // in TBB's own allocator where the leak checker does not look,
            // and would be reported as leaked at exit.
            __lsan::ScopedDisabler heldByAQueuedTask;
#endif
            job = std::make_shared<Job<F>>(F(std::forward<Factory>(factory)));
        }
        Future future = std::async(std::launch::deferred, Outcome<F>(job)).share();
        tbb::this_task_arena::enqueue([job] { job->run(); });
        return Entry{key, std::move(future), std::move(job)};
    }

    // Caller holds the lock; the failed entries move to dropped.
    void takeFailed(Entries& dropped) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto next = std::next(it);
            if (failed(*it)) dropped.splice(dropped.end(), entries_, it);
            it = next;
        }
    }

    Entries entries_;
    bool enabled_ = true;
    std::shared_ptr<std::mutex> mutex_;
};

}  // namespace vusk
