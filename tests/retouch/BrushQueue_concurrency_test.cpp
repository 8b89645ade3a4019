/*
 * Drives a brush queue from outside and checks which operations it runs, in which order and on
 * which context. Recording operations append their name and context to a mutex-guarded log, which
 * the test thread reads once the worker has run them. Where the pending list matters, a test
 * suspends the queue, pushes, resumes and waits, because a free worker could take an operation
 * before the next one is pushed. Other tests cover destruction, copying, replay on a preview,
 * parallel pushes and an operation that throws.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "retouch/BrushController.h"
#include "retouch/BrushQueue.h"
#include "retouch/MaskOperations.h"

using namespace vusk;

namespace {

// What the operations ran, in order, whichever thread ran them.
struct RunLog {
    // Guards both vectors, since the worker appends to them while the test thread may be reading.
    std::mutex mutex;
    std::vector<std::string> names;
    // Kept as bare addresses to compare identity; an entry does not keep its context alive.
    std::vector<const BaseBrushContext*> contexts;

    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return names;
    }
};

class RecordingOperation : public BaseBrushOperation {
public:
    RecordingOperation(std::string name, bool overriding, bool skippable, std::shared_ptr<RunLog> log)
        : name_(std::move(name)), overriding_(overriding), skippable_(skippable), log_(std::move(log)) {}
    void execute(std::shared_ptr<BaseBrushContext> context) override {
        // The base part runs before the lock is taken, so the log is locked only for the two
        // appends.
        BaseBrushOperation::execute(context);
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->names.push_back(name_);
        log_->contexts.push_back(context.get());
    }
    bool isOverriding() const override { return overriding_; }
    bool isSkippable() const override { return skippable_; }

private:
    const std::string name_;
    const bool overriding_, skippable_;
    // Shared ownership keeps the log valid for as long as a queue still holds the operation.
    const std::shared_ptr<RunLog> log_;
};

// The queries of the real operations: start/finish neither, stroke skippable,
// fill and clear both.
std::shared_ptr<BaseBrushOperation> recording(const std::string& name, const std::shared_ptr<RunLog>& log) {
    // Only the first letter decides; a digit after it just tells entries apart, so S1 and S2 are
    // both strokes.
    const char kind = name[0];
    const bool overriding = kind == 'F' || kind == 'C';
    // An overriding operation is skippable too, so a clear can itself be dropped in favour of a
    // later fill.
    const bool skippable = overriding || kind == 'S';
    return std::make_shared<RecordingOperation>(name, overriding, skippable, log);
}

std::shared_ptr<BrushQueue> asyncQueue() {
    // The false asks for a worker thread; the synchronous test passes true here.
    return std::make_shared<BrushQueue>(std::make_shared<BaseBrushContext>(), false);
}

}  // namespace

TEST(BrushQueueTest, SkipRuleKeepsTheOperationInFrontOfTheLastOverridingOne) {
    // S stroke, F fill, C clear, B begin (start-stroke), E end (finish-stroke).
    struct Case {
        std::vector<std::string> pushed;
        std::vector<std::string> run;
    };
    // In the first list F is the last overriding operation: S3 stands right in front of it and
    // stays, S1 and S2 go. In the second, B survives because it is not skippable, and E because it
    // stands in front of C. In the last, C is dropped although it overrides, since F comes later.
    const std::vector<Case> cases = {
        {{"S1", "S2", "S3", "F"}, {"S3", "F"}},
        {{"B", "S1", "S2", "E", "C"}, {"B", "E", "C"}},
        {{"S1", "F"}, {"S1", "F"}},
        {{"C", "S1", "F"}, {"S1", "F"}},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<RunLog>();
        auto queue = asyncQueue();
        // Held back so that the whole list is pending when the worker looks at it.
        queue->setSuspended(true);
        for (const auto& name : c.pushed) queue->pushOperation(recording(name, log));
        // Pushing drops nothing; the skip rule applies only when the worker takes operations from
        // the list.
        EXPECT_EQ(queue->getOperationsCount(), c.pushed.size());
        queue->setSuspended(false);
        queue->wait();
        EXPECT_EQ(log->snapshot(), c.run) << "pushed " << c.pushed.size() << " starting with " << c.pushed[0];
    }
}

TEST(BrushQueueTest, SuspensionIsCounted) {
    auto log = std::make_shared<RunLog>();
    auto queue = asyncQueue();
    // Comes before the real suspensions on purpose. If this resume counted down to -1, the two
    // suspensions below would reach only 1, and the first resume after them would already open the
    // queue.
    queue->setSuspended(false);
    EXPECT_FALSE(queue->isSuspended()) << "a resume without a suspension does nothing";
    queue->setSuspended(true);
    queue->setSuspended(true);
    queue->pushOperation(recording("S", log));
    queue->setSuspended(false);
    EXPECT_TRUE(queue->isSuspended());
    EXPECT_EQ(queue->getOperationsCount(), 1u) << "the worker is still held";
    EXPECT_TRUE(log->snapshot().empty());
    // Matches the second suspension, taking the count from 1 to 0, and so lets the worker go.
    queue->setSuspended(false);
    queue->wait();
    EXPECT_FALSE(queue->isSuspended());
    EXPECT_EQ(log->snapshot(), std::vector<std::string>{"S"});
}

TEST(BrushQueueTest, SynchronousQueueRunsAtOnceEvenWhenSuspended) {
    auto log = std::make_shared<RunLog>();
    BrushQueue queue(std::make_shared<BaseBrushContext>(), true);
    queue.setSuspended(true);
    queue.pushOperation(recording("S", log));
    EXPECT_EQ(log->snapshot(), std::vector<std::string>{"S"});
    EXPECT_EQ(queue.getOperationsCount(), 0u);
    // The suspension is still in force here, so wait and cancel have to return without a resume
    // when nothing is pending.
    queue.wait();
    queue.cancel();
    queue.setSuspended(false);
    EXPECT_TRUE(queue.getContext()->lastOperationSucceeded);
}

TEST(BrushQueueTest, CancelOnAnIdleQueueReturns) {
    // On a thread of its own, which owns everything it touches: a cancel that
    // hangs fails the test after the bound instead of hanging the program.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    // The promise is captured by value through its shared pointer, so the detached thread can
    // still use it after the test has given up and returned.
    std::thread([done] {
        auto queue = asyncQueue();
        queue->cancel();
        BrushQueue empty;
        empty.cancel();
        empty.wait();
        done->set_value();
    }).detach();
    ASSERT_EQ(returned.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "cancel or wait on an idle queue did not return";
}

TEST(BrushQueueTest, DestroyedQueueRunsNoneOfItsPendingOperations) {
    auto log = std::make_shared<RunLog>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;

    // Keeps the worker busy while the rest is queued behind it.
    class BlockingOperation : public BaseBrushOperation {
    public:
        BlockingOperation(std::promise<void>& started, std::shared_future<void> released)
            : started_(started), released_(std::move(released)) {}
        void execute(std::shared_ptr<BaseBrushContext>) override {
            // A promise can be set only once, so this operation must run a single time; a second
            // run would throw here.
            started_.set_value();
            released_.wait();
        }

    private:
        std::promise<void>& started_;
        std::shared_future<void> released_;
    };

    auto queue = asyncQueue();
    queue->pushOperation(std::make_shared<BlockingOperation>(started, released));
    // Waits until the worker is inside the blocking operation, so that S1 and S2 are certain to
    // queue up behind it.
    started.get_future().wait();
    queue->pushOperation(recording("S1", log));
    queue->pushOperation(recording("S2", log));
    // The running operation ends only once the destructor has registered
    // its cancel, so the pending ones are certainly met by it.
    BrushQueue* const destroyed = queue.get();
    // The destructor runs on its own thread because it has to wait for the operation that is still
    // blocked. The polling below relies on that wait: the object must exist until release is set.
    std::thread destroyer([&] { queue.reset(); });
    while (!destroyed->isCancelPending()) std::this_thread::yield();
    release.set_value();
    destroyer.join();
    EXPECT_TRUE(log->snapshot().empty());
}

TEST(BrushQueueTest, DestroyingASuspendedQueueEndsTheSuspensionInsteadOfHanging) {
    struct Case {
        int suspensions;
        std::vector<std::string> pushed;
    };
    const std::vector<Case> cases = {
        {1, {"S1", "S2"}},  // a worker waiting at the gate
        {2, {"S1"}},        // counted twice, still ended
        {1, {}},            // no worker at all
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<RunLog>();
        auto queue = asyncQueue();
        // Each call adds one suspension, and no resume follows, so the destructor has to end all
        // of them by itself.
        for (int i = 0; i < c.suspensions; ++i) queue->setSuspended(true);
        for (const auto& name : c.pushed) queue->pushOperation(recording(name, log));
        // The capture has to begin before the destructor starts, because the message is printed
        // from within it.
        testing::internal::CaptureStderr();
        auto destroyed = std::async(std::launch::async, [&queue] { queue.reset(); });
        const bool returned = destroyed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // Fetched before the first assertion, so the capture is closed even when that assertion
        // leaves the test.
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(returned) << "the destructor of a queue suspended " << c.suspensions << " times hangs";
        EXPECT_NE(said.find("destroyed while suspended"), std::string::npos) << said;
        EXPECT_NE(said.find("BrushQueue::~BrushQueue()"), std::string::npos) << said;
        EXPECT_TRUE(log->snapshot().empty()) << "pending operations are dropped, not run";
    }
}

TEST(BrushQueueTest, CopyRunsTheSameOperationsOnItsOwnContext) {
    auto context = std::make_shared<BrushContext>();
    // Both masks start at 0 and a fill brings the mask to 1, so one pixel is enough to tell which
    // context has been filled.
    context->mask = std::make_shared<MaskImage>(_Size<int>{8, 6}, 0.0f);
    context->baseMask = std::make_shared<MaskImage>(_Size<int>{8, 6}, 0.0f);
    auto queue = std::make_shared<BrushQueue>(context, false);
    auto log = std::make_shared<RunLog>();
    auto recorder = recording("B", log);

    queue->setSuspended(true);
    queue->pushOperation(recorder);
    queue->pushOperation(std::make_shared<FillOperation>());
    // The copy is taken from a suspended queue and still runs, so it does not inherit the
    // suspension.
    auto copy = queue->copy();
    copy->wait();
    EXPECT_EQ(queue->getOperationsCount(), 2u) << "the source keeps its list";
    ASSERT_TRUE(copy->getContext()->mask);
    EXPECT_NE(copy->getContext()->mask, context->mask);
    EXPECT_FLOAT_EQ(copy->getContext()->mask->at(3, 3), 1.0f);
    EXPECT_FLOAT_EQ(context->mask->at(3, 3), 0.0f) << "the copy leaves the source's masks alone";
    EXPECT_NE(dynamic_cast<BrushContext*>(copy->getContext().get()), nullptr) << "copied as its own class";
    queue->setSuspended(false);
    queue->wait();
    EXPECT_FLOAT_EQ(context->mask->at(3, 3), 1.0f);
    // The contexts are read straight from the log, as snapshot() returns only the names, so the
    // lock is taken here.
    std::lock_guard<std::mutex> lock(log->mutex);
    ASSERT_EQ(log->contexts.size(), 2u) << "one operation object, run on both contexts";
    // The copy comes first because the source was held until the copy had finished.
    EXPECT_EQ(log->contexts[0], copy->getContext().get());
    EXPECT_EQ(log->contexts[1], context.get());
}

TEST(BrushQueueTest, CopyForTransformReplaysPendingOperationsOnAPreview) {
    auto context = std::make_shared<BrushContext>();
    context->canvasSize = {10, 8};
    context->mask = std::make_shared<MaskImage>(_Size<int>{10, 8}, 0.0f);
    context->baseMask = std::make_shared<MaskImage>(_Size<int>{10, 8}, 0.0f);
    auto queue = std::make_shared<BrushQueue>(context, false);
    queue->setSuspended(true);
    queue->pushOperation(std::make_shared<FillOperation>());

    ImageTransformSettings s;
    s.canvasSize = {10, 8};
    s.regionRect = {0.0f, 0.0f, 10.0f, 8.0f};
    // Half the canvas size in both directions, so pixel (2, 2) of the preview stands for the area
    // around (4, 4) of the canvas.
    s.outputSize = {5, 4};
    const auto mask = replayQueueForTransform(queue, s);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->size(), (_Size<int>{5, 4}));
    EXPECT_FLOAT_EQ(mask->at(2, 2), 1.0f);
    EXPECT_EQ(queue->getContext(), context);
    EXPECT_FLOAT_EQ(context->mask->at(2, 2), 0.0f) << "the queue's own context is unchanged";
    EXPECT_FALSE(context->isWorkingContext);
    EXPECT_EQ(queue->getOperationsCount(), 1u);
    // Resumed and drained before the end, so that the queue is not destroyed while suspended.
    queue->setSuspended(false);
    queue->wait();
    EXPECT_EQ(replayQueueForTransform(nullptr, s), nullptr);
}

TEST(BrushQueueTest, ConcurrentPushesRunEveryOperationOnce) {
    constexpr int kThreads = 4, kPerThread = 2500;
    // One counter per operation, 10000 in all. The operations hold references into this vector, so
    // it is declared before the queue and never resized.
    std::vector<std::atomic<int>> runs(kThreads * kPerThread);

    class CountingOperation : public BaseBrushOperation {
    public:
        explicit CountingOperation(std::atomic<int>& count) : count_(count) {}
        void execute(std::shared_ptr<BaseBrushContext>) override { ++count_; }

    private:
        std::atomic<int>& count_;
    };

    auto queue = asyncQueue();
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t)
        pushers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Gives each thread its own block of counters: thread 1 at i = 3 uses index 2503.
                queue->pushOperation(std::make_shared<CountingOperation>(runs[t * kPerThread + i]));
                // Lets the worker run dry now and then, so workers start and end.
                if (i % 97 == 0) queue->wait();
            }
        });
    for (auto& p : pushers) p.join();
    queue->wait();
    int wrong = 0;
    // Counts lost operations (0 runs) as well as repeated ones (2 or more), and reports them in
    // one expectation instead of 10000.
    for (auto& r : runs) wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0);
}

TEST(BrushQueueTest, FailingOperationOnTheWorkerLeavesTheQueueUsable) {
    class ThrowingOperation : public BaseBrushOperation {
    public:
        // The queue has to catch this on the worker, since an exception leaving a thread function
        // ends the whole program.
        void execute(std::shared_ptr<BaseBrushContext>) override { throw std::runtime_error("broken"); }
    };
    auto log = std::make_shared<RunLog>();
    auto queue = asyncQueue();
    // Suspended so that B is already pending behind the throwing operation when that one fails.
    queue->setSuspended(true);
    queue->pushOperation(std::make_shared<ThrowingOperation>());
    queue->pushOperation(recording("B", log));
    queue->setSuspended(false);
    queue->wait();
    EXPECT_EQ(log->snapshot(), std::vector<std::string>{"B"});
    // Pushed after the failure has been dealt with, to show that later work still gets a worker.
    queue->pushOperation(recording("E", log));
    queue->wait();
    EXPECT_EQ(log->snapshot(), (std::vector<std::string>{"B", "E"}));
}
