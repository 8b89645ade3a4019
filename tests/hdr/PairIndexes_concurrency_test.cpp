// The match indexes of a bracket's pairs, built side by side, are the trees
// one thread builds one after the other: the same matches, and the thread's
// random generator left where that thread's would be.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "hdr/FeatureLibrary.h"
#include "hdr/FeatureMatching.h"

namespace vusk {
namespace {

// The fill draws from a generator of its own, so making test data never moves cv::theRNG(). With
// no rows the matrix stays empty but keeps its 128 columns.
cv::Mat randomDescriptors(int rows, std::uint64_t seed) {
    cv::Mat d(rows, 128, CV_32F);
    if (rows > 0) cv::RNG(seed).fill(d, cv::RNG::UNIFORM, 0.0, 1.0);
    return d;
}

// What the runs are compared by: the generator's state after building, and the flattened search
// results.
struct Built {
    std::uint64_t stateAfter = 0;
    // Every pair's two best matches both ways, as trainIdx and distance.
    std::vector<std::vector<float>> matches;
};

// Zero threads means the plain loop over buildPairIndexes, which serves as the baseline; any other
// count runs buildPairIndexesInOrder in an arena of that size.
Built buildAndSearch(const std::vector<std::pair<int, int>>& sizes, std::uint64_t seed, int threads) {
    std::vector<PairMatching> pairs(sizes.size());
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        pairs[p].earlierDescriptors = randomDescriptors(sizes[p].first, 100 + p);
        pairs[p].laterDescriptors = randomDescriptors(sizes[p].second, 200 + p);
    }
    Built built;
    // Both ways of building must start from the same state, or neither the trees nor the final
    // states could be compared.
    cv::theRNG().state = seed;
    if (threads == 0) {
        for (PairMatching& pair : pairs) buildPairIndexes(pair);
    } else {
        tbb::task_arena(threads).execute([&] { buildPairIndexesInOrder(pairs); });
    }
    // Read before searchPair runs, so that only the builds count towards the state.
    built.stateAfter = cv::theRNG().state;
    for (PairMatching& pair : pairs) {
        searchPair(pair);
        std::vector<float> flat;
        for (const auto* lists : {&pair.forward, &pair.reverse})
            for (const std::vector<cv::DMatch>& list : *lists)
                for (const cv::DMatch& m : list) {
                    // A float holds these indexes exactly, since the largest set has 1300
                    // descriptors.
                    flat.push_back(static_cast<float>(m.trainIdx));
                    flat.push_back(m.distance);
                }
        built.matches.push_back(flat);
    }
    return built;
}

TEST(PairIndexesConcurrencyTest, SideBySideIndexesAreThoseOfOneThread) {
    std::string whyNot;
    if (!featureLibrary(whyNot)) GTEST_SKIP() << whyNot;
    const struct Case {
        const char* what;
        std::vector<std::pair<int, int>> sizes;  // earlier and later descriptors a pair
    } cases[] = {
        {"two pairs of different sizes", {{70, 400}, {400, 1300}}},
        {"a pair without descriptors between two", {{50, 60}, {0, 80}, {90, 3}}},
        {"one descriptor each", {{1, 1}}},
        {"no pair", {}},
    };
    for (const Case& c : cases) {
        for (const std::uint64_t seed : {std::uint64_t{0xffffffff}, std::uint64_t{0x5eed1234abcdULL}}) {
            const Built alone = buildAndSearch(c.sizes, seed, 0);
            for (const int threads : {1, 3, 7}) {
                // Scheduling can differ from run to run, so each thread count gets a second try.
                for (int round = 0; round < 2; ++round) {
                    const Built together = buildAndSearch(c.sizes, seed, threads);
                    // A matching state shows that the side by side build used up as many random
                    // draws as the loop did, including for pairs with an empty side.
                    EXPECT_EQ(together.stateAfter, alone.stateAfter) << c.what << ", " << threads << " threads";
                    EXPECT_TRUE(together.matches == alone.matches) << c.what << ", " << threads << " threads";
                }
            }
        }
    }
}

}  // namespace
}  // namespace vusk
