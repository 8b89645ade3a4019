#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include "core/StopFlag.h"
#include "hdr/BracketFixtures.h"
#include "hdr/MakeHDR.h"

namespace vusk {
namespace {

using Phase = HDRMergingPhaseName;

class MakeHDRCancel : public testing::Test {
protected:
    void SetUp() override {
        // OpenCV's own worker pool and OpenCL runtime are not instrumented for
        // the race checker; the merge's own threads are what is under test.
        cv::setNumThreads(0);
        cv::ocl::setUseOpenCL(false);
        for (const auto& [name, stops] : {std::pair{"a.jpg", -1.0}, {"b.jpg", 0.0}, {"c.jpg", 1.0}})
            bracket_.push_back(test::writeSmallBracketFrame(dir_ / name, stops));
    }
    void TearDown() override { cv::setNumThreads(-1); }

    test::TempDir dir_;
    std::vector<std::string> bracket_;
};

// The host's thread sets the flag while the merge waits in its phase report,
// so the merge meets it at the first checkpoint after that phase.
TEST_F(MakeHDRCancel, FlagSetFromAnotherThreadStopsAtTheNextCheckpoint) {
    struct Case {
        const char* name;
        bool pseudoBracket;
        Phase cancelAt;
        std::vector<Phase> phases;
    };
    const std::vector<Case> cases = {
        {"before the first frame opens", false, Phase::LOADING, {Phase::LOADING}},
        {"after alignment", false, Phase::ALIGNING, {Phase::LOADING, Phase::ALIGNING}},
        {"after deghosting", false, Phase::DEGHOSTING, {Phase::LOADING, Phase::ALIGNING, Phase::DEGHOSTING}},
        {"after merging", false, Phase::MERGING, {Phase::LOADING, Phase::ALIGNING, Phase::DEGHOSTING, Phase::MERGING}},
        {"pseudo-bracket after merging", true, Phase::MERGING, {Phase::LOADING, Phase::MERGING}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDRSettings settings;
        settings.align = true;
        settings.deghost = true;
        settings.refIdx = 1;
        std::promise<void> reached, stored;
        std::thread host([&] {
            reached.get_future().wait();
            setStopRequest(settings.cancel, true);
            stored.set_value();
        });
        std::future<void> storedFuture = stored.get_future();
        std::vector<Phase> phases;
        const std::vector<std::string> paths = c.pseudoBracket ? std::vector<std::string>{bracket_[1]} : bracket_;
        const HDRResult r = make_HDR(paths, settings, {0, 0}, [&](Phase p) {
            phases.push_back(p);
            if (p != c.cancelAt) return;
            reached.set_value();
            storedFuture.wait();
        });
        host.join();
        EXPECT_FALSE(r.first);
        EXPECT_FALSE(r.second);
        EXPECT_EQ(phases, c.phases);
    }
}

// A flag set at any moment of the run: the merge ends either complete or
// empty, never half made.
TEST_F(MakeHDRCancel, FlagSetAtAnyMomentGivesAWholeResultOrNone) {
    HDRSettings settings;
    settings.align = true;
    settings.deghost = true;
    std::thread host([&] { setStopRequest(settings.cancel, true); });
    const HDRResult r = make_HDR(bracket_, settings, {0, 0}, nullptr);
    host.join();
    EXPECT_EQ(r.first != nullptr, r.second != nullptr);
    if (r.first) {
        EXPECT_EQ(r.first->size(), r.second->size());
    }
}

}  // namespace
}  // namespace vusk
