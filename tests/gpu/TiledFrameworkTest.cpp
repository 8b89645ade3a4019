// The tiled framework: tiling, mirrored and replicated loads, bands by throughput, and what
// a run does when processors fail or the caller cancels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frame/ConsoleStream.h"
#include "gpu/HIFilters.h"

namespace vusk {
namespace {

using hcim::TiledProcessor;
using hcim::TiledProcessorsManager;
using tile_t = TiledProcessor::tile_t;

// Records the bands it is given and, through the filter, writes its id into
// the rows of its tiles; may fail on a chosen tile.
struct FakeProcessor : TiledProcessor {
    // The performance given here is the weight by which the first run shares out the rows.
    FakeProcessor(std::string n, bool host, double perf) : host_(host) {
        name = std::move(n);
        performance = perf;
    }
    bool isCPU() const override { return host_; }
    // The band is noted before any tiles are made, so a run that hands out an empty band still
    // adds an entry. Tests rely on this when they read bands[0] or bands[1] as the first or second
    // run.
    void makeTiles(std::vector<tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
                   std::int32_t rowEnd) override {
        bands.emplace_back(rowBegin, rowEnd);
        TiledProcessor::makeTiles(tiles, width, rowBegin, rowEnd);
    }
    // The counter moves on even when the call throws, so only the one chosen tile fails. It runs
    // on across process calls and isn't reset between them.
    void beginTile(const tile_t& tile) override {
        if (tilesSeen++ == throwOnTile) throw std::runtime_error("broken device");
        TiledProcessor::beginTile(tile);
    }
    bool host_;
    // Counting starts at 0 and goes up, so -1 matches no tile and the processor works normally.
    int throwOnTile = -1;
    int tilesSeen = 0;
    // Pairs of first row and end row, the end not included, one for each makeTiles call.
    std::vector<std::pair<int, int>> bands;
};

// The key doubles as the filter's name, which is how a run finds the processors registered under
// it. The output starts at 0, and an id is a name's length, so with the non-empty names used here
// a 0 marks a pixel nobody wrote.
class MarkFilter : public hcim::HIFilter {
public:
    MarkFilter(std::string key, int w, int h) : HIFilter(w, h), key_(std::move(key)), out(std::size_t(w) * h, 0.0f) {}
    std::string name() const override { return key_; }
    // Only the inner rectangle is written, never the border. Tiles don't overlap there, so
    // processors can write to the shared output without a lock. The id is the length of the name:
    // "good" writes 4 and "broken" writes 6, but "fast" and "slow" can't be told apart.
    void processTile(tile_t& tile, TiledProcessor* processor) override {
        const float id = float(processor->name.size());  // which processor wrote
        for (int y = tile.y; y < tile.y + tile.height; ++y)
            for (int x = tile.x; x < tile.x + tile.width; ++x) out[std::size_t(y) * width + x] = id;
    }
    std::string key_;
    std::vector<float> out;
};

// The manager is one instance shared by all tests, so each test uses a key of its own to keep its
// processors apart. The returned pointer lets a test look at a processor even after the manager
// has dropped it.
std::shared_ptr<FakeProcessor> addFake(const std::string& filter, const std::string& name, bool host, double perf) {
    auto p = std::make_shared<FakeProcessor>(name, host, perf);
    TiledProcessorsManager::instance().addProcessor(filter, p);
    return p;
}

TEST(TiledFramework, TilesCoverTheBandInNearlyEqualShares) {
    struct Case {
        int width, rowBegin, rowEnd, maxW, maxH, border;
        // An empty list stands for no tiles at all, since the expected count is the product of
        // both lengths.
        std::vector<int> widths, heights;  // of the first tile row / column
    };
    // The limits apply to the size without the border: the 1024 square with border 8 stays one
    // tile although its outer side is 1040. Ten rows with at most 4 per tile need three tiles, cut
    // after rows 3 and 6, which gives 3, 3 and 4. A width of 2049 just misses two columns and
    // becomes three of 683.
    const std::vector<Case> cases = {
        {2049, 0, 5, 1024, 1024, 0, {683, 683, 683}, {5}},
        {20, 0, 10, 1024, 4, 0, {20}, {3, 3, 4}},
        {20, 100, 110, 1024, 4, 2, {20}, {3, 3, 4}},
        {1024, 0, 1024, 1024, 1024, 8, {1024}, {1024}},
        {0, 0, 10, 1024, 1024, 0, {}, {}},
        {10, 5, 5, 1024, 1024, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<tile_t> tiles;
        hcim::makeTiles(tiles, c.width, c.rowBegin, c.rowEnd, c.maxW, c.maxH, c.border);
        ASSERT_EQ(tiles.size(), c.widths.size() * c.heights.size());
        int y = c.rowBegin;
        for (std::size_t j = 0; j < c.heights.size(); ++j) {
            int x = 0;
            for (std::size_t i = 0; i < c.widths.size(); ++i) {
                const tile_t& t = tiles[j * c.widths.size() + i];
                // The outer rectangle grows by the border on each side and isn't clipped to the
                // image. In the third case the first tile starts at 0, 100 with size 20 by 3, so
                // its outer part starts at -2, 98 with size 24 by 7.
                const tile_t want{x,
                                  y,
                                  c.widths[i],
                                  c.heights[j],
                                  x - c.border,
                                  y - c.border,
                                  c.widths[i] + 2 * c.border,
                                  c.heights[j] + 2 * c.border};
                EXPECT_EQ(t, want);
                x += c.widths[i];
            }
            EXPECT_EQ(x, c.width);
            y += c.heights[j];
        }
    }
}

TEST(TiledFramework, LoadsMirrorOrReplicateTheEdgePixels) {
    const int w = 20, h = 12;
    std::vector<float> image(std::size_t(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The value names its own position, as 203 is column 3 of row 2, so a wrong read tells
            // where it came from. This holds while the width stays under 100. The constant second
            // channel catches mixed up channels.
            image[(y * w + x) * 2] = float(y * 100 + x);
            image[(y * w + x) * 2 + 1] = -1.0f;
        }
    using Load = void (*)(TiledProcessor&, const tile_t&, std::int32_t, std::int32_t, const float*);
    using Index = int (*)(int, int);
    struct Case {
        const char* what;
        Load load;
        // Gives the image position to read for position p on an axis of n pixels. Mirroring with n
        // = 12 turns -3 into 3 and 14 into 8, without repeating the edge pixel.
        Index index;
        // Written out by hand as a check on the index functions themselves: mirrored, the corner
        // reads row 1, column 1, which holds 101.
        float beforeCorner, pastRight;  // at (-1, -1) and at (W, 0)
    } cases[] = {
        // Row and column -1 read 1, W reads W - 2.
        {"mirrored", hcim::loadTileMirrored, [](int p, int n) { return p < 0 ? -p : (p > n - 1 ? 2 * n - p - 2 : p); },
         101.0f, float(w - 2)},
        // Row and column -1 read 0, W reads W - 1.
        {"replicated", hcim::loadTileReplicated, [](int p, int n) { return std::clamp(p, 0, n - 1); }, 0.0f,
         float(w - 1)},
    };
    for (const Case& k : cases) {
        TiledProcessor processor;
        processor.channels = 2;
        // Must be set before makeTiles, which takes the outer rectangle from it.
        processor.border = 8;
        std::vector<tile_t> tiles;
        processor.makeTiles(tiles, w, 0, h);
        ASSERT_EQ(tiles.size(), 1u);
        const tile_t& t = tiles[0];
        EXPECT_EQ(t.outerX, -8);
        EXPECT_EQ(t.outerY, -8);
        processor.beginTile(t);
        k.load(processor, t, w, h, image.data());
        for (int r = 0; r < t.outerHeight; ++r)
            for (int c = 0; c < t.outerWidth; ++c) {
                // Buffer row r holds image row r - 8, because the tile starts at the image's
                // corner and the border is 8 wide. Columns work the same way.
                const float want = float(k.index(r - 8, h) * 100 + k.index(c - 8, w));
                ASSERT_EQ(processor.buffer[(r * t.outerWidth + c) * 2], want) << k.what << " " << r << "," << c;
                ASSERT_EQ(processor.buffer[(r * t.outerWidth + c) * 2 + 1], -1.0f) << k.what;
            }
        // Buffer position 7, 7 is image position -1, -1. The next line looks at row 0, one column
        // past the right edge.
        EXPECT_EQ(processor.buffer[(7 * t.outerWidth + 7) * 2], k.beforeCorner) << k.what;
        EXPECT_EQ(processor.buffer[(8 * t.outerWidth + 8 + w) * 2], k.pastRight) << k.what;
    }
}

// Mirroring once isn't enough here: with three columns, -8 would become 8, still outside, and a
// single row has nothing to mirror into. The test doesn't fix which pixel is read, only that each
// value comes from the image.
TEST(TiledFramework, LoadOfAnImageNarrowerThanTheBorderStaysInside) {
    const std::vector<float> image = {1, 2, 3};
    TiledProcessor processor;
    const tile_t t{0, 0, 3, 1, -8, -8, 19, 17};
    hcim::loadTileMirrored(processor, t, 3, 1, image.data());
    for (float v : processor.buffer) EXPECT_TRUE(v == 1 || v == 2 || v == 3);
}

TEST(TiledFramework, BandsFollowMeasuredThroughputAndHostsStayIdle) {
    const std::string key = "TestBands";
    auto fast = addFake(key, "fast", false, 3.0);
    auto slow = addFake(key, "slow", false, 1.0);
    auto host = addFake(key, "host", true, 1.0);
    MarkFilter filter(key, 4, 1000);
    filter.process(nullptr);
    ASSERT_EQ(fast->bands.size(), 1u);
    // Weights 3 and 1 split 1000 rows into 750 and 250, handed out in the order of registration.
    // The host gets no band at all, not even an empty one, while other processors are there.
    EXPECT_EQ(fast->bands[0], std::make_pair(0, 750));
    EXPECT_EQ(slow->bands[0], std::make_pair(750, 1000));
    EXPECT_TRUE(host->bands.empty());
    for (float v : filter.out) EXPECT_NE(v, 0.0f);
}

TEST(TiledFramework, HostAloneWorksTheWholeImage) {
    const std::string key = "TestHostAlone";
    auto host = addFake(key, "host", true, 1.0);
    MarkFilter filter(key, 30, 40);
    filter.process(nullptr);
    ASSERT_EQ(host->bands.size(), 1u);
    EXPECT_EQ(host->bands[0], std::make_pair(0, 40));
    // 4 is the length of "host", so each pixel was written by it.
    for (float v : filter.out) EXPECT_EQ(v, 4.0f);
}

// With one row, two of the three bands are empty. A speed measured over no rows would say nothing
// about the processor, and a weight of 0 taken from it would keep rows away in later runs, so the
// old value has to stay.
TEST(TiledFramework, AProcessorWithoutRowsKeepsItsThroughput) {
    const std::string key = "TestEmptyBand";
    auto a = addFake(key, "a", true, 1.0);
    auto b = addFake(key, "b", true, 1.0);
    auto c = addFake(key, "c", true, 1.0);
    MarkFilter filter(key, 8, 1);  // one row for three processors
    filter.process(nullptr);
    int empty = 0;
    for (const auto& p : {a, b, c})
        if (p->bands[0].first == p->bands[0].second) {
            ++empty;
            EXPECT_EQ(p->performance, 1.0);
        }
    EXPECT_EQ(empty, 2);
    // Later runs still give it rows when the image has them.
    MarkFilter taller(key, 8, 300);
    taller.process(nullptr);
    // Entry 1 belongs to the second run, as empty bands are recorded too.
    for (const auto& p : {a, b, c}) EXPECT_LT(p->bands[1].first, p->bands[1].second);
}

// The weights sum to 0, so shares can't come from dividing by the sum. Ten rows must then fall
// into two equal halves.
TEST(TiledFramework, AllZeroThroughputsSplitEvenly) {
    const std::string key = "TestZeroWeights";
    auto a = addFake(key, "a", true, 0.0);
    auto b = addFake(key, "b", true, 0.0);
    MarkFilter filter(key, 4, 10);
    filter.process(nullptr);
    EXPECT_EQ(a->bands[0], std::make_pair(0, 5));
    EXPECT_EQ(b->bands[0], std::make_pair(5, 10));
}

TEST(TiledFramework, AFailingProcessorIsDroppedAndTheImageWorkedAgain) {
    const std::string key = "TestFailure";
    auto broken = addFake(key, "broken", false, 1.0);
    // Fails on the very first tile it is given.
    broken->throwOnTile = 0;
    auto good = addFake(key, "good", false, 1.0);
    MarkFilter filter(key, 16, 64);
    // The stream has to be unmuted for the messages to reach the captured output. It is muted
    // again right after the run, before any check can leave the test.
    consoleStream.muted = false;
    testing::internal::CaptureStdout();
    filter.process(nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    consoleStream.muted = true;
    EXPECT_NE(log.find("TiledProcessorsManager processor 'broken' exception->broken device"), std::string::npos);
    EXPECT_NE(log.find("TiledProcessorsManager processor invalidated: 'broken'"), std::string::npos);
    // The restart gave the good processor the whole image.
    for (float v : filter.out) EXPECT_EQ(v, 4.0f);
    // One band from the run that failed and one from the restart, which covers all 64 rows.
    ASSERT_EQ(good->bands.size(), 2u);
    EXPECT_EQ(good->bands[1], std::make_pair(0, 64));
    const auto left = TiledProcessorsManager::instance().getProcessors(key);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], good);

    MarkFilter again(key, 16, 64);
    again.process(nullptr);
    // The dropped processor gets no further band, so the failure is remembered between filters
    // that share a key.
    EXPECT_EQ(broken->bands.size(), 1u);
    EXPECT_EQ(good->bands.size(), 3u);
}

TEST(TiledFramework, EveryProcessorFailingThrows) {
    const std::string key = "TestAllFail";
    addFake(key, "a", true, 1.0)->throwOnTile = 0;
    addFake(key, "b", true, 1.0)->throwOnTile = 0;
    MarkFilter filter(key, 8, 8);
    EXPECT_THROW(filter.process(nullptr), std::runtime_error);
    // The key stays known with an empty list, so a later run ends in runtime_error and not in the
    // out_of_range of an unknown key.
    EXPECT_TRUE(TiledProcessorsManager::instance().getProcessors(key).empty());
    // An emptied filter keeps refusing rather than returning an unwritten image.
    EXPECT_THROW(filter.process(nullptr), std::runtime_error);
}

TEST(TiledFramework, UnknownFilterThrowsOutOfRangeAndWritesNothing) {
    MarkFilter filter("NeverRegistered", 4, 4);
    // out_of_range derives from logic_error, so this can't be mistaken for the runtime_error
    // thrown when all processors have failed.
    EXPECT_THROW(filter.process(nullptr), std::out_of_range);
    for (float v : filter.out) EXPECT_EQ(v, 0.0f);
}

TEST(TiledFramework, CancellationLeavesAfterTheJobsAndDropsNobody) {
    const std::string key = "TestCancel";
    struct Cancelling : FakeProcessor {
        using FakeProcessor::FakeProcessor;
        // The base call comes first so that the tile is still counted. The cancel exception leaves
        // a processor the same way a device error does, and the run must tell the two apart: a
        // cancel is passed on to the caller and the processor stays registered.
        void beginTile(const tile_t& tile) override {
            FakeProcessor::beginTile(tile);
            if (isCanceled()) throw ImageProcessingStatus::cancelException{};
        }
    };
    auto p = std::make_shared<Cancelling>("c", true, 1.0);
    TiledProcessorsManager::instance().addProcessor(key, p);
    // The status shares this flag, so clearing it later lets the same status and filter run
    // through to the end.
    auto flag = std::make_shared<bool>(true);
    ImageProcessingStatus status(flag);
    MarkFilter filter(key, 8, 8);
    EXPECT_THROW(filter.process(&status), ImageProcessingStatus::cancelException);
    EXPECT_EQ(TiledProcessorsManager::instance().getProcessors(key).size(), 1u);
    *flag = false;
    filter.process(&status);
    for (float v : filter.out) EXPECT_EQ(v, 1.0f);
}

TEST(TiledFramework, RegistrationHappensOnceUntilTornDown) {
    // Tests share one process, so an earlier one may have registered the filters already. Starting
    // from nothing makes the first call below a real registration.
    unregisterHIFilters();
    registerHIFilters(false);
    const auto first = TiledProcessorsManager::instance().getProcessors("HIFilterDenoise");
    ASSERT_FALSE(first.empty());
    // A mark that a second registration would wipe out if it made new processors. Comparing the
    // lists compares pointers, so the same objects must still be there.
    first.back()->performance = 42.0;
    registerHIFilters(false);
    EXPECT_EQ(TiledProcessorsManager::instance().getProcessors("HIFilterDenoise"), first);
    EXPECT_EQ(TiledProcessorsManager::instance().getProcessors("HIFilterDenoiseFast").size(), first.size());
    unregisterHIFilters();
    EXPECT_FALSE(hiFiltersRegistered());
    EXPECT_TRUE(TiledProcessorsManager::instance().getProcessors("HIFilterDenoise").empty());
    registerHIFilters(false);
    const auto fresh = TiledProcessorsManager::instance().getProcessors("HIFilterDenoise");
    ASSERT_EQ(fresh.size(), first.size());
    // The old list still owns its processors, so their addresses can't have been reused and
    // different pointers really mean new objects.
    EXPECT_NE(fresh.back(), first.back());
    EXPECT_EQ(fresh.back()->name, "DenoiseCPU");
    EXPECT_EQ(fresh.back()->performance, 0.25);
}

}  // namespace
}  // namespace vusk
