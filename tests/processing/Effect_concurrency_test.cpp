#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "common/TestUtil.h"
#include "processing/Effect.h"

using namespace vusk;
using namespace std::chrono_literals;

namespace {

// Generous bound on waits that only end early when something is broken, so
// that a fault fails the test instead of hanging it.
constexpr auto kDeadlock = 30s;

std::shared_ptr<_ImageData<PixelRGB<float>>> image() {
    return std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{4, 4}, PixelRGB<float>{0.5f, 0.5f, 0.5f}, SRGB);
}

// The folder of the per-effect settings files, as the settings tree would
// name it in "effects_config_dir"; set by the fixture.
std::string& configFolder() {
    static std::string folder;
    return folder;
}

// Counts how many runs of its kind are inside processImage at once. Its
// settings are composed once from the config folder, as a processing run
// composes them.
class ProbeEffect : public Effect {
public:
    ProbeEffect(const std::string& id, std::atomic<int>& active, std::atomic<int>& peak)
        : Effect(id), active_(active), peak_(peak) {
        setParametersDefault();
        PropertyTree tree;
        tree.put("effects_config_dir", configFolder());
        useRunSettings(composeEffectSettings(tree, id, ""));
    }
    std::vector<Parameter> defaultParameters() const override { return {Parameter("Amount", 0, 100, 0)}; }

    bool processImage(EffectCallContext& ctx) override {
        const int now = ++active_;
        int seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        // Stay inside long enough for another thread to come in if it could.
        for (int i = 0; i < 200; ++i) std::this_thread::yield();
        bool ok = true;
        if (inside) ok = inside(ctx);
        --active_;
        return ok;
    }

    std::function<bool(EffectCallContext&)> inside;

private:
    std::atomic<int>& active_;
    std::atomic<int>& peak_;
};

// Runs fn on a thread of its own; false when it has not finished within
// kDeadlock (the thread is then left behind, stuck).
bool finishesInTime(std::function<bool()> fn, bool& result) {
    std::packaged_task<bool()> task(std::move(fn));
    std::future<bool> done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(kDeadlock) != std::future_status::ready) return false;
    result = done.get();
    return true;
}

constexpr const char* kSerialId = "VUSKTestSerialEffect";
constexpr const char* kOtherSerialId = "VUSKTestOtherSerialEffect";
constexpr const char* kFreeId = "VUSKTestFreeEffect";

// The fixture's config folder holds files that switch the serial test
// effects to one-at-a-time runs.
class SerialEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!settings().get<std::string>("effects_config_dir", "").empty() ||
            !settings().get<std::string>("settings_file", "").empty())
            GTEST_SKIP() << "the settings tree names its own effect settings files";
        for (const char* id : {kSerialId, kOtherSerialId})
            std::ofstream(dir / (std::string(id) + ".json")) << R"({"disable_parallel_processing": true})";
        configFolder() = dir.path().string();
    }
    void TearDown() override { configFolder().clear(); }

    vusk::test::TempDir dir;
    std::atomic<int> active{0}, peak{0};
};

TEST_F(SerialEffectsTest, SerialEffectsNeverRunAtTheSameTime) {
    constexpr int kThreads = 4, kRuns = 25;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Two identifiers that both ask for the lock share it.
            ProbeEffect effect(t % 2 ? kSerialId : kOtherSerialId, active, peak);
            EffectCallContext ctx(image(), image(), nullptr, {}, nullptr, nullptr);
            for (int i = 0; i < kRuns; ++i) succeeded += effect.processImageWrapper(ctx);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded.load(), kThreads * kRuns);
    EXPECT_EQ(peak.load(), 1);
}

TEST_F(SerialEffectsTest, OtherEffectsRunFreelyAlongside) {
    std::promise<void> serialInside, othersDone;
    std::future<void> othersDoneFuture = othersDone.get_future();
    std::atomic<bool> serialSawOthersFinish{false};

    ProbeEffect serial(kSerialId, active, peak);
    serial.inside = [&](EffectCallContext&) {
        serialInside.set_value();
        serialSawOthersFinish = othersDoneFuture.wait_for(kDeadlock) == std::future_status::ready;
        return true;
    };
    std::thread holder([&] {
        EffectCallContext ctx(image(), image(), nullptr, {}, nullptr, nullptr);
        serial.processImageWrapper(ctx);
    });
    serialInside.get_future().wait();

    // While the serial effect holds the lock, two free effects get in and even
    // meet each other inside processImage.
    std::atomic<int> freeActive{0}, freePeak{0}, arrived{0};
    std::atomic<bool> met[2] = {false, false};
    std::vector<std::thread> free;
    for (int t = 0; t < 2; ++t) {
        free.emplace_back([&, t] {
            ProbeEffect effect(kFreeId, freeActive, freePeak);
            effect.inside = [&](EffectCallContext&) {
                ++arrived;
                const auto until = std::chrono::steady_clock::now() + kDeadlock;
                while (arrived.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                met[t] = arrived.load() == 2;
                return true;
            };
            EffectCallContext ctx(image(), image(), nullptr, {}, nullptr, nullptr);
            effect.processImageWrapper(ctx);
        });
    }
    for (auto& t : free) t.join();
    othersDone.set_value();
    holder.join();

    EXPECT_TRUE(met[0] && met[1]);
    EXPECT_EQ(freePeak.load(), 2);
    EXPECT_TRUE(serialSawOthersFinish);
}

TEST_F(SerialEffectsTest, SubEffectOfASerialEffectDoesNotWaitForItsParent) {
    std::atomic<int> innerActive{0}, innerPeak{0};
    ProbeEffect outer(kSerialId, active, peak);
    ProbeEffect inner(kOtherSerialId, innerActive, innerPeak);
    outer.inside = [&](EffectCallContext& ctx) { return inner.processImageWrapper(ctx); };

    bool ok = false;
    ASSERT_TRUE(finishesInTime(
        [&] {
            EffectCallContext ctx(image(), image(), nullptr, {}, nullptr, nullptr);
            return outer.processImageWrapper(ctx);
        },
        ok))
        << "nested serial run deadlocked";
    EXPECT_TRUE(ok);
    EXPECT_EQ(innerPeak.load(), 1);

    // The lock is free again: a serial effect on another thread gets it.
    ok = false;
    ASSERT_TRUE(finishesInTime(
        [&] {
            EffectCallContext ctx(image(), image(), nullptr, {}, nullptr, nullptr);
            return inner.processImageWrapper(ctx);
        },
        ok));
    EXPECT_TRUE(ok);
}

TEST_F(SerialEffectsTest, LockIsReleasedWhenTheEffectThrows) {
    ProbeEffect failing(kSerialId, active, peak);
    failing.inside = [](EffectCallContext&) -> bool { throw std::runtime_error("boom"); };
    EffectCallContext ctx(image(), image(), nullptr, {}, nullptr, nullptr);
    EXPECT_THROW(failing.processImageWrapper(ctx), std::runtime_error);

    bool ok = false;
    ASSERT_TRUE(finishesInTime(
        [&] {
            ProbeEffect effect(kSerialId, active, peak);
            EffectCallContext local(image(), image(), nullptr, {}, nullptr, nullptr);
            return effect.processImageWrapper(local);
        },
        ok))
        << "lock still held after an exception";
    EXPECT_TRUE(ok);
}

TEST(EffectStopFlagTest, EffectSeesTheCallersStopRequest) {
    std::atomic<int> active{0}, peak{0};
    ProbeEffect effect(kFreeId, active, peak);
    std::promise<void> started;
    effect.inside = [&](EffectCallContext& ctx) {
        started.set_value();
        const auto until = std::chrono::steady_clock::now() + kDeadlock;
        while (!ctx.isStopRequested() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return ctx.isStopRequested();
    };
    bool stop = false;
    std::future<bool> run = std::async(std::launch::async, [&] {
        EffectCallContext ctx(image(), image(), nullptr, {}, nullptr, &stop);
        return effect.processImageWrapper(ctx);
    });
    started.get_future().wait();
    setStopRequest(stop, true);
    EXPECT_TRUE(run.get());
}

}  // namespace
