#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/Interleaving.h"
#include "common/TestUtil.h"
#include "frame/Log.h"

using namespace vusk;

namespace {

void say(Log& log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    static_cast<ILog&>(log).Warning(format, args);
    va_end(args);
}

}  // namespace

// The flush thread is joined at shutdown: restarting leaves exactly one, and
// no flush ever reaches streams that were released, even while other threads
// keep logging through start and stop.
TEST(LogConcurrencyTest, ShutdownAndRestartLeaveOneFlushThread) {
    test::TempDir tmp;
    Log log;
    std::atomic<bool> stop{false};
    std::atomic<int> said{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                say(log, "writer %d line %d", t, i);
                ++said;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    for (int round = 0; round < 3; ++round) {
        log.Initialize();
        log.Initialize();  // a second start while running changes nothing
        EXPECT_EQ(Log::runningFlushThreads(), 1) << round;
        const std::string path = log.CreateFileOutputStream(tmp.path().string() + "/");
        ASSERT_FALSE(path.empty());
        // The writers log a few lines into the open file before it closes.
        const int before = said.load();
        EXPECT_TRUE(test::eventually([&] { return said.load() >= before + 16; })) << round;
        log.Flush();
        log.Shutdown();
        EXPECT_EQ(Log::runningFlushThreads(), 0) << round;
        std::ifstream in(path);
        std::string first;
        std::getline(in, first);
        EXPECT_NE(first.find("[Warning] writer"), std::string::npos) << round;
    }
    stop = true;
    for (auto& w : writers) w.join();
}
