/*
 * Checks the blur, box and mask helpers for float images against closed-form weights, direct
 * OpenCV calls and a plain reference mean. The work is split into bands of rows or strips of
 * columns on several threads, so many tests look for seams, for kernels larger than the picture
 * and for output written over its own source. Output buffers often start at -1, a value the tested
 * filters cannot produce from these inputs, so pixels left unwritten show up. Refused arguments
 * are checked by return value, by the text on standard output and by the untouched destination.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "color/FilterHelpers.h"
#include "common/BoxMeanReference.h"

using namespace vusk;

namespace {

// GoogleTest allows one capture of standard output at a time, so calls to this helper must not be
// nested.
std::string capturedStdout(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

constexpr int W = 23, H = 17;

}  // namespace

// Weights that add up to 1 keep a constant only if the border repeats the edge pixels; a border of
// zeros would darken the rim. A radius of 12 already gives a kernel of 25, wider than the 23 x 17
// image.
TEST(FilterHelpersTest, EveryBlurKeepsAConstantImageIncludingItsBorders) {
    const std::vector<PixelRGB<float>> rgb(W * H, PixelRGB<float>(0.3f, 0.6f, 0.9f));
    const std::vector<float> plane(W * H, 0.45f);
    std::vector<float> box(25, 1.0f / 25);

    const std::vector<std::pair<const char*, std::function<void(std::vector<PixelRGB<float>>&)>>> rgbBlurs = {
        {"gaussianBlurIpp",
         [&](auto& d) {
             // This call and imageFilterIpp take the source first, while the calls by radius take
             // the destination first. A failed ASSERT leaves only the lambda, but the output then
             // still holds -1 and fails the pixel checks.
             ASSERT_TRUE(gaussianBlurIpp(rgb.data(), d.data(), {W, H}, 3, 9, 2.0f));
         }},
        {"gaussianBlurRgbIpp", [&](auto& d) { gaussianBlurRgbIpp(d.data(), rgb.data(), W, H, 12.0f); }},
        {"gaussianApproxBlurIpp", [&](auto& d) { gaussianApproxBlurIpp(d.data(), rgb.data(), W, H, 25.0f); }},
        {"imageFilterIpp",
         [&](auto& d) {
             ASSERT_TRUE(imageFilterIpp(rgb.data(), d.data(), {W, H}, 3, box.data(), {5, 5}));
         }},
    };
    for (const auto& [name, blur] : rgbBlurs) {
        std::vector<PixelRGB<float>> out(W * H, PixelRGB<float>(-1.0f));
        blur(out);
        for (const auto& p : out) {
            ASSERT_NEAR(p.r, 0.3f, 1e-5f) << name;
            ASSERT_NEAR(p.g, 0.6f, 1e-5f) << name;
            ASSERT_NEAR(p.b, 0.9f, 1e-5f) << name;
        }
    }
    for (int approx = 0; approx < 2; ++approx) {
        std::vector<float> out(W * H, -1.0f);
        if (approx)
            gaussianApproxBlurIpp(out.data(), plane.data(), W, H, 30.0f);
        else
            gaussianBlurFloatIpp(out.data(), plane.data(), W, H, 30.0f);
        for (float v : out) ASSERT_NEAR(v, 0.45f, 1e-5f) << (approx ? "approx" : "gaussian");
    }
}

TEST(FilterHelpersTest, RadiusGivesKernelSizeAndSigma) {
    struct Case {
        float radius;
        int kernel;
        float sigma;
    };
    // The kernel reaches a whole number of pixels to each side: radius 2.5 gives 2 * 3 + 1 = 7 and
    // 10 gives 21. Radius 0 would give 1 and is lifted to 3. Sigma is the radius times about
    // 0.26013, so 2.5 gives 0.650325.
    for (const Case& c : {Case{0.2f, 3, 0.052026f}, Case{2.5f, 7, 0.650325f}, Case{10.0f, 21, 2.6013005f},
                          Case{0.0f, 3, 0.0f}, Case{1.0f, 3, 0.26013f}}) {
        const GaussianKernelParams params = gaussianKernelForRadius(c.radius);
        EXPECT_EQ(params.kernelSize, c.kernel) << c.radius;
        EXPECT_NEAR(params.sigma, c.sigma, 1e-6f) << c.radius;
    }
    // The box sizes are odd, which keeps each pass centred on its pixel. A box of 1 changes
    // nothing, which is why radius 0 amounts to a copy.
    EXPECT_EQ(gaussianApproxBoxSize(10.0f), 9);
    EXPECT_EQ(gaussianApproxBoxSize(2.5f), 3);
    EXPECT_EQ(gaussianApproxBoxSize(0.0f), 1);
}

TEST(FilterHelpersTest, GaussianByRadiusSpreadsAnImpulseAsAGaussian) {
    // Radius 10: kernel 21, sigma 2.6013; the centre keeps the square of the
    // normalised 1-D centre weight.
    const int n = 41;
    std::vector<float> src(n * n, 0.0f), out(n * n, -1.0f);
    src[20 * n + 20] = 1.0f;
    gaussianBlurFloatIpp(out.data(), src.data(), n, n, 10.0f);
    const double sigma = 10.0 * 0.26013004751144442;
    double sum = 0.0;
    // The kernel ends 10 pixels from its centre, so the weights are normalised over 21 terms and
    // not over the endless Gaussian.
    for (int k = -10; k <= 10; ++k) sum += std::exp(-k * k / (2 * sigma * sigma));
    EXPECT_NEAR(out[20 * n + 20], 1.0 / (sum * sum), 1e-5);
    // Three pixels along the row the weight is the centre weight times exp(-9 / (2 sigma^2)). The
    // next two checks require the same value to the left and along the column.
    EXPECT_NEAR(out[20 * n + 23], std::exp(-9 / (2 * sigma * sigma)) / (sum * sum), 1e-5);
    EXPECT_FLOAT_EQ(out[20 * n + 17], out[20 * n + 23]);
    EXPECT_FLOAT_EQ(out[17 * n + 20], out[20 * n + 23]);
    double total = 0.0;
    for (float v : out) total += v;
    // The impulse at 20 spreads over 10 to 30 in an image of 41, so nothing reaches the border and
    // the whole weight stays inside.
    EXPECT_NEAR(total, 1.0, 1e-4);
}

TEST(FilterHelpersTest, BoxApproximationRunsThreePassesAndRadiusZeroCopies) {
    // Three 3 x 3 boxes: the 1-D centre weight is 7/27.
    const int n = 15;
    std::vector<PixelRGB<float>> src(n * n, PixelRGB<float>(0.0f)), out(n * n, PixelRGB<float>(-1.0f));
    src[7 * n + 7] = PixelRGB<float>(1.0f);
    gaussianApproxBlurIpp(out.data(), src.data(), n, n, 2.5f);
    // Three passes of a box of 3 give the weights 1, 3, 6, 7, 6, 3, 1 over 27 in one direction.
    // The centre has 7/27 squared, a pixel three columns away has 1/27 * 7/27, and the fourth
    // column is out of reach and must be exactly 0.
    EXPECT_NEAR(out[7 * n + 7].g, (7.0f / 27) * (7.0f / 27), 1e-6f);
    EXPECT_NEAR(out[7 * n + 10].g, (1.0f / 27) * (7.0f / 27), 1e-6f);
    EXPECT_EQ(out[7 * n + 11].g, 0.0f);

    std::vector<float> plane(n * n);
    for (int i = 0; i < n * n; ++i) plane[static_cast<std::size_t>(i)] = static_cast<float>(i % 7);
    std::vector<float> copy(n * n, -1.0f);
    gaussianApproxBlurIpp(copy.data(), plane.data(), n, n, 0.0f);
    EXPECT_EQ(copy, plane);

    // In place, as the later passes are.
    std::vector<float> inPlace(n * n, 0.0f);
    inPlace[7 * n + 7] = 1.0f;
    // With source and destination the same, a pass must not read pixels it has already
    // overwritten.
    gaussianApproxBlurIpp(inPlace.data(), inPlace.data(), n, n, 2.5f);
    EXPECT_NEAR(inPlace[7 * n + 7], (7.0f / 27) * (7.0f / 27), 1e-6f);
}

TEST(FilterHelpersTest, GaussianBlurArgumentsAndMessages) {
    const std::vector<float> src(W * H * 4, 0.5f);
    std::vector<float> dst(W * H * 4, -1.0f);
    bool ok = true;
    std::string text = capturedStdout([&] { ok = gaussianBlurIpp(src.data(), dst.data(), {W, H}, 4, 5, 1.0f); });
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("gaussianBlurIpp"), std::string::npos) << text;
    EXPECT_NE(text.find(" isn't implemented!\n"), std::string::npos) << text;
    // The filter with a given kernel refuses one channel, although the blurs by radius accept a
    // single plane.
    text = capturedStdout([&] { ok = imageFilterIpp(src.data(), dst.data(), {W, H}, 1, src.data(), {3, 3}); });
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find(" isn't implemented!\n"), std::string::npos) << text;
    EXPECT_EQ(dst[0], -1.0f);

    // A kernel size of 0 is refused without a message, unlike the unsupported channel count above
    // and the even size 4 below.
    text = capturedStdout([&] { ok = gaussianBlurIpp(src.data(), dst.data(), {W, H}, 3, 0, 1.0f); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(text.empty()) << text;

    // Kernel size 1 is raised to 3.
    std::vector<PixelRGB<float>> img(W * H, PixelRGB<float>(0.0f));
    img[8 * W + 11] = PixelRGB<float>(1.0f);
    std::vector<PixelRGB<float>> one(W * H), three(W * H);
    ASSERT_TRUE(gaussianBlurIpp(img.data(), one.data(), {W, H}, 3, 1, 0.8f));
    ASSERT_TRUE(gaussianBlurIpp(img.data(), three.data(), {W, H}, 3, 3, 0.8f));
    EXPECT_EQ(one, three);
    // The impulse must lose weight to its neighbour; a kernel really of size 1 would have returned
    // the image unchanged.
    EXPECT_LT(one[8 * W + 11].r, 1.0f);
    EXPECT_GT(one[8 * W + 12].r, 0.0f);

    text = capturedStdout([&] { ok = gaussianBlurIpp(img.data(), one.data(), {W, H}, 3, 4, 0.8f); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(text.empty());
}

// The Gaussian blurs run in bands of rows on several threads and give every
// bit of one OpenCV call over the whole image: seams inside the image,
// kernels taller than a band or than the image, one buffer for both sides.
TEST(FilterHelpersTest, GaussianBlursInBandsEqualOneCallOverTheWholeImage) {
    const int w = 41, h = 150;
    std::vector<PixelRGB<float>> src(static_cast<std::size_t>(w) * h);
    // Each divisor is one less than its modulus, so the channels cover 0 to 1. Their different
    // periods make a swapped channel or a shifted row visible.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = {float((i * 7919) % 101) / 100.0f, float((i * 104729) % 37) / 36.0f, float(i % 13) / 12.0f};
    std::vector<float> plane(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) plane[i] = src[i].g;
    // cv::Mat takes a non-const pointer, hence the cast, but the data is only read as the blur's
    // source. The returned Mat shares ownership of its pixels, so they outlive this lambda.
    const auto reference = [&](const void* data, int type, int k, double sigma) {
        cv::Mat out;
        cv::GaussianBlur(cv::Mat(h, w, type, const_cast<void*>(data)), out, cv::Size(k, k), sigma, sigma,
                         cv::BORDER_REPLICATE);
        return out;
    };
    const auto same = [](const cv::Mat& want, const void* got) {
        // One comparison over the whole block needs rows without gaps, which holds for a Mat that
        // OpenCV allocated itself.
        return std::memcmp(want.data, got, want.total() * want.elemSize()) == 0;
    };
    struct Case {
        int threads;
        float radius;
        bool inPlace;
    };
    // Radius 40 gives a kernel of 81 and radius 300 one of 601, four times the image's height of
    // 150.
    const Case cases[] = {{1, 12.0f, false}, {5, 3.0f, false}, {7, 40.0f, false}, {7, 300.0f, false}, {5, 9.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, radius " << c.radius
                                        << (c.inPlace ? ", in place" : ""));
        const GaussianKernelParams kernel = gaussianKernelForRadius(c.radius);
        tbb::task_arena arena(c.threads);
        // For an in-place run the buffer starts as a copy of the source, which leaves src intact
        // for the reference computed afterwards.
        std::vector<PixelRGB<float>> rgb = c.inPlace ? src : std::vector<PixelRGB<float>>(src.size());
        std::vector<float> grey = c.inPlace ? plane : std::vector<float>(plane.size());
        std::vector<PixelRGB<float>> sized(src.size());
        // The form a run that may be stopped takes: its two passes in short bands.
        std::vector<PixelRGB<float>> stoppable = c.inPlace ? src : std::vector<PixelRGB<float>>(src.size());
        // The flag stays false, so this run is never stopped; passing a status at all is what
        // selects the other form.
        const ImageProcessingStatus goOn(std::make_shared<bool>(false));
        arena.execute([&] {
            gaussianBlurRgbIpp(stoppable.data(), c.inPlace ? stoppable.data() : src.data(), w, h, c.radius, &goOn);
            gaussianBlurRgbIpp(rgb.data(), c.inPlace ? rgb.data() : src.data(), w, h, c.radius);
            gaussianBlurFloatIpp(grey.data(), c.inPlace ? grey.data() : plane.data(), w, h, c.radius);
            ASSERT_TRUE(gaussianBlurIpp(src.data(), sized.data(), {w, h}, 3, kernel.kernelSize, kernel.sigma));
        });
        EXPECT_TRUE(same(reference(src.data(), CV_32FC3, kernel.kernelSize, kernel.sigma), rgb.data()));
        EXPECT_TRUE(same(reference(src.data(), CV_32FC3, kernel.kernelSize, kernel.sigma), stoppable.data()));
        EXPECT_TRUE(same(reference(plane.data(), CV_32FC1, kernel.kernelSize, kernel.sigma), grey.data()));
        EXPECT_TRUE(same(reference(src.data(), CV_32FC3, kernel.kernelSize, kernel.sigma), sized.data()));
    }
}

TEST(FilterHelpersTest, BandedGaussianHandsOutTheWholeBlurEachRowOnceAndLetsTheCallerWriteInPlace) {
    // Wide enough for several strips of columns and an odd last one, tall
    // enough for several stretches of rows; the largest kernel passes the
    // picture's height.
    struct Case {
        int w, h;
        float radius;
    };
    // The kernels here run from 3 for radius 0.3 to 601 on a picture 40 rows high, and the last
    // picture is a single column wide.
    const Case cases[] = {{1100, 90, 3.0f}, {700, 161, 40.0f}, {37, 150, 0.3f}, {530, 40, 300.0f}, {1, 70, 5.0f}};
    for (const Case& c : cases) {
        std::vector<PixelRGB<float>> src(static_cast<std::size_t>(c.w) * c.h);
        // The index is a std::size_t because the product outgrows 32 bits: in the 700 x 161
        // picture it reaches about 1.18e10.
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = {float((i * 7919) % 101) / 100.0f, float((i * 104729) % 37) / 36.0f, float(i % 13) / 12.0f};
        std::vector<PixelRGB<float>> want(src.size());
        // The whole-image call is the reference here; the test before this one ties it to OpenCV
        // bit for bit.
        gaussianBlurRgbIpp(want.data(), src.data(), c.w, c.h, c.radius);
        for (int threads : {1, 3, 7, 15}) {
            SCOPED_TRACE(testing::Message()
                         << c.w << " x " << c.h << ", radius " << c.radius << ", " << threads << " threads");
            // The blur written over its own source as the bands come.
            std::vector<PixelRGB<float>> got = src;
            std::vector<int> seen(static_cast<std::size_t>(c.h), 0);
            tbb::task_arena(threads).execute([&] {
                // The callback overwrites the picture being blurred, so a band may be handed out
                // only once its source rows are no longer needed. A band given too early would
                // feed blurred pixels into later ones and break the comparison.
                gaussianBlurRgbBands(got.data(), c.w, c.h, c.radius, nullptr,
                                     [&](int first, int count, const PixelRGB<float>* rows) {
                                         // first and count are in rows, and rows points at the
                                         // band's own first pixel, so only the destination is
                                         // offset. The cast comes before the multiplication to
                                         // keep the product out of int.
                                         std::memcpy(got.data() + static_cast<std::size_t>(first) * c.w, rows,
                                                     static_cast<std::size_t>(count) * c.w * sizeof(PixelRGB<float>));
                                         for (int y = first; y < first + count; ++y) ++seen[y];
                                     });
            });
            // A row left out shows as 0 and one given twice as 2, which the pixel comparison alone
            // might miss, since copying the same row again changes nothing.
            EXPECT_EQ(seen, std::vector<int>(static_cast<std::size_t>(c.h), 1));
            EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(PixelRGB<float>)), 0);
        }
    }
    // A stop before the first band hands out nothing.
    std::vector<PixelRGB<float>> src(W * H, PixelRGB<float>(0.5f));
    // The flag is already true at the call, so the blur must end in cancelException and the
    // callback must not run.
    const ImageProcessingStatus stopped(std::make_shared<bool>(true));
    int bands = 0;
    EXPECT_THROW(
        gaussianBlurRgbBands(src.data(), W, H, 4.0f, &stopped, [&](int, int, const PixelRGB<float>*) { ++bands; }),
        ImageProcessingStatus::cancelException);
    EXPECT_EQ(bands, 0);
}

TEST(FilterHelpersTest, BoxFilterIsAReplicatedMeanWithEvenBoxesLeaningForward) {
    // Taller than one band of rows, so the bands' seams are inside the image;
    // the widest box is larger than the image.
    const int w = 37, h = 150;
    std::vector<PixelRGB<float>> src(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = {float((i * 7919) % 101) / 100.0f, float((i * 104729) % 37) / 36.0f, float(i % 13) / 12.0f};
    for (int side : {1, 2, 3, 6, 35, 80}) {
        std::vector<PixelRGB<float>> out(src.size(), PixelRGB<float>(-1.0f));
        // A box of 6 covers 2 cells before the pixel and 3 after it, and a box of 2 covers the
        // pixel and the next one. Odd boxes are centred: 3 has one cell on each side.
        ASSERT_TRUE(boxFilterBorderIpp(src.data(), out.data(), {w, h}, 3, {side, side}));
        // (side - 1) / 2 cells before the pixel: an even box reaches one further forward.
        const auto want = test::boxMeanReference(src.data(), w, h, side, (side - 1) / 2, test::BoxBorder::Replicate);
        for (std::size_t i = 0; i < src.size(); ++i) {
            ASSERT_NEAR(out[i].r, want[i].r, 1e-5f) << side << " at " << i;
            ASSERT_NEAR(out[i].g, want[i].g, 1e-5f) << side << " at " << i;
            ASSERT_NEAR(out[i].b, want[i].b, 1e-5f) << side << " at " << i;
        }
        // A box of 1 has to return the source exactly, with no rounding from summing and dividing.
        if (side == 1) {
            EXPECT_EQ(out, src);
        }
    }
}

TEST(FilterHelpersTest, BoxFilterRefusesWhatItCannotFilter) {
    std::vector<PixelRGB<float>> src(W * H, PixelRGB<float>(0.5f)), dst(W * H, PixelRGB<float>(-1.0f));
    struct Case {
        const char* what;
        const void* src;
        void* dst;
        _Size<int> size;
        int channels;
        _Size<int> box;
        const char* text;
    };
    // Each case breaks one condition. The buffers hold three channels, so the case with four
    // relies on the refusal coming before a pixel is touched.
    const Case cases[] = {
        {"empty image", src.data(), dst.data(), {0, 0}, 3, {3, 3}, "Empty image or box\n"},
        {"no pixels", nullptr, dst.data(), {W, H}, 3, {3, 3}, "Empty image or box\n"},
        {"box of width 0", src.data(), dst.data(), {W, H}, 3, {0, 3}, "Empty image or box\n"},
        {"negative box", src.data(), dst.data(), {W, H}, 3, {3, -2}, "Empty image or box\n"},
        {"four channels", src.data(), dst.data(), {W, H}, 4, {3, 3}, " isn't implemented!\n"},
        {"in place", src.data(), src.data(), {W, H}, 3, {3, 3}, "In-place box filter\n"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const std::string text =
            capturedStdout([&] { ok = boxFilterBorderIpp(c.src, c.dst, c.size, c.channels, c.box); });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(dst[0].r, -1.0f) << c.what;
        // This matters most for the in-place case, where the source is also the destination.
        EXPECT_EQ(src[0].r, 0.5f) << c.what;
    }
}

TEST(FilterHelpersTest, LuminosityMaskIsUnclampedLuma) {
    EXPECT_FALSE(getLuminocityMask(nullptr));
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{3, 1}, SRGB);
    img->at(0, 0) = {1, 0, 0};
    img->at(1, 0) = {2, 2, 2};
    img->at(2, 0) = {0.2f, 0.4f, 0.6f};
    const auto mask = getLuminocityMask(img);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->colorProfileType(), MASK_DATA);
    EXPECT_EQ(mask->size(), img->size());
    EXPECT_FLOAT_EQ(mask->at(0, 0), 0.299f);
    // White at 2 keeps a luma of 2, as the weights add up to 1 and nothing is cut at 1.
    EXPECT_NEAR(mask->at(1, 0), 2.0f, 1e-6f);
    // The three terms are 0.0598, 0.2348 and 0.0684, about 0.363 in all.
    EXPECT_NEAR(mask->at(2, 0), 0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f, 1e-6f);
}
