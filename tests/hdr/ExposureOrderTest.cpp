/*
 * Feeds small frames with known grey levels and exposure tags to assignExposuresAndSort and checks
 * the exposure each one gets and the darkest-first order. A table covers the choice between tags
 * and pixel brightness; further tests cover a black frame, an empty list, the tag readers and the
 * sorting of files by path. The frames in the table are flat, so one pixel is enough to tell which
 * frame ended up where.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hdr/BracketFixtures.h"
#include "hdr/ExposureOrder.h"

namespace vusk {
namespace {

using test::ExposureTags;

// Leaving the tags out gives a frame with null metadata, while tags with empty members give a
// metadata object without exposure values. The table needs both.
struct FrameSpec {
    float grey;
    std::optional<ExposureTags> tags;
    int size = 8;
};

std::vector<HDRFrame> framesOf(const std::vector<FrameSpec>& specs) {
    std::vector<HDRFrame> frames;
    for (const FrameSpec& s : specs)
        frames.push_back(test::frameOf(test::solidImage(s.size, s.size, PixelRGB<float>(s.grey)),
                                       s.tags ? test::exposureMetadata(*s.tags) : nullptr));
    return frames;
}

// 2.2 * log2 of the grey levels 0.2, 0.4 and 0.8, relative to the middle one.
constexpr float kPixelStep = 2.2f;

TEST(ExposureOrder, ExposuresAndOrder) {
    const ExposureTags none;
    auto bias = [](double b) { return ExposureTags{b, {}, {}, {}}; };
    // Compensation is 0 in each shot, so it can't separate the frames and the steps have to come
    // from the shutter time: 1/60 s against 1/250 s is log2(250 / 60) = 2.059.
    auto shot = [](int denominator, int iso) { return ExposureTags{0.0, denominator, 8.0, iso}; };
    struct Case {
        const char* name;
        std::vector<FrameSpec> frames;
        std::vector<float> exposures;  // in sorted order
        std::vector<float> greys;      // grey of each sorted frame
    };
    // Exposure 0 sits at sorted index 0 for two frames and at index 1 for three or four. Where the
    // pixels decide, 0.2 against 0.4 gives 2.2 * log2(0.5) = -2.2. In the last case the 4x4 frame,
    // if its sum were divided by the 64 pixels of its neighbours, would read 0.05 instead of 0.2
    // and land at -6.6.
    const std::vector<Case> cases = {
        {"compensation tags kept as they are",
         {{0.4f, bias(0)}, {0.8f, bias(2)}, {0.2f, bias(-2)}},
         {-2.0f, 0.0f, 2.0f},
         {0.2f, 0.4f, 0.8f}},
        {"time and aperture at one ISO speed",
         {{0.8f, shot(60, 100)}, {0.2f, shot(1000, 100)}, {0.4f, shot(250, 100)}},
         {-2.0f, 0.0f, 2.059f},
         {0.2f, 0.4f, 0.8f}},
        {"one frame at another ISO speed falls back to the pixels",
         {{0.2f, shot(1000, 100)}, {0.4f, shot(250, 200)}, {0.8f, shot(60, 100)}},
         {-kPixelStep, 0.0f, kPixelStep},
         {0.2f, 0.4f, 0.8f}},
        {"no EXIF data", {{0.8f, {}}, {0.4f, {}}, {0.2f, {}}}, {-kPixelStep, 0.0f, kPixelStep}, {0.2f, 0.4f, 0.8f}},
        {"tags without exposure values",
         {{0.8f, none}, {0.4f, none}, {0.2f, none}},
         {-kPixelStep, 0.0f, kPixelStep},
         {0.2f, 0.4f, 0.8f}},
        {"swapped tags contradict the pixels",
         {{0.2f, bias(2)}, {0.4f, bias(0)}, {0.8f, bias(-2)}},
         {-kPixelStep, 0.0f, kPixelStep},
         {0.2f, 0.4f, 0.8f}},
        {"two frames: the darker gets 0", {{0.8f, {}}, {0.4f, {}}}, {0.0f, kPixelStep}, {0.4f, 0.8f}},
        {"four frames: relative to frame 1",
         {{0.8f, {}}, {0.1f, {}}, {0.4f, {}}, {0.2f, {}}},
         {-kPixelStep, 0.0f, kPixelStep, 2.0f * kPixelStep},
         {0.1f, 0.2f, 0.4f, 0.8f}},
        {"a smaller frame among larger ones is averaged over its own pixels",
         {{0.4f, {}, 8}, {0.2f, {}, 4}, {0.8f, {}, 8}},
         {-kPixelStep, 0.0f, kPixelStep},
         {0.2f, 0.4f, 0.8f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HDRFrame> frames = framesOf(c.frames);
        assignExposuresAndSort(frames);
        // Stops on a size mismatch, since the loop indexes the expected lists by frame.
        ASSERT_EQ(frames.size(), c.exposures.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_NEAR(frames[i].exposure, c.exposures[i], 0.01f) << "frame " << i;
            EXPECT_FLOAT_EQ(frames[i].image->data()[0].g, c.greys[i]) << "frame " << i;
        }
    }
}

// The logarithm of grey 0 is minus infinity, so it must not reach the exposures unlimited. Black
// still has to sort first, which leaves 0.4 at index 1 as the frame the others are measured from.
TEST(ExposureOrder, BlackFrameGivesFiniteExposures) {
    std::vector<HDRFrame> frames = framesOf({{0.0f, {}}, {0.4f, {}}, {0.8f, {}}});
    assignExposuresAndSort(frames);
    for (const HDRFrame& f : frames) EXPECT_TRUE(std::isfinite(f.exposure));
    EXPECT_EQ(frames[0].image->data()[0].g, 0.0f);
    EXPECT_FLOAT_EQ(frames[1].exposure, 0.0f);
}

TEST(ExposureOrder, EmptyListStaysEmpty) {
    std::vector<HDRFrame> frames;
    assignExposuresAndSort(frames);
    EXPECT_TRUE(frames.empty());
    const auto [paths, evs] = getSortedPathsAndEVsFromPaths({});
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(evs.empty());
}

TEST(ExposureOrder, TagReadersNeedMetadataExifAndKey) {
    // 7 is a marker: it must survive the failed reads, so a caller can preset a default.
    float v = 7.0f;
    EXPECT_FALSE(readExposureBias(nullptr, v));
    const ImageMetadata noExif;
    EXPECT_FALSE(readExposureTime(&noExif, v));
    const auto tagged = test::exposureMetadata({{}, 250, 5.6, {}});
    EXPECT_FALSE(readIsoSpeed(tagged.get(), v));
    EXPECT_EQ(v, 7.0f);
    ASSERT_TRUE(readExposureTime(tagged.get(), v));
    EXPECT_FLOAT_EQ(v, 0.004f);
    ASSERT_TRUE(readFNumber(tagged.get(), v));
    EXPECT_FLOAT_EQ(v, 5.6f);
}

TEST(ExposureOrder, SortedPathsOfARealBracket) {
    const auto photo = test::tahoePhoto(160);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    const auto linear = test::linearised(*photo);
    const test::TempDir dir;
    const std::string bright = test::writeBracketFrame(dir / "bright.jpg", *linear, 2, {2.0, 60, 8.0, 100}).string();
    const std::string dark = test::writeBracketFrame(dir / "dark.jpg", *linear, -2, {-2.0, 1000, 8.0, 100}).string();
    const std::string mid = test::writeBracketFrame(dir / "mid.jpg", *linear, 0, {0.0, 250, 8.0, 100}).string();
    const std::string missing = (dir / "missing.jpg").string();

    const auto [paths, evs] = getSortedPathsAndEVsFromPaths({bright, missing, dark, mid});
    EXPECT_EQ(paths, (std::vector<std::string>{dark, mid, bright}));
    ASSERT_EQ(evs.size(), 3u);
    // These match the compensation tags; the shutter times would have put the bright frame at
    // 2.059, outside the tolerance. The missing file has no entry in either list, so paths and
    // values stay parallel.
    EXPECT_NEAR(evs[0], -2.0f, 1e-4f);
    EXPECT_NEAR(evs[1], 0.0f, 1e-4f);
    EXPECT_NEAR(evs[2], 2.0f, 1e-4f);
}

}  // namespace
}  // namespace vusk
