/*
 * Runs the whole inpainter on synthetic windows and on a crop of a photo, and checks the size of
 * its pyramid, the work done on each level, cancellation and the filled values. The helper makes a
 * run, sets its parameters and writes pixels and holes into the run's own working image, after
 * which a test calls inpaint. The levels are read from the text the run prints, so stdout is
 * captured around each call. Cancelling goes through the progress callback, which sets the flag
 * that the run polls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "InpaintingSupport.h"
#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "retouch/PatchMatchInpainter.h"

using namespace vusk;

namespace {

// An inpainter over a window filled by fill, with the settings of the wide method.
std::unique_ptr<Inpaint> inpainter(int w, int h, float quality, const std::function<float(int, int, int)>& fn,
                                   const std::function<bool(int, int)>& hole, std::uint8_t* cancel = nullptr,
                                   InpaintProgressCallback callback = nullptr, void* user = nullptr) {
    auto run = std::make_unique<Inpaint>(w, h, w, h, 1, cancel, callback, user);
    run->setQuality(quality);
    run->setParameters(4, true, 1.0f);
    // The run makes its image once and hands out the same one, so writing here sets the input of
    // inpaint.
    const auto image = run->getMaskedImage();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            MaskedPixel& p = image->at(x, y);
            for (int c = 0; c < 5; ++c) p.channels[c] = fn(x, y, c);
            p.mask = hole(x, y) ? MASK_HOLE : MASK_KNOWN;
        }
    return run;
}

// The far edges are exclusive: a square at 18 with side 4 covers 18 to 21.
bool inSquare(int x, int y, int x0, int y0, int side) { return x >= x0 && x < x0 + side && y >= y0 && y < y0 + side; }

// Cancels once the run has reached the given percentage.
struct CancelAt {
    double percent;
    std::uint8_t* flag;
};

// Only raises the flag; the exception comes from the run itself when it checks the flag. Both the
// CancelAt and its flag have to outlive the run.
void cancelWhenReached(double percent, void* user) {
    auto* c = static_cast<CancelAt*>(user);
    if (percent >= c->percent) *c->flag = 1;
}

}  // namespace

TEST(PatchMatchInpainterTest, PyramidLevelsAndTheirSchedules) {
    auto run = inpainter(40, 30, 0.5f, test::texture, [](int x, int y) { return inSquare(x, y, 18, 12, 4); });
    testing::internal::CaptureStdout();
    const auto result = run->inpaint();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width(), 40);
    // The sizes halve and round down from 40x30 to 5x3, which is level 3 and zoom 8. That level
    // takes 10 and 7 steps, and each finer one takes 3 and 2 fewer, down to 1 and 1 at level 0.
    // This is 1 + 3 * level for emSteps and 1 + 2 * level for minimizeIterations.
    for (const char* line : {"40x30\n", "20x15\n", "10x7\n", "5x3\n", "Zoom: 8 ***", "EM loop (em = 10, nnf = 7)",
                             "EM loop (em = 7, nnf = 5)", "EM loop (em = 4, nnf = 3)", "EM loop (em = 1, nnf = 1)",
                             "initialize NNF 5x3 (radius 4)", "done\n", "Finalize time:"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_EQ(out.find("2x1\n"), std::string::npos) << "the pyramid stops at 3 <= 4";
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(result->at(x, y).mask, MASK_KNOWN);
    EXPECT_EQ(emSteps(3), 10);
    EXPECT_EQ(minimizeIterations(2), 5);
}

TEST(PatchMatchInpainterTest, HalfQualityWorksAtWidth1024) {
    std::uint8_t cancel = 0;
    // A threshold of 0 is met by any report, so the large window costs little time: only the first
    // pyramid size matters here.
    CancelAt at{0.0, &cancel};
    auto run = inpainter(
        3000, 1500, 0.5f, [](int x, int, int) { return static_cast<float>(x % 256); },
        [](int x, int y) { return inSquare(x, y, 1500, 700, 20); }, &cancel, cancelWhenReached, &at);
    testing::internal::CaptureStdout();
    EXPECT_THROW(run->inpaint(), CImageInpainterBase::ExceptionCancel) << "stopped at the first report";
    const std::string out = testing::internal::GetCapturedStdout();
    // The width 3000 is brought to 1024 and the height follows in proportion: 1500 * 1024 / 3000 =
    // 512.
    EXPECT_NE(out.find("build pyramid of images...\n1024x512\n"), std::string::npos) << out.substr(0, 200);
}

TEST(PatchMatchInpainterTest, WideShortWindowRunsOnOneLevel) {
    auto run = inpainter(
        2000, 1, 0.5f, [](int x, int, int c) { return static_cast<float>((x + c) % 200); },
        [](int x, int) { return x >= 1000 && x < 1004; });
    testing::internal::CaptureStdout();
    const auto result = run->inpaint();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    // In proportion the height would be 1024 / 2000, about 0.5, yet it has to stay at 1 or the
    // image would be empty. A height of 1 is already below the radius of 4, so no smaller level
    // follows.
    EXPECT_NE(out.find("1024x1\n"), std::string::npos);
    EXPECT_NE(out.find("initialize NNF 1024x1 (radius 4)"), std::string::npos);
    EXPECT_EQ(result->at(1001, 0).mask, MASK_KNOWN);
}

TEST(PatchMatchInpainterTest, CancelledRunLeavesNoImageOrFieldAlive) {
    // Other objects may be alive already, so the test compares with the counts taken before the
    // run.
    const long images = MaskedImage::liveInstances(), fields = NNF::liveInstances();
    std::uint8_t cancel = 0;
    // Level 3 of a 40 x 30 window ends at 2115 of 18185 units, about 12 percent.
    CancelAt at{13.0, &cancel};
    {
        // The 15 pixels of level 3 cost 15 units to initialise and 10 * 7 * 15 * 2 = 2100 to
        // refine, together 2115. Levels 2, 1 and 0 add 4970, 7500 and 3600, which makes 18185.
        // Level 3 therefore ends at a reported 12 percent, and 13 is first reached in level 2, at
        // zoom 4.
        auto run = inpainter(
            40, 30, 0.5f, test::texture, [](int x, int y) { return inSquare(x, y, 18, 12, 4); }, &cancel,
            cancelWhenReached, &at);
        testing::internal::CaptureStdout();
        EXPECT_THROW(run->inpaint(), CImageInpainterBase::ExceptionCancel);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Zoom: 4 ***"), std::string::npos);
        EXPECT_EQ(out.find("Zoom: 1 ***"), std::string::npos);
    }
    // The run was destroyed at the end of the block, so anything still counted here was kept alive
    // by something else.
    EXPECT_EQ(MaskedImage::liveInstances(), images);
    EXPECT_EQ(NNF::liveInstances(), fields);
}

TEST(PatchMatchInpainterTest, HoleInARealPhotoTakesKnownValues) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const auto photo = test::loadPhoto(path.string(), 256);
    // A 64 x 48 crop with an 8 x 8 hole; gradients from neighbouring differences.
    const int x0 = 96, y0 = 160;
    auto value = [&](int x, int y, int c) {
        const auto& p = photo->at(x0 + x, y0 + y);
        const float v[3] = {p.r * 255.0f, p.g * 255.0f, p.b * 255.0f};
        if (c < 3) return v[c];
        // The neighbour is held at column 63 and row 47, so it never leaves the crop.
        const auto& q = photo->at(x0 + std::min(x + 1, 63), y0 + std::min(y + 1, 47));
        return std::fabs((c == 3 ? q.r : q.g) - p.r) * 255.0f;
    };
    auto run = inpainter(64, 48, 0.5f, value, [](int x, int y) { return inSquare(x, y, 28, 20, 8); });
    testing::internal::CaptureStdout();
    const auto result = run->inpaint();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    for (int c = 0; c < 3; ++c) {
        // The range starts inverted, so the first known pixel sets both ends. Pixels of the hole
        // are left out, since their original values must not widen it.
        float lo = 255.0f, hi = 0.0f;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (!inSquare(x, y, 28, 20, 8)) {
                    // Rounding the lower bound down allows for results cut to whole numbers, which
                    // may fall just below the smallest known value.
                    lo = std::min(lo, std::floor(value(x, y, c)));
                    hi = std::max(hi, value(x, y, c));
                }
        for (int y = 20; y < 28; ++y)
            for (int x = 28; x < 36; ++x) {
                // Known colours, and means of them, lie between the two bounds; a leftover
                // placeholder or a bad weight could fall outside.
                const float v = result->at(x, y).channels[c];
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_GE(v, lo) << x << "," << y;
                ASSERT_LE(v, hi) << x << "," << y;
            }
    }
}
