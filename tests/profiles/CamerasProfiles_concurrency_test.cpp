/*
 * Saves one profile, points the shared CamerasProfiles instance at its folder, and lets eight
 * threads query the same camera at once; each has to receive the very same shared record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "common/TestUtil.h"
#include "profiles/CamerasProfiles.h"
#include "profiles/DCPData.h"

namespace fs = std::filesystem;
using namespace vusk;

TEST(CamerasProfilesConcurrencyTest, EightThreadsShareOneLookup) {
    test::TempDir dir;
    DCPData::profile_t p;
    p.colorMatrix1 = dng_matrix::identity(3);
    ASSERT_TRUE(DCPData::saveProfile(p, (dir / "Ricoh GR III.ydcp").string()));
    CamerasProfiles::instance().init({(dir / "none.plist").string(), "", dir.path().string()});

    std::vector<std::shared_ptr<CamerasProfiles::profile_t>> answers(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector is not resized meanwhile, so answers needs
    // no lock.
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = CamerasProfiles::instance().query("Ricoh", "GR III"); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(answers[0]->dcpProfile);
    for (const auto& a : answers) EXPECT_EQ(a, answers[0]);
}
