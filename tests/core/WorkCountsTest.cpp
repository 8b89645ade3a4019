/*
 * Records bumps under a mix of kinds, owners and parts, then reads the counts back before and
 * after one owner is forgotten.
 */
#include "core/WorkCounts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vusk {
namespace {

TEST(WorkCounts, KeepsKindsOwnersAndPartsApartAndForgetsOneOwnerWhole) {
    // Owners are told apart by address alone: both objects hold 0, so a count keyed on the value
    // would merge them.
    const int first = 0, second = 0;
    struct Bump {
        Work kind;
        const void* owner;
        int part;
    };
    const Bump bumps[] = {
        {Work::TableFill, &first, 0},  {Work::TableFill, &first, 0},  {Work::TableFill, &first, 1},
        {Work::CurveBuild, &first, 0}, {Work::TableFill, &second, 0},
    };
    for (const Bump& b : bumps) work_counts::bump(b.kind, b.owner, b.part);
    struct Case {
        Work kind;
        const void* owner;
        int part;
        std::uint64_t before, after;  // before and after first is forgotten
    };
    // The first row was bumped twice, so it reads 2 and then 0. Part 0 of second reads 1 both
    // times, since forgetting first must not reach it.
    const Case cases[] = {
        {Work::TableFill, &first, 0, 2, 0},   {Work::TableFill, &first, 1, 1, 0},  {Work::CurveBuild, &first, 0, 1, 0},
        {Work::Computation, &first, 0, 0, 0}, {Work::TableFill, &second, 0, 1, 1}, {Work::TableFill, &second, 1, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(work_counts::count(c.kind, c.owner, c.part), c.before);
    work_counts::forget(&first);
    for (const Case& c : cases) EXPECT_EQ(work_counts::count(c.kind, c.owner, c.part), c.after);
    work_counts::forget(&second);
    EXPECT_EQ(work_counts::count(Work::TableFill, &second), 0u);
    // Forgetting what holds nothing is harmless.
    work_counts::forget(&second);
}

}  // namespace
}  // namespace vusk
