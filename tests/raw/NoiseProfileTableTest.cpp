#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "profiles/CamerasProfiles.h"
#include "raw/NoiseProfileTable.h"

namespace vusk {
namespace {

TEST(NoiseProfileTable, CameraNamesKeepByteOrderAndStayDistinctWhenCanonized) {
    const auto& names = noiseProfileCameraNames();
    std::set<std::string> canonical;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(std::strcmp(names[i - 1], names[i]), 0) << names[i];
        }
        std::string name = names[i];
        CamerasProfiles::canonizeName(name);
        canonical.insert(name);
    }
    EXPECT_EQ(canonical.size(), kNoiseProfileCameraCount);
    EXPECT_STREQ(names.front(), "Canon EOS 1000D");
    EXPECT_STREQ(names.back(), "YI TECHNOLOGY M1");
}

TEST(NoiseProfileTable, RecordsAreStoredBitForBit) {
    struct Case {
        const char* camera;
        int iso;
        float a[3];
        float b[3];
    };
    const Case cases[] = {
        {"Canon EOS 1000D", 100, {4.71791e-06f, 2.55151e-06f, 5.58581e-06f}, {3.86212e-08f, 2.94327e-08f, 3.88396e-08f}},
        {"Canon EOS 400D", 100, {3.74939e-06f, 3.43152e-06f, 0.0f}, {-1.30491e-08f, -1.47261e-07f, 0.0f}},
        {"Nikon D5100", 25600, {0.0593756f, -0.0139091f, -0.00793148f}, {0.00162591f, 0.0118276f, 0.0122968f}},
        {"Nikon D7500", 1638400, {0.0335151f, 0.0421592f, 0.0224355f}, {0.00106061f, -0.000605176f, 0.00157024f}},
        {"Panasonic DMC-GX1", 160, {0.0f, 7.72224e-06f, 0.0f}, {0.0f, -6.88877e-08f, 0.0f}},
        {"YI TECHNOLOGY M1", 25600, {0.00151565f, 0.000574055f, 0.00117894f}, {8.15014e-07f, 6.89013e-07f, 6.80076e-07f}},
    };
    const NoiseProfileTable& table = noiseProfileTable();
    for (const Case& c : cases) {
        const auto camera = table.find(c.camera);
        ASSERT_NE(camera, table.end()) << c.camera;
        const auto record = camera->second.find(c.iso);
        ASSERT_NE(record, camera->second.end()) << c.camera;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(record->second.a[k]), std::bit_cast<std::uint32_t>(c.a[k]))
                << c.camera << " a" << k;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(record->second.b[k]), std::bit_cast<std::uint32_t>(c.b[k]))
                << c.camera << " b" << k;
        }
    }
    EXPECT_EQ(table.begin()->first, "Canon EOS 1000D");
    EXPECT_EQ(table.rbegin()->first, "YI TECHNOLOGY M1");
    EXPECT_EQ(table.rbegin()->second.rbegin()->first, 25600);
}

TEST(NoiseProfileTable, EveryTableCameraIsKnownAndACameraWithoutRecordsIsUnknown) {
    const auto& names = noiseProfileCameraNames();
    const std::set<std::string> known(names.begin(), names.end());
    for (const auto& [camera, records] : noiseProfileTable()) {
        EXPECT_TRUE(known.count(camera)) << camera;
        EXPECT_FALSE(records.empty()) << camera;
    }
    EXPECT_TRUE(known.count("Canon EOS 100D"));
    EXPECT_EQ(noiseProfileTable().count("Canon EOS 100D"), 0u);
    EXPECT_EQ(noiseProfileTable().count("Vusk Test Camera"), 0u);
}

}  // namespace
}  // namespace vusk
