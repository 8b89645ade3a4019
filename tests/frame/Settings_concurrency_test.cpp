#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frame/Settings.h"

using namespace vusk;

// Effects read the store from worker threads, and a first read of a key
// inserts it: concurrent get-or-put on new and existing keys must be safe.
TEST(SettingsStoreConcurrencyTest, ConcurrentGetOrPutAndReload) {
    SettingsStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 300; ++i) {
                std::string key = "k";
                key += std::to_string(i % 40);
                key += ".v";
                key += std::to_string(t % 3);
                const int v = store.getSetting<int>(key, i % 40);
                EXPECT_EQ(v, i % 40);
                EXPECT_TRUE(store.hasSetting(key));
                store.getSetting<bool>("RAW.fastOpening", true);
            }
        });
    }
    threads.emplace_back([&store] {
        for (int i = 0; i < 50; ++i) store.loadSettings("/nonexistent/settings.json");
    });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(store.getSetting<bool>("RAW.fastOpening", false));
}
