// The line segment detector: sub-sampling, gradient ordering, segments of a
// synthetic rectangle, the entry points' handling of bad input, a real photo.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/LineSegmentDetector.h"
#include "common/TestUtil.h"
#include "core/MemoryManager.h"

using namespace vusk;

namespace {

// One segment as the entry points store it: five consecutive floats, so segment i starts at out[5
// * i]. The fields keep the array's order, which the brace initialiser in detect relies on.
struct Segment {
    float x1, y1, x2, y2, width;
};

// Runs an entry point and copies the segments out of the pool array.
std::vector<Segment> detect(const std::vector<float>& grey, int w, int h, float angleFactor) {
    float* out = nullptr;
    const int n = detectLineSegmentsGray(grey.data(), w, h, &out, angleFactor);
    EXPECT_NE(out, nullptr);
    // EXPECT_NE does not stop the helper, so a null array gives an empty vector here instead of a
    // read through null.
    std::vector<Segment> segments(out ? std::size_t(n) : 0);
    for (std::size_t i = 0; i < segments.size(); ++i)
        segments[i] = {out[5 * i], out[5 * i + 1], out[5 * i + 2], out[5 * i + 3], out[5 * i + 4]};
    // The array comes from the memory manager's pool and has to go back there, after the copy
    // above is complete.
    MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(out));
    return segments;
}

// A dark image with a bright axis-aligned rectangle of pixels [x0, x1) x [y0, y1).
std::vector<float> brightRectangle(int w, int h, int x0, int y0, int x1, int y1) {
    std::vector<float> grey(std::size_t(w) * h, 0.1f);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) grey[std::size_t(y) * w + x] = 0.9f;
    return grey;
}

bool near(float ax, float ay, float bx, float by, float tolerance) {
    return std::fabs(ax - bx) <= tolerance && std::fabs(ay - by) <= tolerance;
}

// The pixels of defined angle in the order ll_angle lists them, with its images.
std::vector<std::pair<int, int>> seedOrder(image_double in, ImageDoubleOwner& angles, ImageDoubleOwner& modgrad) {
    pixel_node* list = nullptr;
    pixel_node* nodes = nullptr;
    image_double modgradRaw = nullptr;
    // The gradient threshold is 5, with 1024 bins up to a gradient of 255. Both images pass to the
    // caller's owners, while the list stays with this helper.
    angles.reset(ll_angle(in, 5.0, &list, &nodes, &modgradRaw, 1024, 255.0));
    modgrad.reset(modgradRaw);
    std::vector<std::pair<int, int>> order;
    for (pixel_node* n = list; n != nullptr; n = n->next) order.emplace_back(n->x, n->y);
    // The list entries lie inside the block at nodes, so this one call releases them all, and the
    // walk has to be finished before it.
    std::free(nodes);
    return order;
}

}  // namespace

TEST(LineSegmentDetectorTest, SubSamplingSizesAndLevels) {
    struct Case {
        std::uint32_t w, h, sampledW, sampledH;
    };
    // Each side is scaled by 0.8 and the fraction dropped: 7 gives 5.6 and then 5, 2 gives 1.6 and
    // then 1.
    for (const Case& c : {Case{1000, 750, 800, 600}, Case{7, 7, 5, 5}, Case{2, 2, 1, 1}}) {
        ImageDoubleOwner in(new_image_double_ini(c.w, c.h, 42.0));
        ImageDoubleOwner out(gaussian_sampler(in.get(), 0.8, 0.6));
        EXPECT_EQ(out->xsize, c.sampledW);
        EXPECT_EQ(out->ysize, c.sampledH);
        // The mirrored borders and the normalised kernel keep a flat image flat.
        for (std::size_t i = 0; i < std::size_t(out->xsize) * out->ysize; ++i)
            ASSERT_NEAR(out->data[i], 42.0, 1e-9) << c.w;
    }
    // A width of 1 scales to 0.8 and so to 0 columns, which is refused when the output image is
    // created.
    ImageDoubleOwner thin(new_image_double_ini(1, 9, 1.0));
    const std::string err =
        test::captureStderr([&] { EXPECT_THROW(gaussian_sampler(thin.get(), 0.8, 0.6), LsdError); });
    EXPECT_EQ(err, "LSD Error: new_image_double: invalid image size.\n");

    NtupleOwner kernel(new_ntuple_list(7));
    gaussian_kernel(kernel.get(), 0.75, 3.0);
    double sum = 0;
    for (int i = 0; i < 7; ++i) sum += kernel->values[i];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_GT(kernel->values[3], kernel->values[2]);
    EXPECT_DOUBLE_EQ(kernel->values[2], kernel->values[4]);
}

TEST(LineSegmentDetectorTest, GradientOrderAndUndefinedBorders) {
    // Three columns of rising steps: the strongest step seeds first; equal ones go column by column.
    const std::uint32_t w = 6, h = 4;
    ImageDoubleOwner in(new_image_double(w, h));
    // The gradient at a pixel comes from the 2 x 2 block that starts there and extends right and
    // down. Column 1 straddles 0 and 100 and gets 100, column 3 straddles 100 and 130 and gets 30,
    // and the other columns are flat. The block does not fit in the last row, so four rows give
    // three seeds per column.
    const double levels[6] = {0, 0, 100, 100, 130, 130};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) in->data[x + y * w] = levels[x];
    ImageDoubleOwner angles, modgrad;
    const auto order = seedOrder(in.get(), angles, modgrad);
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {1, 1}, {1, 2}, {3, 0}, {3, 1}, {3, 2}};
    EXPECT_EQ(order, expected);
    EXPECT_DOUBLE_EQ(modgrad->data[1], 100.0);
    for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(angles->data[x + (h - 1) * w], kNotDefined);
    for (std::uint32_t y = 0; y < h; ++y) EXPECT_EQ(angles->data[w - 1 + y * w], kNotDefined);
    EXPECT_EQ(angles->data[0], kNotDefined);              // no gradient
    EXPECT_NEAR(angles->data[1], std::acos(0.0), 1e-12);  // a step along x points the level line down
}

TEST(LineSegmentDetectorTest, EqualGradientsSeedInScanOrderAcrossTheWidth) {
    // Equal steps far apart along a wide image: one bin, visited column by column from the left.
    const std::uint32_t w = 140, h = 3;
    ImageDoubleOwner in(new_image_double(w, h));
    // Each comparison adds 0 or 1, giving levels 0, 100, 200 and 300 with steps after columns 5,
    // 40 and 130. Of the three rows, only 0 and 1 have a row beneath them and can seed.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) in->data[x + y * w] = 100.0 * ((x > 5) + (x > 40) + (x > 130));
    ImageDoubleOwner angles, modgrad;
    const auto order = seedOrder(in.get(), angles, modgrad);
    const std::vector<std::pair<int, int>> expected = {{5, 0}, {5, 1}, {40, 0}, {40, 1}, {130, 0}, {130, 1}};
    EXPECT_EQ(order, expected);
}

TEST(LineSegmentDetectorTest, MinimalRegionSize) {
    // Both numbers can be followed by hand: 2.5 * log10(800 * 640) is 14.27, and dividing it by
    // -log10(0.0625) = 1.204 gives 11.85, cut to 11.
    EXPECT_NEAR(logTestCount(800, 640), 14.27, 0.01);
    EXPECT_EQ(minimalRegionSize(800, 640, 11.25 / 180.0), 11);
}

TEST(LineSegmentDetectorTest, FindsTheEdgesOfABrightRectangle) {
    const int w = 200, h = 200;
    const auto grey = brightRectangle(w, h, 50, 60, 150, 140);
    // Edges between pixel centres: x 49.5 and 149.5, y 59.5 and 139.5.
    struct Edge {
        float x1, y1, x2, y2;
    };
    const Edge edges[4] = {{49.5f, 59.5f, 149.5f, 59.5f},
                           {49.5f, 139.5f, 149.5f, 139.5f},
                           {49.5f, 59.5f, 49.5f, 139.5f},
                           {149.5f, 59.5f, 149.5f, 139.5f}};
    for (float angleFactor : {1.0f, 2.0f}) {
        const auto segments = detect(grey, w, h, angleFactor);
        for (const Edge& e : edges) {
            bool found = false;
            for (const Segment& s : segments) {
                // A segment may list either end first, so an edge counts as found in both
                // directions. Both ends must lie within the tolerance, so a segment that covers
                // only part of an edge does not match.
                const bool same = near(s.x1, s.y1, e.x1, e.y1, 1.5f) && near(s.x2, s.y2, e.x2, e.y2, 1.5f);
                const bool reversed = near(s.x1, s.y1, e.x2, e.y2, 1.5f) && near(s.x2, s.y2, e.x1, e.y1, 1.5f);
                found = found || same || reversed;
            }
            EXPECT_TRUE(found) << "edge " << e.x1 << "," << e.y1 << " - " << e.x2 << "," << e.y2 << " factor "
                               << angleFactor;
        }
        for (const Segment& s : segments) EXPECT_GE(s.width, 0.625f);
    }
}

TEST(LineSegmentDetectorTest, EntryPointsAgreeAndCountWithoutAnArray) {
    const int w = 120, h = 90;
    const auto grey = brightRectangle(w, h, 20, 15, 100, 70);
    std::vector<float> rgb, argb;
    for (float v : grey) {
        // Equal channels make each pixel's grey value v again, up to rounding, so all three entry
        // points see the same picture.
        rgb.insert(rgb.end(), {v, v, v});
        argb.insert(argb.end(), {-7.0f, v, v, v});  // alpha is ignored
    }
    float* out = nullptr;
    const int n = detectLineSegmentsGray(grey.data(), w, h, &out, 1.0f);
    EXPECT_GE(n, 4);
    EXPECT_EQ(detectLineSegmentsGray(grey.data(), w, h, nullptr, 1.0f), n);
    float* fromRgb = nullptr;
    float* fromArgb = nullptr;
    EXPECT_EQ(detectLineSegmentsRGB(rgb.data(), w, h, &fromRgb, 1.0f), n);
    EXPECT_EQ(detectLineSegmentsARGB(argb.data(), w, h, &fromArgb, 1.0f), n);
    for (int i = 0; i < 5 * n; ++i) {
        // Turning three channels into grey may round, hence 1e-2 against the grey run. RGB and
        // ARGB carry identical channel values, so the tolerance of 0.0 demands equal results.
        EXPECT_NEAR(fromRgb[i], out[i], 1e-2);
        EXPECT_NEAR(fromArgb[i], fromRgb[i], 0.0);
    }
    for (float* p : {out, fromRgb, fromArgb}) MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(p));
}

TEST(LineSegmentDetectorTest, UniformAndBadInputGiveNoSegments) {
    const std::vector<float> flat(64 * 48, 0.5f);
    EXPECT_TRUE(detect(flat, 64, 48, 1.0f).empty());
    // Four pixels are too few for a segment but are not an error: detect still expects an array,
    // with a count of zero.
    EXPECT_TRUE(detect({0.0f, 1.0f, 1.0f, 0.0f}, 2, 2, 1.0f).empty());

    const std::vector<float> column(50, 0.3f);
    struct Case {
        const char* name;
        int w, h;
        float angleFactor;
        const char* message;
    };
    const Case cases[] = {
        {"angle factor 0", 64, 48, 0.0f, "'ang_th' value must be in the range (0,180)."},
        {"angle factor 16", 64, 48, 16.0f, "'ang_th' value must be in the range (0,180)."},
        {"angle factor NaN", 64, 48, std::nanf(""), "'ang_th' value must be in the range (0,180)."},
        {"1 x N", 1, 50, 1.0f, "new_image_double: invalid image size."},
        {"width 0", 0, 48, 1.0f, "new_image_double: invalid image size."},
        {"negative height", 4, -3, 1.0f, "new_image_double: invalid image size."},
    };
    for (const Case& c : cases) {
        const float* pixels = c.w == 1 ? column.data() : flat.data();
        // Address 1 and the count of -1 are marks that the call has to overwrite. Even a failed
        // run stores an array, which the caller frees as after a success.
        float* out = reinterpret_cast<float*>(1);
        int n = -1;
        const std::string err =
            test::captureStderr([&] { n = detectLineSegmentsGray(pixels, c.w, c.h, &out, c.angleFactor); });
        EXPECT_EQ(n, 0) << c.name;
        EXPECT_EQ(err, std::string("LSD Error: ") + c.message + "\n") << c.name;
        EXPECT_NE(out, nullptr) << c.name;
        MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(out));
        test::captureStderr([&] { n = detectLineSegmentsGray(pixels, c.w, c.h, nullptr, c.angleFactor); });
        EXPECT_EQ(n, 0) << c.name;
    }
}

TEST(LineSegmentDetectorTest, CoreParameterChecksAndRegionImage) {
    ImageDoubleOwner image(new_image_double_ini(40, 30, 10.0));
    for (std::uint32_t y = 8; y < 22; ++y)
        for (std::uint32_t x = 10; x < 30; ++x) image->data[x + y * 40] = 200.0;
    struct Case {
        double scale, sigma, quant, ang, density;
        int bins;
        double maxGrad;
        const char* message;
    };
    const double nan = std::nan("");
    // Each row spoils one parameter and keeps the others valid, so the message tells which check
    // fired. NaN has its own row because it compares false with everything: a test written as
    // scale <= 0 would let it pass. An angle of exactly 180 is refused, as the range is open.
    const Case cases[] = {
        {0.0, 0.6, 2, 22.5, 0.7, 1024, 255, "'scale' value must be positive."},
        {nan, 0.6, 2, 22.5, 0.7, 1024, 255, "'scale' value must be positive."},
        {0.8, 0.0, 2, 22.5, 0.7, 1024, 255, "'sigma_scale' value must be positive."},
        {0.8, 0.6, -1, 22.5, 0.7, 1024, 255, "'quant' value must be positive."},
        {0.8, 0.6, 2, 180, 0.7, 1024, 255, "'ang_th' value must be in the range (0,180)."},
        {0.8, 0.6, 2, 22.5, 1.5, 1024, 255, "'density_th' value must be in the range [0,1]."},
        {0.8, 0.6, 2, 22.5, 0.7, 0, 255, "'n_bins' value must be positive."},
        {0.8, 0.6, 2, 22.5, 0.7, 1024, 0, "'max_grad' value must be positive."},
    };
    for (const Case& c : cases) {
        const std::string err = test::captureStderr([&] {
            EXPECT_THROW(
                lsd_detect(image.get(), c.scale, c.sigma, c.quant, c.ang, 0, c.density, c.bins, c.maxGrad, nullptr),
                LsdError);
        });
        EXPECT_EQ(err, std::string("LSD Error: ") + c.message + "\n");
    }

    image_int regionRaw = nullptr;
    // Scale 1.0 keeps the region image at the input's 40 x 30 pixels, so the loop below can index
    // it with the input's size.
    NtupleOwner found(lsd_detect(image.get(), 1.0, 0.6, 2.0, 22.5, 0.0, 0.7, 1024, 255.0, &regionRaw));
    ImageIntOwner region(regionRaw);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->xsize, 40u);
    EXPECT_GE(found->size, 4u);
    int highest = 0;
    for (std::size_t i = 0; i < 40 * 30; ++i) highest = std::max(highest, region->data[i]);
    // Region pixels carry the number of their segment, counted from 1, so the largest value equals
    // the number of segments.
    EXPECT_EQ(highest, int(found->size));
    NtupleOwner defaults(lsd_with_defaults(image.get()));
    NtupleOwner scaled(lsd_with_scale(image.get(), 0.8));
    EXPECT_EQ(defaults->size, scaled->size);
}

TEST(LineSegmentDetectorTest, RealPhotoSegmentsLieInsideTheImage) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    Magick::Image photo;
    photo.read(path.string());
    const int w = int(photo.columns()), h = int(photo.rows());
    std::vector<float> rgb(std::size_t(w) * h * 3);
    photo.write(0, 0, w, h, "RGB", Magick::FloatPixel, rgb.data());
    float* out = nullptr;
    const int n = detectLineSegmentsRGB(rgb.data(), w, h, &out, 1.0f);
    EXPECT_GT(n, 50);
    for (int i = 0; i < n; ++i) {
        const float* s = out + 5 * i;
        // 0 and 2 are the offsets of the two x values, and k + 1 is the matching y. The limits w
        // and h are inclusive because the ends are real coordinates, not pixel indices.
        for (int k : {0, 2}) {
            EXPECT_GE(s[k], 0.0f);
            EXPECT_LE(s[k], float(w));
            EXPECT_GE(s[k + 1], 0.0f);
            EXPECT_LE(s[k + 1], float(h));
        }
        EXPECT_GE(s[4], 0.625f);
    }
    MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(out));
}
