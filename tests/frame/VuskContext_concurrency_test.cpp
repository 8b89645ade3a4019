#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/TestUtil.h"
#include "frame/Profiler.h"
#include "frame/Vusk.h"

using namespace vusk;

namespace {

// Start-up replaces the library context while other threads ask for paths
// in it: each reader sees one whole context, the old or the new one.
TEST(VuskContextConcurrency, ReadersSeeWholeContextsWhileStartUpReplacesIt) {
    test::TempDir first, second;
    const std::string folders[] = {first.path().string(), second.path().string()};
    auto start = [&](const std::string& folder) {
        testing::internal::CaptureStdout();
        test::captureStderr(
            [&] { vuskInit(SVuskContext(folder, folder, CameraProfilesPaths{}, APPLICATION_CONTEXT_DEFAULT)); });
        testing::internal::GetCapturedStdout();
    };
    start(folders[0]);

    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                const auto context = getVuskContext();
                const std::string path = getBundleResourceFilePath("x");
                if (!context || context->settingsFolder != context->resourcesFolder) ++mismatches;
                if (path != folders[0] + "/x" && path != folders[1] + "/x") ++mismatches;
            }
        });
    }
    for (int i = 0; i < 6; ++i) {
        // The log is stopped before each new start, as a host does.
        UnInitLog();
        start(folders[i % 2]);
    }
    done = true;
    for (auto& r : readers) r.join();
    UnInitLog();
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
