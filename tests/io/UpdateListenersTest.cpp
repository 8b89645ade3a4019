/*
 * Checks the order and ownership rules of a listener list: one notification asks the providers for
 * callbacks first, then runs what it collected. Providers and callbacks append to one shared
 * string, so a single comparison proves the whole sequence. The list does not keep providers
 * alive, so the tests hold them in local shared pointers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "io/UpdateListeners.h"

namespace vusk {
namespace {

using Provider = std::shared_ptr<Listener::Provider>;

// A provider that logs that it was asked and hands back a callback logging
// its own name (or nothing when callbackName is empty).
Provider logging(std::string& log, const std::string& providerName, const std::string& callbackName) {
    // The log is captured by reference and must outlive the provider and its callback; the names
    // are copied.
    return std::make_shared<Listener::Provider>([&log, providerName, callbackName]() -> Listener::Callback {
        log += providerName + " ";
        if (callbackName.empty()) return nullptr;
        return [&log, callbackName] { log += callbackName + " "; };
    });
}

TEST(UpdateListeners, AllProvidersAreAskedInOrderBeforeTheirCallbacksRunInOrder) {
    std::string log;
    std::list<Listener> listeners;
    notifyUpdateListeners(listeners);  // nothing registered: nothing happens

    Provider a = logging(log, "pA", "cA");
    Provider b = logging(log, "pB", "cB");
    addUpdateListener(listeners, Listener(a));
    addUpdateListener(listeners, Listener(b));
    notifyUpdateListeners(listeners);
    EXPECT_EQ(log, "pA pB cA cB ");
}

TEST(UpdateListeners, GoneEmptyOrSilentProvidersAddNothingAndStay) {
    std::string log;
    std::list<Listener> listeners;
    Provider a = logging(log, "pA", "cA");
    // Holds no function at all, unlike silent, which is asked (pS is logged) but returns no
    // callback.
    Provider empty = std::make_shared<Listener::Provider>();
    Provider silent = logging(log, "pS", "");
    Provider b = logging(log, "pB", "cB");
    for (const Provider& p : {a, empty, silent, b}) addUpdateListener(listeners, Listener(p));
    notifyUpdateListeners(listeners);
    EXPECT_EQ(log, "pA pS pB cA cB ");

    log.clear();
    // This was the provider's last owner; its list entry remains, so the size below is still 4.
    a.reset();
    notifyUpdateListeners(listeners);
    EXPECT_EQ(log, "pS pB cB ");
    EXPECT_EQ(listeners.size(), 4u);
}

// A callback may register a listener; the running notification does not reach it.
TEST(UpdateListeners, AListenerAddedByACallbackWaitsForTheNextNotification) {
    std::string log;
    std::list<Listener> listeners;
    Provider late = logging(log, "pL", "cL");
    Provider adder = std::make_shared<Listener::Provider>([&]() -> Listener::Callback {
        return [&] {
            // Without the size check the second notification, with two entries listed, would
            // register late again.
            if (listeners.size() == 1) addUpdateListener(listeners, Listener(late));
        };
    });
    addUpdateListener(listeners, Listener(adder));
    notifyUpdateListeners(listeners);
    EXPECT_EQ(log, "");
    notifyUpdateListeners(listeners);
    EXPECT_EQ(log, "pL cL ");
}

}  // namespace
}  // namespace vusk
