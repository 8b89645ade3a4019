/*
 * Registers steps out of order and checks that start-up calls them by stage, models before
 * profiles before processors, and that tear-down calls them backwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/StartupSteps.h"

using namespace vusk;

TEST(StartupStepsTest, StagesRunInOrderAndTearDownInReverse) {
    // Static, so that the step functions can use it without a capture and it still exists if they
    // run after this test.
    static std::vector<std::string> calls;
    calls.clear();
    const auto step = [](StartupStage stage, std::string name) {
        return StartupStep{stage,
                           [name](const SVuskContext* context) { calls.push_back(name + (context ? "+" : "-")); },
                           [name] { calls.push_back("~" + name); }};
    };
    // Registered against their order, as load order across files is not defined.
    registerStartupStep(step(StartupStage::Processors, "processors"));
    registerStartupStep(step(StartupStage::Models, "models"));
    registerStartupStep(step(StartupStage::Profiles, "profiles"));
    // A step with two empty functions must be skipped, not called.
    registerStartupStep({StartupStage::Models, {}, {}});

    runStartupSteps(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"models-", "profiles-", "processors-"}));
    calls.clear();
    runTearDownSteps();
    EXPECT_EQ(calls, (std::vector<std::string>{"~processors", "~profiles", "~models"}));
}
