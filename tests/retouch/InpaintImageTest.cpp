/*
 * Checks inpaint_image from its arguments to the filled pixels, then single steps of the contour
 * inpainter. The function finds the holes in a mask, chooses a window around them, runs one of its
 * methods there and writes the window back. Since much of this is visible only in what it prints,
 * run() captures stdout along with the status. Quality of fill is judged against the true image
 * and a plain mean-colour fill. The last tests use a subclass with prepared run state to call the
 * ranking, matching and pasting steps one by one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "retouch/ContourInpainter.h"
#include "retouch/InpaintImage.h"

using namespace vusk;

namespace {

// The sine keeps red within 0.1 to 0.9, and green and blue stay inside 0..1 as well, so clamping
// does not alter this image.
std::shared_ptr<ImageDataRGBf> textureImage(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Stripes with a wave: a texture a patch search can continue.
            const float s = 0.5f + 0.4f * std::sin(0.35f * x + 0.15f * y);
            image->at(x, y) = {s, 0.6f - 0.3f * s, 0.25f + 0.2f * std::cos(0.2f * y)};
        }
    return image;
}

// Pixels outside the hole are 0. The value inside can be chosen because the threshold itself is
// tested: 0.49 is no hole, 0.5 is one.
std::shared_ptr<MaskImage> holes(_Size<int> size, const std::function<bool(int, int)>& hole, float value = 1.0f) {
    auto mask = std::make_shared<MaskImage>(size, 0.0f);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            if (hole(x, y)) mask->at(x, y) = value;
    return mask;
}

std::shared_ptr<ImageDataRGBf> filledWith(_Size<int> size, float v) {
    auto image = std::make_shared<ImageDataRGBf>(size, TOLVA_RGB);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) image->at(x, y) = {v, v, v};
    return image;
}

// Exact comparison on purpose: the outputs are prefilled with a value such as 0.25, and a single
// written pixel should be noticed.
bool untouched(const ImageDataRGBf& image, float v) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.at(x, y).r != v || image.at(x, y).g != v || image.at(x, y).b != v) return false;
    return true;
}

struct Outcome {
    EImageInpaintStatus status;
    std::string out;
};

// The method is passed as a plain int so that numbers without a known method can be tried as well.
// gtest allows one stdout capture at a time, so calls to run() must not be nested and nothing else
// may capture stdout around them.
Outcome run(const std::shared_ptr<const ImageDataRGBf>& in, const std::shared_ptr<ImageDataRGBf>& out,
            const std::shared_ptr<const MaskImage>& mask, int method, float quality, std::uint8_t* cancel = nullptr,
            void (*callback)(double, void*) = nullptr, void* user = nullptr) {
    testing::internal::CaptureStdout();
    const EImageInpaintStatus s = inpaint_image(in, out, mask, static_cast<EImageInpaintMethod>(method), quality,
                                                cancel, callback, nullptr, user);
    return {s, testing::internal::GetCapturedStdout()};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The window is read from the printed method line, where the method number is one higher than the
// argument: 1 prints as 2.
TEST(InpaintImageTest, WindowAroundTheHoles) {
    struct Case {
        const char* name;
        _Size<int> size;
        std::function<bool(int, int)> hole;
        float quality;
        const char* window;
    };
    // A hole of 100 x 50 pixels, from column 100 to 199 and from row 300 to 349.
    auto block = [](int x, int y) { return x >= 100 && x < 200 && y >= 300 && y < 350; };
    // Up to quality 0.5 the margin on each axis is the side of the hole's box, but at least 50;
    // above that it grows evenly to the image side at quality 1. For 0.75 it is 100 + (1000 - 100)
    // / 2 = 550 across and 50 + (800 - 50) / 2 = 425 down. Clipped at the left and top this gives
    // 200 + 550 = 750 and 350 + 425 = 775. The single pixel at the origin has its 50 on the right
    // and below, hence 51.
    const Case cases[] = {
        {"quality 0.5", {1000, 800}, block, 0.5f, "Method: 2 window: [300x150]"},
        {"quality 0.75", {1000, 800}, block, 0.75f, "Method: 2 window: [750x775]"},
        {"quality 1", {1000, 800}, block, 1.0f, "Method: 2 window: [1000x800]"},
        {"quality 1.5 acts as 1", {1000, 800}, block, 1.5f, "Method: 2 window: [1000x800]"},
        {"quality -0.2 acts as 0", {1000, 800}, block, -0.2f, "Method: 2 window: [300x150]"},
        {"one pixel at the origin",
         {1000, 1000},
         [](int x, int y) { return x == 0 && y == 0; },
         0.5f,
         "Method: 2 window: [51x51]"},
    };
    for (const auto& c : cases) {
        std::uint8_t cancel = 1;  // stops the run at its first check: only the window matters here
        const auto in = filledWith(c.size, 0.5f);
        const auto out = filledWith(c.size, 0.25f);
        const Outcome o = run(in, out, holes(c.size, c.hole), 1, c.quality, &cancel);
        EXPECT_TRUE(has(o.out, c.window)) << c.name << ": " << o.out.substr(0, 200);
        EXPECT_EQ(o.status, INPAINT_STATUS_CANCELLED) << c.name;
        EXPECT_TRUE(has(o.out, "Cancelled\n")) << c.name;
        EXPECT_TRUE(untouched(*out, 0.25f)) << c.name << ": a cancelled run leaves the output alone";
        EXPECT_TRUE(has(o.out, "MaskedImages: ") && has(o.out, "NNFs: ") && has(o.out, "Time: ")) << c.name;
    }
    // In an image of 100 x 80 the block lies wholly outside, so these masks have no hole. The
    // quality warnings are expected all the same.
    std::uint8_t cancel = 1;
    const auto in = filledWith({100, 80}, 0.5f);
    EXPECT_TRUE(has(run(in, filledWith({100, 80}, 0), holes({100, 80}, block), 1, 1.5f, &cancel).out,
                    "WARNING! inpaint_image: quality > 1.000000"));
    EXPECT_TRUE(has(run(in, filledWith({100, 80}, 0), holes({100, 80}, block), 1, -0.2f, &cancel).out,
                    "WARNING! inpaint_image: quality < 0.000000"));
}

TEST(InpaintImageTest, HolesAndArguments) {
    const _Size<int> size{10, 10};
    const auto in = textureImage(10, 10);
    {
        // 0.49 everywhere stays under the threshold, so there is nothing to fill and the input is
        // copied to the output.
        const auto out = filledWith(size, 0.25f);
        const Outcome o = run(in, out,
                              holes(
                                  size, [](int, int) { return true; }, 0.49f),
                              1, 0.5f);
        EXPECT_EQ(o.status, INPAINT_STATUS_OK);
        EXPECT_FALSE(has(o.out, "Method:")) << "no hole: a copy, no method line";
        EXPECT_EQ(out->at(3, 4).r, in->at(3, 4).r);
    }
    {
        // The cancel flag is set, so the status CANCELLED shows that a run was begun. A mask
        // without holes would have ended in a plain copy.
        std::uint8_t cancel = 1;
        const Outcome o = run(in, filledWith(size, 0),
                              holes(
                                  size, [](int x, int y) { return x == 5 && y == 5; }, 0.5f),
                              1, 0.5f, &cancel);
        EXPECT_EQ(o.status, INPAINT_STATUS_CANCELLED) << "a value of exactly 0.5 is a hole";
    }
    {
        // Five of ten rows are holes. At 50 of 100 pixels the mask counts as too large, and the
        // output is left as it was.
        const auto out = filledWith(size, 0.25f);
        const Outcome o = run(in, out, holes(size, [](int, int y) { return y < 5; }), 1, 0.5f);
        EXPECT_EQ(o.status, INPAINT_STATUS_CANNOT_INPAINT);
        EXPECT_TRUE(has(o.out, "Large mask canceled\n"));
        EXPECT_TRUE(untouched(*out, 0.25f));
    }
    {
        // One hole fewer, 49 of 100, is accepted, which places the limit at exactly half.
        const auto out = filledWith(size, 0.25f);
        const Outcome o = run(in, out, holes(size, [](int x, int y) { return y * 10 + x < 49; }), 1, 0.5f);
        EXPECT_EQ(o.status, INPAINT_STATUS_OK) << "49 holes are inpainted";
        EXPECT_FALSE(untouched(*out, 0.25f));
    }
    {
        // A method number outside the known ones is still printed as 8 and still ends in a
        // successful fill.
        const Outcome o =
            run(in, filledWith(size, 0), holes(size, [](int x, int y) { return x == 5 && y == 5; }), 7, 0.5f);
        EXPECT_TRUE(has(o.out, "Method: 8 window")) << o.out.substr(0, 100);
        EXPECT_EQ(o.status, INPAINT_STATUS_OK);
    }

    struct Bad {
        const char* message;
        std::shared_ptr<const ImageDataRGBf> in;
        std::shared_ptr<ImageDataRGBf> out;
        std::shared_ptr<const MaskImage> mask;
    };
    const auto mask = holes(size, [](int x, int y) { return x == 5 && y == 5; });
    // A missing argument is reported on stderr but returns INPAINT_STATUS_OK. Callers can't tell
    // from the status alone that nothing was written.
    const Bad bad[] = {{"Empty mask", in, filledWith(size, 0), nullptr},
                       {"Empty inputImage", nullptr, filledWith(size, 0), mask},
                       {"Empty outputImage", in, nullptr, mask}};
    for (const auto& b : bad) {
        // Starts with another status, so the OK checked below must come from the call.
        EImageInpaintStatus s = INPAINT_STATUS_CANCELLED;
        const std::string err = test::captureStderr([&] {
            s = inpaint_image(b.in, b.out, b.mask, INPAINT_METHOD_CONTOUR, 0.5f, nullptr, nullptr, nullptr, nullptr);
        });
        EXPECT_TRUE(has(err, b.message)) << b.message;
        EXPECT_EQ(s, INPAINT_STATUS_OK) << b.message;
    }
}

// These inputs are turned down with CANNOT_INPAINT before the output is written. The holes at
// columns 3 and 39990 stretch the window over all 40000 columns; in the small images the first of
// them alone exists.
TEST(InpaintImageTest, SizesTheInpaintersCannotTake) {
    struct Case {
        const char* name;
        _Size<int> in, out, mask;
    };
    const Case cases[] = {
        {"smaller mask", {20, 20}, {20, 20}, {20, 19}},
        {"output of another size", {20, 20}, {21, 20}, {20, 20}},
        {"window of 40000 columns", {40000, 16}, {40000, 16}, {40000, 16}},
    };
    for (const auto& c : cases) {
        const auto out = filledWith(c.out, 0.25f);
        const Outcome o = run(filledWith(c.in, 0.5f), out,
                              holes(c.mask, [](int x, int y) { return y == 5 && (x == 3 || x == 39990); }), 1, 0.5f);
        EXPECT_EQ(o.status, INPAINT_STATUS_CANNOT_INPAINT) << c.name;
        EXPECT_TRUE(untouched(*out, 0.25f)) << c.name;
    }
}

TEST(InpaintImageTest, ContourSearchGrowsUntilItGivesUp) {
    // Holes on a lattice of 10 pixels: every 15 x 15 patch holds one, so no
    // candidate is ever usable and each radius fails in turn.
    const auto lattice = [](int x, int y) { return x % 10 == 0 && y % 10 == 0; };
    struct Case {
        float quality;
        // The search radius grows until it has passed 225. At quality 0.5 the step is 32, and (225
        // - 65) / 32 = 5 steps make 6 tries. At 0 the last try is 35 + 17 * 11 = 222, the twelfth.
        int failures;  // 65, 97, ..., 225 at 0.5; 35 + 17 k at 0; 150, 225 at 1
    };
    for (const auto& c : {Case{0.5f, 6}, Case{0.0f, 12}, Case{1.0f, 2}}) {
        const auto out = filledWith({300, 150}, 0.25f);
        const Outcome o = run(textureImage(300, 150), out, holes({300, 150}, lattice), 0, c.quality);
        EXPECT_EQ(o.status, INPAINT_STATUS_CANNOT_INPAINT) << c.quality;
        EXPECT_TRUE(has(o.out, "Cannot Inpaint\n"));
        // Counts the failure messages in the output: one is printed for each radius tried.
        int failures = 0;
        for (std::size_t p = o.out.find("!! cannot find matching patch"); p != std::string::npos;
             p = o.out.find("!! cannot find matching patch", p + 1))
            ++failures;
        EXPECT_EQ(failures, c.failures) << c.quality;
        EXPECT_TRUE(untouched(*out, 0.25f));
    }
    const Outcome low = run(textureImage(100, 16), filledWith({100, 16}, 0), holes({100, 16}, lattice), 0, 0.5f);
    EXPECT_EQ(low.status, INPAINT_STATUS_CANNOT_INPAINT) << "16 rows leave no candidate row";
}

namespace {

// The progress callback is a plain function pointer, so its state travels through the void*
// argument. The start value -1 can't be mistaken for a reported percentage.
struct Reports {
    int calls = 0;
    double last = -1;
};

void countReports(double percent, void* user) {
    auto* r = static_cast<Reports*>(user);
    ++r->calls;
    r->last = percent;
}

}  // namespace

// The hole is 50 x 40 = 2000 pixels. A report for every second one makes 1000, one more makes
// 1001, and the last carries 100 percent.
TEST(InpaintImageTest, ContourRunReportsEverySecondPixelOf2000) {
    Reports reports;
    const auto out = filledWith({200, 120}, 0);
    const Outcome o = run(textureImage(200, 120), out,
                          holes({200, 120}, [](int x, int y) { return x >= 80 && x < 130 && y >= 40 && y < 80; }), 0,
                          0.5f, nullptr, countReports, &reports);
    ASSERT_EQ(o.status, INPAINT_STATUS_OK);
    EXPECT_EQ(reports.calls, 1001);
    EXPECT_DOUBLE_EQ(reports.last, 100.0);
}

// The hole spans 28 to 31 on both axes, so a margin of 50 gives columns 0 to 81 and all 60 rows.
// (5, 5) is a known pixel inside that window and comes back as 1, while (150, 5) lies outside and
// keeps its 2.
TEST(InpaintImageTest, ResultsAreClampedBeforeTheWriteBack) {
    const auto in = filledWith({200, 60}, 2.0f);
    const auto out = filledWith({200, 60}, 0);
    ASSERT_EQ(
        run(in, out, holes({200, 60}, [](int x, int y) { return x >= 28 && x < 32 && y >= 28 && y < 32; }), 1, 0.5f)
            .status,
        INPAINT_STATUS_OK);
    EXPECT_NEAR(out->at(30, 30).r, 1.0f, 1e-6f);
    EXPECT_NEAR(out->at(5, 5).r, 1.0f, 1e-6f) << "the whole window is written back clamped";
    EXPECT_EQ(out->at(150, 5).r, 2.0f) << "pixels outside the window are the input's";
}

namespace {

// The mean squared error inside the hole of a fill, against the mean colour
// of the ring of known pixels around the hole as a fill.
struct FillErrors {
    // Both are sums over the same hole pixels and all three channels. They are not divided by the
    // count, which makes no difference when one is compared with the other.
    double inpainted = 0, meanColour = 0;
    bool outsideIdentical = true;
};

// Fills a square hole in a picture whose content is known. The hole must lie at least 3 pixels
// from every border, because the ring around it is read without a bounds check.
FillErrors fillErrors(const ImageDataRGBf& truth, int method, int hx, int hy, int side) {
    const auto mask =
        holes(truth.size(), [&](int x, int y) { return x >= hx && x < hx + side && y >= hy && y < hy + side; });
    auto out = filledWith(truth.size(), 0);
    const auto in = std::make_shared<ImageDataRGBf>(truth);
    EXPECT_EQ(run(in, out, mask, method, 0.5f).status, INPAINT_STATUS_OK);
    PixelRGB<float> mean{0, 0, 0};
    int n = 0;
    // The ring is 3 pixels wide. For a side of 24 that is 30 * 30 - 24 * 24 = 324 known pixels;
    // the mask test leaves the hole itself out of the mean.
    for (int y = hy - 3; y < hy + side + 3; ++y)
        for (int x = hx - 3; x < hx + side + 3; ++x)
            if (mask->at(x, y) < 0.5f) {
                mean = {mean.r + truth.at(x, y).r, mean.g + truth.at(x, y).g, mean.b + truth.at(x, y).b};
                ++n;
            }
    mean = {mean.r / n, mean.g / n, mean.b / n};
    FillErrors e;
    // Hole pixels add to the two errors. Pixels more than 60 beyond the hole must equal the input
    // exactly, and the 10 pixels between margin and check are left unjudged.
    for (int y = 0; y < truth.height(); ++y)
        for (int x = 0; x < truth.width(); ++x) {
            const auto& t = truth.at(x, y);
            const auto& o = out->at(x, y);
            if (mask->at(x, y) >= 0.5f) {
                auto sq = [](float d) { return static_cast<double>(d) * d; };
                e.inpainted += sq(o.r - t.r) + sq(o.g - t.g) + sq(o.b - t.b);
                e.meanColour += sq(mean.r - t.r) + sq(mean.g - t.g) + sq(mean.b - t.b);
            } else if (std::abs(x - hx - side / 2) > side / 2 + 60 || std::abs(y - hy - side / 2) > side / 2 + 60) {
                // Beyond the 50-pixel margin: outside every window.
                if (o.r != t.r || o.g != t.g || o.b != t.b) e.outsideIdentical = false;
            }
        }
    return e;
}

}  // namespace

// The hole covers 116 to 139 on both axes, the middle of the image, so the window reaches no
// border. On a regular texture the fill must halve the error of the mean colour.
TEST(InpaintImageTest, BothMethodsBeatTheMeanColourOnATexture) {
    const auto truth = textureImage(256, 256);
    for (int method : {0, 1, 2}) {
        const FillErrors e = fillErrors(*truth, method, 116, 116, 24);
        EXPECT_LT(e.inpainted, 0.5 * e.meanColour) << "method " << method;
        EXPECT_TRUE(e.outsideIdentical) << "method " << method;
    }
}

TEST(InpaintImageTest, BothMethodsFillHolesInRealPhotos) {
    struct Case {
        const char* name;
        int hx, hy;
        // Random foliage is no better continued than averaged pixel by
        // pixel; the error bound holds where the photo has structure.
        bool beatsMeanColour;
    };
    // Tree trunks over snow in the first, the background panel in the second (photos 256 wide).
    const Case cases[] = {{"photos/oiio_tahoe-gps.jpg", 40, 100, false},
                          {"photos/skimage_astronaut.png", 116, 170, true}};
    for (const auto& c : cases) {
        const auto path = test::testDataFile(c.name);
        // GTEST_SKIP leaves the whole test, so one missing photo also ends the cases after it.
        if (path.empty()) GTEST_SKIP() << "test data " << c.name << " not found";
        const auto photo = test::loadPhoto(path.string(), 256);
        for (int method : {0, 1}) {
            const FillErrors e = fillErrors(*photo, method, c.hx, c.hy, 24);
            EXPECT_TRUE(std::isfinite(e.inpainted)) << c.name << " method " << method;
            // Foliage may come out up to half again as bad as the mean colour; structured
            // background has to be at least a quarter better.
            if (c.beatsMeanColour)
                EXPECT_LT(e.inpainted, 0.75 * e.meanColour) << c.name << " method " << method;
            else
                EXPECT_LT(e.inpainted, 1.5 * e.meanColour) << c.name << " method " << method;
            EXPECT_TRUE(e.outsideIdentical) << c.name << " method " << method;
        }
    }
}

namespace {

// The contour inpainter with its run state set up by hand, so its steps can be
// taken one at a time.
class SteppedInpainter : public CImageInpainter {
public:
    // The steps read labels, depth and fillError by pixel, so each needs w * h entries before the
    // first call. Zero in labels means that no pixel belongs to a contour yet.
    SteppedInpainter(int w, int h) : CImageInpainter(w, h, w, h, 1, nullptr, nullptr, nullptr) {
        image = getMaskedImage();
        // workImage is a raw pointer; the image member holds the shared ownership that keeps it
        // valid during the test.
        workImage = image.get();
        const std::size_t n = static_cast<std::size_t>(w) * h;
        labels.assign(n, 0);
        depth.assign(n, 0);
        fillError.assign(n, 0.0f);
    }
    MaskedPixel& at(int x, int y) { return image->at(x, y); }
    // Sets the colour channels and leaves the hole marks alone, so it can be called before or
    // after marking.
    void setColour(float v) {
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                for (int c = 0; c < 3; ++c) image->at(x, y).channels[c] = v;
    }
    std::shared_ptr<MaskedImage> image;
};

}  // namespace

// Fixes the choice among equals, so that the same input leads to the same fill.
TEST(ContourInpainterTest, TiesGoToTheEarlierEntryAndTheUpperLeftCandidate) {
    SteppedInpainter run(60, 60);
    run.setColour(100.0f);
    run.at(10, 10).mask = MASK_HOLE;
    std::vector<CImageInpainter::ContourPoint> contour = {{10, 11, 0, 0}, {40, 40, 0, 0}, {45, 40, 0, 0}};
    // The patch around (10, 11) contains the hole and has 224 known pixels; the other two have all
    // 15 * 15 = 225. The winner trades places with the first entry and the rest is not sorted,
    // which is why (10, 11) comes second and not last.
    run.updatePriorities(contour, CImageInpainter::kPatchRadius);
    EXPECT_EQ(contour[0].x, 40) << "the complete patches tie; the earlier one wins";
    EXPECT_EQ(contour[1].x, 10);
    EXPECT_EQ(contour[0].known, 225);

    // A radius of 10 around (30, 30) allows centres from 20 to 40. Their patches reach 7 further,
    // to 13 at the lowest, so the hole at 10 rules none of them out.
    const auto match = run.findMatch(30, 30, CImageInpainter::kPatchRadius, 10);
    ASSERT_TRUE(match.found);
    EXPECT_EQ(match.x, 20) << "every candidate is at distance 0: the upper row, then the left column";
    EXPECT_EQ(match.y, 20);
    EXPECT_FLOAT_EQ(match.distance, 0.0f);
}

// Known pixels are blended by their distance from the patch centre over the radius 7: 0 gives the
// source, 1 gives the old colour. The target patch is all 100, the source patch around (50, 20)
// all 200.
TEST(ContourInpainterTest, PasteTakesTheSourceAtTheCentreAndKeepsTheRing) {
    SteppedInpainter run(60, 60);
    run.setColour(100.0f);
    for (int y = 0; y < 60; ++y)
        for (int x = 40; x < 60; ++x)
            for (int c = 0; c < 3; ++c) run.at(x, y).channels[c] = 200.0f;
    run.at(20, 21).mask = MASK_HOLE;
    std::vector<_Point<int>> filled, front;
    const int r = CImageInpainter::kPatchRadius;
    run.pastePatch(20, 20, 50, 20, 0.25f, r, filled, front);
    EXPECT_FLOAT_EQ(run.at(20, 20).channels[0], 200.0f) << "the known centre takes the source colour";
    EXPECT_FLOAT_EQ(run.at(20 + r, 20).channels[0], 100.0f) << "the ring keeps its own";
    EXPECT_FLOAT_EQ(run.at(20, 20 + r).channels[1], 100.0f);
    // At distance 3 the weight is 3/7, so the result is 3/7 * 100 + 4/7 * 200, about 157.1.
    const float a = 3.0f / r;
    EXPECT_FLOAT_EQ(run.at(23, 20).channels[0], a * 100.0f + (1.0f - a) * 200.0f);
    // At distance 1 a known pixel would blend to about 185.7. A hole has no colour of its own to
    // keep, so it becomes 200.
    EXPECT_FLOAT_EQ(run.at(20, 21).channels[2], 200.0f) << "a hole takes the source outright";
    // The list holds the whole 15 x 15 patch, known pixels included, not just the one hole that
    // was filled.
    EXPECT_EQ(filled.size(), 225u);
    EXPECT_TRUE(front.empty()) << "no labelled pixel on the ring";
}
