#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "io/UpdateListeners.h"

namespace vusk {
namespace {

using Callable = std::shared_ptr<std::function<void()>>;

TEST(UpdateListeners, LiveListenersRunInOrderAndDeadOrEmptyOnesAreSkippedAndKept) {
    std::string calls;
    std::list<Listener> listeners;
    notifyUpdateListeners(listeners);  // nothing registered: nothing happens

    Callable a = std::make_shared<std::function<void()>>([&] { calls += 'A'; });
    Callable b = std::make_shared<std::function<void()>>([&] { calls += 'B'; });
    Callable empty = std::make_shared<std::function<void()>>();
    addUpdateListener(listeners, Listener(a));
    addUpdateListener(listeners, Listener(empty));
    addUpdateListener(listeners, Listener(b));
    notifyUpdateListeners(listeners);
    EXPECT_EQ(calls, "AB");

    a.reset();
    notifyUpdateListeners(listeners);
    EXPECT_EQ(calls, "ABB");
    EXPECT_EQ(listeners.size(), 3u);
}

// A callback may register a listener; the running notification does not reach it.
TEST(UpdateListeners, AListenerAddedByACallbackWaitsForTheNextNotification) {
    std::list<Listener> listeners;
    int late = 0;
    Callable lateCallable = std::make_shared<std::function<void()>>([&] { ++late; });
    Callable adder = std::make_shared<std::function<void()>>([&] {
        if (listeners.size() == 1) addUpdateListener(listeners, Listener(lateCallable));
    });
    addUpdateListener(listeners, Listener(adder));
    notifyUpdateListeners(listeners);
    EXPECT_EQ(late, 0);
    notifyUpdateListeners(listeners);
    EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace vusk
