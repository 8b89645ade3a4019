// The non-local Bayes denoiser splits each tile into bands of rows that run
// side by side: whatever the bands and the thread count, every sample must
// receive its patch estimates in the order of one pass over the tile, so the
// result keeps the same bits.
#include <gtest/gtest.h>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <cstdlib>
#include <new>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "common/CountingStop.h"
#include "effects/denoise/DenoiseTestSupport.h"
#include "effects/denoise/NlBayes.h"

// The replacements below pair malloc with free themselves; the compiler,
// seeing free where it expects the library's delete, would warn.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// One allocation of the program made to fail: the allocation this many
// allocations on, of whichever thread; -1 fails none. Only the test below
// arms it.
namespace {
std::atomic<long> allocationsBeforeFailure{-1};
}  // namespace

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 &&
        allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0)
        throw std::bad_alloc();
    for (;;) {
        if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Every other form of the same family is replaced too, so that no block
// made by one allocator (the sanitizer's, say) reaches another's free.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vusk {
namespace {

// A planar picture on the 0..255 scale: a slanted ramp with seeded noise,
// and a flat noiseless patch whose groups are large and cannot be inverted.
std::vector<float> noisyPlanes(const NlBayesSize& size, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 12.0f);
    std::vector<float> v(size.whc);
    for (std::uint32_t c = 0; c < size.channels; ++c)
        for (std::uint32_t y = 0; y < size.height; ++y)
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const bool flat = x >= size.width / 2 && y < size.height / 3;
                const float ramp = 40.0f + 3.0f * x + 2.0f * y + 20.0f * c;
                v[c * size.wh + y * size.width + x] = flat ? 128.0f : std::clamp(ramp + noise(gen), 0.0f, 255.0f);
            }
    return v;
}

// The tile denoised by one pass in raster order, group after group; counts
// the groups that could not be inverted into failures.
std::vector<float> denoiseTileInOnePass(const std::vector<float>& noisy, const NlBayesSize& size,
                                        const NlBayesParams& params, unsigned& failures) {
    const std::uint32_t W = size.width, H = size.height, p = params.patchSize;
    const unsigned rows = p * p * size.channels;
    std::vector<float> sum(size.whc, 0.0f), weight(size.wh, 0.0f);
    std::vector<bool> mask(size.wh, false);
    for (std::uint32_t y = params.searchWindow; y + params.searchWindow < H; ++y)
        for (std::uint32_t x = params.searchWindow; x + params.searchWindow < W; ++x) mask[y * W + x] = true;
    std::vector<float> group(rows * 81), estimate(rows * 81), means(rows), covariance(rows * rows);
    std::vector<std::uint32_t> indices(81);
    failures = 0;
    for (std::uint32_t ij = 0; ij < size.wh; ij += params.step) {
        if (!mask[ij]) continue;
        const unsigned m = findSimilarPatches(noisy, ij, size, params, group, estimate, indices);
        estimateGroup(group, estimate, means, covariance, failures, size, params, m);
        for (unsigned n = 0; n < m; ++n) {
            const std::uint32_t a = indices[n];
            unsigned k = 0;
            for (unsigned c = 0; c < size.channels; ++c)
                for (unsigned r = 0; r < p; ++r)
                    for (unsigned s = 0; s < p; ++s, ++k) sum[a + c * size.wh + r * W + s] += estimate[k * m + n];
            for (unsigned r = 0; r < p; ++r)
                for (unsigned s = 0; s < p; ++s) weight[a + r * W + s] += 1.0f;
            for (const std::uint32_t b : {a, a - W, a + W, a - 1, a + 1}) mask[b] = false;
        }
    }
    for (std::size_t c = 0; c < size.channels; ++c)
        for (std::size_t j = 0; j < size.wh; ++j) {
            const std::size_t k = c * size.wh + j;
            sum[k] = weight[j] > 0.0f ? sum[k] / weight[j] : noisy[k];
        }
    return sum;
}

TEST(NlBayesBands, EveryBandSplitAndThreadCountAddsAsOnePass) {
    struct Case {
        std::uint32_t w, h;
        float sigma;
    };
    // Without noise the flat part's groups cannot be inverted.
    const Case cases[] = {{47, 53, 20.0f}, {31, 40, 60.0f}, {40, 36, 0.0f}};
    for (const Case& c : cases) {
        const NlBayesSize size = nlBayesSize(c.w, c.h, 3);
        const NlBayesParams params = nlBayesParams(c.sigma, 3);
        const std::vector<float> noisy = noisyPlanes(size, c.w);
        unsigned failures = 0;
        const std::vector<float> reference = denoiseTileInOnePass(noisy, size, params, failures);
        ASSERT_NE(reference, noisy);
        EXPECT_EQ(failures > 0, c.sigma == 0.0f);
        const std::string failureLine =
            failures > 0 ? "nInverseFailed = " + std::to_string(failures) + "\n" : std::string();
        // Bands thinner than a patch, than a group's reach, cut at a group's
        // reach exactly, not dividing the height, and one band.
        for (const std::uint32_t bandRows : {1u, 2u, 5u, 10u, 11u, 17u, 0u, 1000u})
            for (const int threads : {1, 3, 7}) {
                SCOPED_TRACE(testing::Message()
                             << c.w << "x" << c.h << " bands of " << bandRows << " rows, " << threads << " threads");
                std::vector<float> out;
                testing::internal::CaptureStdout();
                tbb::task_arena(threads).execute([&] { denoiseTile(noisy, out, size, params, bandRows); });
                const std::string printed = testing::internal::GetCapturedStdout();
                EXPECT_EQ(printed, failureLine) << "one line a tile, the failures of all its bands";
                ASSERT_EQ(out.size(), reference.size());
                EXPECT_EQ(std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)), 0);
            }
    }
}

// A tile and the one-pass result a denoise of it must give.
struct TileCase {
    std::uint32_t w, h;
    float sigma;
    std::uint32_t bandRows;
    bool flat = false;  // no noise anywhere: no group can be inverted
};

struct TileReference {
    NlBayesSize size;
    NlBayesParams params;
    std::vector<float> noisy, denoised;
    std::string failureLine;
};

TileReference tileReference(const TileCase& c) {
    TileReference r{nlBayesSize(c.w, c.h, 3), nlBayesParams(c.sigma, 3), {}, {}, {}};
    r.noisy = c.flat ? std::vector<float>(r.size.whc, 128.0f) : noisyPlanes(r.size, c.h);
    unsigned failures = 0;
    r.denoised = denoiseTileInOnePass(r.noisy, r.size, r.params, failures);
    EXPECT_EQ(failures > 0, c.sigma == 0.0f);
    r.failureLine = failures > 0 ? "nInverseFailed = " + std::to_string(failures) + "\n" : std::string();
    return r;
}

// The tile denoised on threads threads, checked against the one pass.
void denoiseAndCompare(const TileCase& c, const TileReference& r, int threads) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bands of " << c.bandRows << " rows, " << threads
                                    << " threads");
    std::vector<float> out;
    testing::internal::CaptureStdout();
    tbb::task_arena(threads).execute([&] { denoiseTile(r.noisy, out, r.size, r.params, c.bandRows); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.failureLine) << "one line a tile, the failures of all its rows";
    EXPECT_EQ(out.size(), r.denoised.size());
    if (out.size() == r.denoised.size()) {
        EXPECT_EQ(std::memcmp(out.data(), r.denoised.data(), out.size() * sizeof(float)), 0);
    }
}

TEST(NlBayesBands, BandsOfEverySizeOnEveryThreadCountAddAsOnePass) {
    // Bands started as the scan decides their rows run side by side with it
    // and with each other: they keep the bits of one pass, and the failures
    // of the rows each band owns are told once a tile.
    const TileCase cases[] = {
        {33, 120, 25.0f, 1000},                          // one band
        {33, 120, 25.0f, 40},                            // bands of their own
        {40, 36, 0.0f, 1000},                            // failures in the flat part, counted by the rows owned
        {30, 80, 0.0f, 1000, true}, {47, 53, 20.0f, 0},  // bands chosen from the thread count
        {25, 90, 60.0f, 11},                             // bands thinner than a group's reach
        {80, 400, 25.0f, 3},                             // many bands, each a few rows
    };
    for (const TileCase& c : cases) {
        const TileReference r = tileReference(c);
        for (const int threads : {1, 2, 3, 15})
            for (int round = 0; round < 3; ++round) denoiseAndCompare(c, r, threads);
    }
}

TEST(NlBayesBands, TheWholePassKeepsItsBitsOnEveryThreadCount) {
    // Tiles and bands of every size run together, a few tiles at a time; the
    // pixel road, apart, in place and mixed in, agrees with itself on one
    // thread.
    const auto in = test::makeRandomImage(97, 74, 12, -0.1f, 1.1f);
    for (std::size_t i = 0; i < in->area(); ++i) {
        const int x = static_cast<int>(i % 97), y = static_cast<int>(i / 97);
        PixelRGB<float>& px = in->data()[i];
        px = {0.3f * px.r + 0.005f * x, 0.3f * px.g + 0.008f * y, 0.3f * px.b + 0.4f};
    }
    struct Result {
        std::shared_ptr<test::RgbImage> apart, inPlace, blended;
    };
    const auto run = [&](int threads) {
        Result r{test::makeImage(97, 74), std::make_shared<test::RgbImage>(*in), std::make_shared<test::RgbImage>(*in)};
        tbb::task_arena(threads).execute([&] {
            nlBayesDenoise(in->data(), r.apart->data(), 97, 74, 0.15f);
            nlBayesDenoise(r.inPlace->data(), r.inPlace->data(), 97, 74, 0.15f);
            nlBayesDenoiseBlend(r.blended->data(), 97, 74, 0.15f, 0.6f);
        });
        return r;
    };
    const Result one = run(1);
    ASSERT_NE(std::memcmp(one.apart->data(), in->data(), in->sizeInBytes()), 0);
    EXPECT_EQ(std::memcmp(one.inPlace->data(), one.apart->data(), in->sizeInBytes()), 0) << "in place";
    for (const int threads : {2, 3, 7, 15}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const Result r = run(threads);
        EXPECT_EQ(std::memcmp(r.apart->data(), one.apart->data(), in->sizeInBytes()), 0);
        EXPECT_EQ(std::memcmp(r.inPlace->data(), one.apart->data(), in->sizeInBytes()), 0);
        EXPECT_EQ(std::memcmp(r.blended->data(), one.blended->data(), in->sizeInBytes()), 0);
    }
}

// A memory failure anywhere in a tile's run, in its scan or in one of its
// bands, ends the call with that failure once every band has stopped: a
// scan that fails half way leaves no band waiting for rows it never
// decides, and nothing the bands use goes before they end. The run after
// the failures is whole again.
TEST(NlBayesConcurrency, AFailingTileRunThrowsOnceItsBandsHaveStopped) {
    const NlBayesSize size = nlBayesSize(60, 160, 3);
    const NlBayesParams params = nlBayesParams(30.0f, 3);
    const std::vector<float> noisy = noisyPlanes(size, 7);
    tbb::task_arena arena(4);
    // Bands of 100 rows start before the scan has decided all their rows.
    const auto run = [&](std::vector<float>& out) {
        arena.execute([&] { denoiseTile(noisy, out, size, params, 100); });
    };
    std::vector<float> reference;
    run(reference);
    // How many allocations one run makes, roughly (the bands' share varies).
    constexpr long kMany = 1L << 40;
    allocationsBeforeFailure = kMany;
    std::vector<float> counted;
    run(counted);
    const long made = kMany - allocationsBeforeFailure.exchange(-1);
    ASSERT_GT(made, 20);
    for (int k = 0; k < 20; ++k) {
        const long n = made * k / 24;
        std::vector<float> out;
        bool threw = false;
        allocationsBeforeFailure = n;
        try {
            run(out);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        allocationsBeforeFailure = -1;
        EXPECT_TRUE(threw) << "allocation " << n << " of " << made;
    }
    std::vector<float> again;
    run(again);
    EXPECT_EQ(again, reference);
}

// A stop wherever it comes, in a tile's scan or in its bands, ends the call with the stop once every band under
// way has left: each thread computes at most one reference row after the
// stop, no band is left waiting, and the run after the stops is whole again.
TEST(NlBayesConcurrency, AStopEndsTheTileRunWithinARowOfEveryBand) {
    const NlBayesSize size = nlBayesSize(60, 160, 3);
    const NlBayesParams params = nlBayesParams(30.0f, 3);
    const std::vector<float> noisy = noisyPlanes(size, 9);
    constexpr int kThreads = 4;
    tbb::task_arena arena(kThreads);
    // Bands of 40 rows, started while the scan goes on.
    const auto run = [&](std::vector<float>& out, const ImageProcessingStatus* status) {
        std::packaged_task<void()> task(
            [&] { arena.execute([&] { denoiseTile(noisy, out, size, params, 40, status); }); });
        std::future<void> done = task.get_future();
        std::thread thread(std::move(task));
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "a stopped tile run did not return";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        thread.join();
        done.get();
    };
    std::vector<float> reference;
    run(reference, nullptr);
    const test::CountingStop counted(INT_MAX);
    std::vector<float> whole;
    run(whole, &counted);
    EXPECT_EQ(whole, reference);
    const int asked = counted.asked();
    // The scan's rows, and every band's reference rows.
    ASSERT_GT(asked, static_cast<int>(2 * size.height));
    for (const int goOnFor : {1, asked / 10, asked / 3, asked / 2, asked * 9 / 10}) {
        SCOPED_TRACE(testing::Message() << "stop after " << goOnFor << " of " << asked << " questions");
        const test::CountingStop stop(goOnFor);
        std::vector<float> out;
        EXPECT_THROW(run(out, &stop), ImageProcessingStatus::cancelException);
        EXPECT_LE(stop.asked(), goOnFor + 1 + kThreads);
    }
    std::vector<float> again;
    run(again, nullptr);
    EXPECT_EQ(again, reference);
}

}  // namespace
}  // namespace vusk
