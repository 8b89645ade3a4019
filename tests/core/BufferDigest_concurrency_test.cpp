/*
 * Computes one buffer's band digest under several TBB thread limits and expects the
 * single-threaded result each time.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/BufferDigest.h"

namespace vusk {
namespace {

TEST(BufferDigestConcurrencyTest, DoesNotDependOnTheNumberOfThreads) {
    std::vector<std::uint8_t> bytes(20 * kDigestBandBytes + 333);
    // Without the shifted term the bytes would repeat every 256.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
    const auto digest = [&] {
        Sha3 sha;
        addBandDigests(sha, bytes.data(), bytes.size());
        return sha.getHash();
    };
    std::string one;
    {
        // The limit lasts only as long as this object. The lowest live limit wins, so it must end
        // before larger ones are tried.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        one = digest();
    }
    for (std::size_t threads : {2u, 3u, 16u}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        EXPECT_EQ(digest(), one) << threads << " threads";
    }
    EXPECT_EQ(digest(), one);
}

}  // namespace
}  // namespace vusk
