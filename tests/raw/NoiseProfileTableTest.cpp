/*
 * Pins the noise profile table, a map from camera name to records keyed by ISO with three a and
 * three b coefficients each, against names, counts and values written out here. The name list is
 * checked first for order and distinctness, then serves as the reference for the table's keys;
 * later tests check chosen records bit for bit, statistics over all records, and which cameras
 * have equal data. The tests only read the table and can run in any order. The totals describe the
 * whole table, so adding or changing one record can require new numbers in several tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "profiles/CamerasProfiles.h"
#include "raw/NoiseProfileTable.h"

namespace vusk {
namespace {

using Records = std::map<int, noiseprofile_data_t>;

// Comparing bit patterns as integers tells 0.0f from -0.0f, which compare equal as floats, and
// lets a NaN equal itself.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The six coefficients of a record in the order a[0..2], b[0..2].
std::vector<float> members(const noiseprofile_data_t& r) { return {r.a[0], r.a[1], r.a[2], r.b[0], r.b[1], r.b[2]}; }

// A camera's records as one string of ISO keys and coefficient bits, so that
// cameras with identical records compare equal.
std::string fingerprint(const Records& records) {
    // The map iterates in ascending ISO order, so equal records give equal strings whatever order
    // they were inserted in. The separators keep neighbouring numbers from running together, and
    // going through the bits avoids the rounding of printing floats as decimals.
    std::string s;
    for (const auto& [iso, r] : records) {
        s += std::to_string(iso) + ":";
        for (float v : members(r)) s += std::to_string(bits(v)) + ",";
    }
    return s;
}

TEST(NoiseProfileTable, CameraNamesKeepByteOrderAndStayDistinctWhenCanonized) {
    const auto& names = noiseProfileCameraNames();
    std::set<std::string> canonical;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A strictly negative comparison rules out duplicates as well as disorder. Byte order is
        // also how a map keyed by std::string sorts, which lets the next test walk the table and
        // this list in step.
        if (i > 0) {
            EXPECT_LT(std::strcmp(names[i - 1], names[i]), 0) << names[i];
        }
        std::string name = names[i];
        CamerasProfiles::canonizeName(name);
        canonical.insert(name);
    }
    // Two names that canonize to the same string would collapse into one set entry and leave the
    // count short.
    EXPECT_EQ(canonical.size(), kNoiseProfileCameraCount);
    EXPECT_STREQ(names.front(), "Canon EOS 1000D");
    EXPECT_STREQ(names.back(), "YI TECHNOLOGY M1");
}

TEST(NoiseProfileTable, HoldsEveryListedCameraAndNoOtherWithItsIsoKeys) {
    const NoiseProfileTable& table = noiseProfileTable();
    const auto& names = noiseProfileCameraNames();
    // This has to stop the test on a mismatch: the three-iterator std::equal below takes one name
    // for each table entry and never checks where the name list ends.
    ASSERT_EQ(table.size(), kNoiseProfileCameraCount);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), names.begin(), [](const auto& entry, const char* name) {
        return entry.first == name;
    })) << "the table's keys are the listed cameras in their order";

    // fewest starts above any expected record count, so the first camera replaces it; the largest
    // count expected below is 38.
    std::size_t records = 0, fewest = 1000, most = 0, lowestAt100 = 0;
    std::set<int> isos;
    for (const auto& [camera, byIso] : table) {
        records += byIso.size();
        fewest = std::min(fewest, byIso.size());
        most = std::max(most, byIso.size());
        EXPECT_TRUE(byIso.count(400)) << camera << " has no ISO 400";
        // The first key of the ordered map is the camera's lowest ISO. The emptiness check comes
        // first because begin() of an empty map must not be dereferenced.
        if (!byIso.empty() && byIso.begin()->first == 100) ++lowestAt100;
        for (const auto& entry : byIso) isos.insert(entry.first);
    }
    EXPECT_EQ(records, 4028u);
    EXPECT_EQ(fewest, 4u);
    EXPECT_EQ(most, 38u);
    EXPECT_EQ(table.at("Nikon D50").size(), 4u);
    EXPECT_EQ(table.at("Olympus E-1").size(), 4u);
    EXPECT_EQ(table.at("Nikon D7500").size(), 38u);
    EXPECT_EQ(lowestAt100, 150u);
    const std::set<int> expectedIsos = {
        31,    40,    50,    60,    63,     64,     79,     80,     100,    125,    126,    140,    159,    160,
        200,   250,   280,   320,   400,    500,    560,    640,    800,    1000,   1100,   1250,   1600,   2000,
        2200,  2500,  3200,  4000,  4032,   4500,   5000,   5080,   6400,   8000,   8063,   9000,   9051,   10000,
        10159, 12500, 12800, 16000, 16127,  18000,  20000,  20319,  25600,  32000,  36000,  40000,  51200,  64000,
        64508, 80000, 81200, 81275, 101597, 102400, 128000, 160000, 204800, 256000, 409600, 819200, 1638400};
    // This is the union over all cameras, so it catches a mistyped or new ISO key but not a known
    // key stored under the wrong camera; the record totals and the single-camera checks narrow
    // that down.
    EXPECT_EQ(isos, expectedIsos);

    // Nominal and exact third stops side by side, and a gap of four stops.
    std::vector<int> d5000;
    for (const auto& entry : table.at("Nikon D5000")) d5000.push_back(entry.first);
    EXPECT_EQ(d5000, (std::vector<int>{100,  125,  126,  159,  160,  200,  250,  320,  400,  500,  640, 800,
                                       1000, 1250, 1600, 2000, 2500, 3200, 4000, 4032, 5000, 5080, 6400}));
    const Records& d610 = table.at("Nikon D610");
    const auto after8063 = std::next(d610.find(8063));
    // Neighbours in the ordered map are neighbouring ISOs, so this shows that the camera has no
    // record between 8063 and 101597.
    ASSERT_NE(after8063, d610.end());
    EXPECT_EQ(after8063->first, 101597);
    EXPECT_EQ(std::prev(d610.end(), 2)->first, 128000);
    EXPECT_EQ(d610.rbegin()->first, 256000);
}

TEST(NoiseProfileTable, TellingRecordsAreStoredBitForBit) {
    struct Case {
        const char* camera;
        int iso;
        float a[3];
        float b[3];
    };
    // The cases cover both ends of the table, the lowest and highest ISO keys (31 and 1638400),
    // negative coefficients, channels that are zero in a and b alike, and a record with one value
    // repeated across each array.
    const Case cases[] = {
        {"Canon EOS 1000D",
         100,
         {4.71791e-06f, 2.55151e-06f, 5.58581e-06f},
         {3.86212e-08f, 2.94327e-08f, 3.88396e-08f}},
        {"Canon EOS 1100D",
         100,
         {6.18589e-06f, 2.6643e-06f, 4.09058e-06f},
         {-3.78123e-08f, -5.23557e-08f, -1.50271e-08f}},
        {"Canon EOS 400D", 100, {3.74939e-06f, 3.43152e-06f, 0.0f}, {-1.30491e-08f, -1.47261e-07f, 0.0f}},
        {"Panasonic DMC-G3", 250, {0.0f, 3.18527e-05f, 1.71309e-05f}, {0.0f, -5.15829e-06f, -1.56452e-07f}},
        {"Panasonic DMC-GX1", 160, {0.0f, 7.72224e-06f, 0.0f}, {0.0f, -6.88877e-08f, 0.0f}},
        {"Pentax K-5", 80, {2.03116e-06f, 2.03116e-06f, 2.03116e-06f}, {-3.02042e-08f, -3.02042e-08f, -3.02042e-08f}},
        {"Sony NEX-C3", 200, {6.29676e-06f, 3.94853e-06f, -3.91774e-06f}, {-9.38474e-09f, -4.73816e-08f, 1.84055e-06f}},
        {"Nikon D810", 31, {1.91419e-06f, 1.04305e-06f, 1.65267e-06f}, {-1.83694e-09f, -1.38797e-09f, 1.30123e-09f}},
        {"Nikon D4", 16127, {0.000229929f, 0.000108231f, 0.000190459f}, {3.17067e-07f, 2.84562e-07f, 3.41207e-07f}},
        {"Nikon D5100", 25600, {0.0593756f, -0.0139091f, -0.00793148f}, {0.00162591f, 0.0118276f, 0.0122968f}},
        {"Nikon D7500", 1638400, {0.0335151f, 0.0421592f, 0.0224355f}, {0.00106061f, -0.000605176f, 0.00157024f}},
        {"YI TECHNOLOGY M1",
         25600,
         {0.00151565f, 0.000574055f, 0.00117894f},
         {8.15014e-07f, 6.89013e-07f, 6.80076e-07f}},
        // The record after a telling one that the lookup interpolates towards.
        {"Panasonic DMC-G3", 320, {0.0f, 1.43066e-05f, 1.94722e-05f}, {0.0f, -2.26632e-07f, 1.83958e-07f}},
    };
    const NoiseProfileTable& table = noiseProfileTable();
    for (const Case& c : cases) {
        const auto camera = table.find(c.camera);
        // Lookup goes through find and a fatal assertion, so a missing camera or ISO ends the test
        // with its name before the end iterator is dereferenced.
        ASSERT_NE(camera, table.end()) << c.camera;
        const auto record = camera->second.find(c.iso);
        ASSERT_NE(record, camera->second.end()) << c.camera << " " << c.iso;
        for (int k = 0; k < 3; ++k) {
            // The literals must round to exactly the stored floats; a difference in the last bit
            // fails, as does a zero of the other sign.
            EXPECT_EQ(bits(record->second.a[k]), bits(c.a[k])) << c.camera << " " << c.iso << " a" << k;
            EXPECT_EQ(bits(record->second.b[k]), bits(c.b[k])) << c.camera << " " << c.iso << " b" << k;
        }
    }
    EXPECT_EQ(table.begin()->first, "Canon EOS 1000D");
    EXPECT_EQ(table.begin()->second.begin()->first, 100);
    EXPECT_EQ(table.rbegin()->first, "YI TECHNOLOGY M1");
    EXPECT_EQ(table.rbegin()->second.rbegin()->first, 25600);
    EXPECT_EQ(table.at("Nikon D7500").rbegin()->first, 1638400);
}

TEST(NoiseProfileTable, CoefficientsKeepTheirRangesSignsAndZeroChannels) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Both vectors follow the order of members(): entries 0 to 2 are a, 3 to 5 are b. Starting
    // from the infinities makes the first value seen replace both bounds.
    std::vector<float> lowest(6, kInf), highest(6, -kInf);
    int negative[6] = {}, negativeA = 0;
    float smallest = kInf;
    std::set<std::string> channel0Zero, channel2Zero, oneValuePerArray;
    int gx1BothOuterZero = 0;
    for (const auto& [camera, byIso] : noiseProfileTable()) {
        // Each flag starts true and is cleared by the first record that breaks its property, so a
        // camera is listed below only if all its records have it.
        bool all0 = true, all2 = true, oneValue = true;
        for (const auto& [iso, r] : byIso) {
            const std::vector<float> v = members(r);
            for (std::size_t m = 0; m < 6; ++m) {
                // Zero is allowed separately because isnormal rejects it. What fails is NaN,
                // infinity, a subnormal or a negative zero.
                EXPECT_TRUE(std::isfinite(v[m]) && (v[m] == 0.0f || std::isnormal(v[m])) && bits(v[m]) != bits(-0.0f))
                    << camera << " " << iso << " member " << m;
                lowest[m] = std::min(lowest[m], v[m]);
                highest[m] = std::max(highest[m], v[m]);
                if (v[m] < 0.0f) ++negative[m];
                // This is the smallest nonzero magnitude across all six members; without the zero
                // test, the zero channels would bring it down to 0.
                if (v[m] != 0.0f) smallest = std::min(smallest, std::fabs(v[m]));
            }
            // A channel is zero in both arrays or in neither, so code may test either coefficient
            // to find a zero channel. Channel 1 is never zero, as the next check shows.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(r.a[c] == 0.0f, r.b[c] == 0.0f) << camera << " " << iso << ": a and b of channel " << c;
            EXPECT_NE(r.a[1], 0.0f) << camera << " " << iso;
            // The condition adds 0 or 1, so a record counts once however many of its a values are
            // negative.
            negativeA += r.a[0] < 0.0f || r.a[1] < 0.0f || r.a[2] < 0.0f;
            all0 = all0 && r.a[0] == 0.0f;
            all2 = all2 && r.a[2] == 0.0f;
            oneValue = oneValue && r.a[0] == r.a[1] && r.a[1] == r.a[2] && r.b[0] == r.b[1] && r.b[1] == r.b[2];
            if (camera == "Panasonic DMC-GX1") {
                const bool outerZero = r.a[0] == 0.0f && r.a[2] == 0.0f;
                gx1BothOuterZero += outerZero;
                // The expectation works both ways: ISO 160 must have both outer channels zero, and
                // any record from 500 to 1250 must have at least one nonzero. That is why this
                // camera is missing from the all-zero sets below and has its own count.
                EXPECT_EQ(outerZero, iso < 500 || iso > 1250) << "Panasonic DMC-GX1 " << iso;
            }
            if (r.a[1] < 0.0f) {
                EXPECT_EQ(camera, "Nikon D5100");
                EXPECT_EQ(iso, 25600);
            }
        }
        if (all0) channel0Zero.insert(camera);
        if (all2) channel2Zero.insert(camera);
        if (oneValue) oneValuePerArray.insert(camera);
    }
    // These compare exactly. The lowest value of 0 for the first member says that a[0] is never
    // negative, in agreement with its count of 0 below.
    EXPECT_EQ(lowest,
              (std::vector<float>{0.0f, -0.0139091f, -0.00793148f, -4.98813e-05f, -0.000605176f, -2.67662e-05f}));
    EXPECT_EQ(highest, (std::vector<float>{0.0593756f, 0.0421592f, 0.0224355f, 0.00162591f, 0.0118276f, 0.0122968f}));
    EXPECT_EQ(smallest, 4.06646e-11f);
    EXPECT_EQ(negative[3], 626);
    EXPECT_EQ(negative[4], 720);
    EXPECT_EQ(negative[5], 420);
    EXPECT_EQ(negative[0], 0);
    EXPECT_EQ(negative[1], 1);
    // No a[0] is negative, and the one record with a negative a[1] has a negative a[2] too, as its
    // stored values above show. So all 24 records counted here have a negative a[2].
    EXPECT_EQ(negativeA, 24);
    EXPECT_EQ(channel0Zero, (std::set<std::string>{"Panasonic DMC-G3"}));
    EXPECT_EQ(channel2Zero,
              (std::set<std::string>{"Canon EOS 400D", "Canon EOS 500D", "Nikon D7000", "Nikon D800E", "Olympus E-3",
                                     "Olympus XZ-1", "Panasonic DMC-G2", "Panasonic DMC-G5", "Pentax K-7",
                                     "Sony DSC-RX100", "Sony DSLR-A200"}));
    EXPECT_EQ(gx1BothOuterZero, 15);
    EXPECT_EQ(oneValuePerArray, (std::set<std::string>{"Canon EOS 20D", "Canon EOS 350D", "Nikon D800", "Olympus E-M5",
                                                       "Olympus E-PL1", "Pentax K-5", "Pentax K100D",
                                                       "Pentax K100D Super", "Sony DSLR-A700", "Sony NEX-6"}));
}

TEST(NoiseProfileTable, SevenGroupsOfCamerasShareIdenticalRecords) {
    std::map<std::string, std::set<std::string>> byRecords;
    // The fingerprint covers every ISO key and coefficient, so cameras meet under one key only if
    // their whole record sets agree; a single extra ISO keeps them apart.
    for (const auto& [camera, byIso] : noiseProfileTable()) byRecords[fingerprint(byIso)].insert(camera);
    std::set<std::set<std::string>> shared;
    for (const auto& [records, cameras] : byRecords)
        if (cameras.size() > 1) shared.insert(cameras);
    const std::set<std::set<std::string>> expected = {
        {"Canon EOS 5DS", "Canon EOS 5DS R"},
        {"Fujifilm X-E2", "Fujifilm X-T1"},
        {"Fujifilm X100S", "Fujifilm X100T"},
        {"Nikon 1 J1", "Nikon 1 J2", "Nikon 1 S1", "Nikon 1 V1"},
        {"Olympus E-30", "Olympus E-600", "Olympus E-620"},
        {"Olympus E-PL5", "Olympus E-PL6"},
        {"Pentax K100D", "Pentax K100D Super"},
    };
    // Comparing sets of sets ignores the order in which groups and names are written, but fails if
    // a group gains or loses a camera, or if a new group appears.
    EXPECT_EQ(shared, expected);
}

}  // namespace
}  // namespace vusk
