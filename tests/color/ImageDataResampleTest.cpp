/*
 * Exercises the two ways of resampling an image: resizing, through resized, resizeInto and
 * thumbnailOf, and copying through an affine transform. Sources are either constant, so that a
 * correct filter must return the same value, or numbered, so that a result pixel tells which
 * source pixel it came from. Besides the pixels, the tests follow the colour profile and load
 * state from source to result, and check what a failed call leaves in its target. Calls expected
 * to complain run inside test::captureStderr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "color/ImageDataResample.h"
#include "common/TestUtil.h"
#include "core/AffineTransform.h"
#include "core/ImageData.h"

using namespace vusk;

namespace {

// The fixed seed repeats the same pixels from run to run, so a failure can be reproduced.
std::shared_ptr<ImageDataFloat> randomPlane(int w, int h, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    auto img = std::make_shared<ImageDataFloat>(_Size<int>{w, h}, MASK_DATA);
    for (unsigned long long i = 0; i < img->area(); ++i) img->data()[i] = dist(rng);
    return img;
}

std::shared_ptr<ImageDataRGBf> randomRgb(int w, int h, unsigned seed = 2) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, TOLVA_RGB);
    // Braces evaluate their elements from left to right, so red, green and blue take their random
    // numbers in a fixed order.
    for (unsigned long long i = 0; i < img->area(); ++i) img->data()[i] = {dist(rng), dist(rng), dist(rng)};
    return img;
}

// Pixel (x, y) holds y * 1000 + x.
std::shared_ptr<ImageDataFloat> numbered(int w, int h) {
    auto img = std::make_shared<ImageDataFloat>(_Size<int>{w, h}, MASK_DATA);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->at(x, y) = static_cast<float>(y * 1000 + x);
    return img;
}

template <typename T>
bool sameBytes(const _ImageData<T>& a, const _ImageData<T>& b) {
    // The sizes are compared first, so memcmp never reads past the smaller buffer. Comparing bytes
    // is stricter than comparing floats: 0.0 and -0.0 count as different.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0;
}

}  // namespace

TEST(ImageDataResampleTest, ThumbnailDefaultSizes) {
    struct Case {
        _Size<int> source, expected;
    };
    // The larger cases fit a longer side of a quarter of the source, at most 120: 400 gives 100,
    // 480 just reaches 120, and 4000 would give 1000 but is held at 120. The other side follows
    // the aspect ratio, so 3000 becomes 90.
    for (const Case& c : {Case{{4000, 3000}, {120, 90}}, Case{{400, 300}, {100, 75}}, Case{{3, 3}, {3, 3}},
                          Case{{480, 100}, {120, 25}}}) {
        ImageDataFloat img(c.source, 0.5f, MASK_DATA);
        const auto thumb = thumbnailOf(img, {0, 0});
        ASSERT_TRUE(thumb) << c.source;
        EXPECT_EQ(thumb->size(), c.expected) << c.source;
        // The last pixel of a constant image shows that the result is filled up to its far corner
        // and that nothing from beyond the edge is mixed in.
        EXPECT_EQ(thumb->at(thumb->width() - 1, thumb->height() - 1), 0.5f);
    }
    // Tiny images are copied as they are.
    const auto tiny = numbered(3, 3);
    const auto tinyThumb = thumbnailOf(*tiny);
    ASSERT_TRUE(tinyThumb);
    EXPECT_TRUE(sameBytes(*tinyThumb, *tiny));
}

TEST(ImageDataResampleTest, ThumbnailOfABadSizeFallsBackToTheDefault) {
    ImageDataRGBf img({400, 300}, PixelRGB<float>(0.1f), SRGB);
    std::shared_ptr<ImageDataRGBf> thumb;
    // Only {0, 0} asks for the default size. With a single zero the size is reported as wrong, and
    // the default of 100 x 75 is used all the same.
    const std::string err = test::captureStderr([&] { thumb = thumbnailOf(img, {0, 5}); });
    EXPECT_NE(err.find("Incorrect size value"), std::string::npos) << err;
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (_Size<int>{100, 75}));
    // A valid size is taken literally, even where it changes the aspect ratio from 4:3 to 4:1.
    const auto asked = thumbnailOf(img, {40, 10});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->size(), (_Size<int>{40, 10}));
}

TEST(ImageDataResampleTest, EveryPixelTypeResizesAndKeepsProfileAndLoadState) {
    ImageDataRGB8 rgb8({40, 30}, {10, 200, 30}, SRGB);
    rgb8.setLoadState(QUARTER_LOADED);
    const auto r8 = resized(rgb8, {10, 5});
    ASSERT_TRUE(r8);
    EXPECT_EQ(r8->at(9, 4), (PixelRGB<unsigned char>{10, 200, 30}));
    EXPECT_EQ(r8->getLoadState(), QUARTER_LOADED);

    ImageDataRGBAf rgba({40, 30}, {0.1f, 0.2f, 0.3f, 0.4f}, ADOBE_RGB_1998);
    // The height grows by 61/30, not a whole factor, so the filter weights differ from row to row.
    // They must still add up to 1, for alpha as well as for colour, or the constant would drift.
    const auto ra = resized(rgba, {80, 61}, {}, true);  // enlarged with Lanczos
    ASSERT_TRUE(ra);
    EXPECT_EQ(ra->colorProfileType(), ADOBE_RGB_1998);
    EXPECT_NEAR(ra->at(79, 60).a, 0.4f, 1e-6f);
    EXPECT_NEAR(ra->at(0, 0).r, 0.1f, 1e-6f);

    ImageDataRGBf rgbf({40, 30}, PixelRGB<float>(0.7f), LINEAR_SRGB);
    const auto rf = thumbnailOf(rgbf, {13, 7});
    ASSERT_TRUE(rf);
    EXPECT_NEAR(rf->at(12, 6).g, 0.7f, 1e-6f);
}

TEST(ImageDataResampleTest, ResizeToOwnSizeCopiesAndARegionIsHonoured) {
    const auto img = numbered(8, 8);
    img->setLoadState(THUMBNAIL);
    // Lanczos is asked for, yet the bytes must match: at equal size the pixels are copied, not
    // filtered.
    const auto same = resized(*img, img->size(), {}, true);
    ASSERT_TRUE(same);
    EXPECT_TRUE(sameBytes(*same, *img));
    EXPECT_EQ(same->getLoadState(), THUMBNAIL);

    // The zero size with a region means the region at its own size.
    const auto part = resized(*img, {0, 0}, {2, 3, 4, 2});
    ASSERT_TRUE(part);
    EXPECT_TRUE(sameBytes(*part, *img->copy({2, 3, 4, 2})));

    // Nearest neighbour of a 4 x 4 region into 2 x 2 stays inside the region.
    const auto reduced = resized(*img, {2, 2}, {4, 4, 4, 4});
    ASSERT_TRUE(reduced);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const float v = reduced->at(x, y);
            // Undoes the numbering: 5006 is x = 6, y = 5. The region ends at the right and lower
            // edges of the image, so only the lower bounds need a check.
            const int sx = static_cast<int>(v) % 1000, sy = static_cast<int>(v) / 1000;
            EXPECT_GE(sx, 4);
            EXPECT_GE(sy, 4);
        }
}

TEST(ImageDataResampleTest, ARefusedRegionFailsInsteadOfResizingTheWholeSource) {
    const auto img = numbered(20, 20);
    // The regions fail in different ways: 15 + 10 passes the width of 20, one starts at a negative
    // x, and one has no width. The last is not taken for the default region, which means the whole
    // source.
    for (const _Rect<int> roi : {_Rect<int>{15, 0, 10, 10}, _Rect<int>{-2, 0, 10, 10}, _Rect<int>{0, 0, 0, 5}}) {
        // The result starts out non-null, so finding it null proves that the call returned null.
        std::shared_ptr<ImageDataFloat> out = std::make_shared<ImageDataFloat>(_Size<int>{1, 1}, MASK_DATA);
        const std::string err = test::captureStderr([&] { out = resized(*img, {5, 5}, roi); });
        EXPECT_FALSE(out) << roi.x << "," << roi.y << "," << roi.width;
        EXPECT_NE(err.find("Wrong rect parameter"), std::string::npos) << err;
    }
}

TEST(ImageDataResampleTest, ResizeToReplacesOnlyAWrongSizedTarget) {
    const auto img = numbered(16, 16);
    img->setLoadState(QUARTER_LOADED);
    std::shared_ptr<ImageDataFloat> dst;
    // A null target is allocated here and takes its profile and load state from the source.
    resizeInto(*img, dst, {4, 4}, false);
    ASSERT_TRUE(dst);
    EXPECT_EQ(dst->size(), (_Size<int>{4, 4}));
    EXPECT_EQ(dst->getLoadState(), QUARTER_LOADED);
    EXPECT_EQ(dst->colorProfileType(), MASK_DATA);

    // This target already has the right size, so its buffer and its own profile must survive while
    // the pixels are replaced. Other holders of the same pointer thus see the new pixels.
    auto kept = std::make_shared<ImageDataFloat>(_Size<int>{4, 4}, 0.0f, XYZ_D65);
    ImageDataFloat* before = kept.get();
    resizeInto(*img, kept, {4, 4}, false);
    EXPECT_EQ(kept.get(), before);
    EXPECT_EQ(kept->colorProfileType(), XYZ_D65);
    EXPECT_TRUE(sameBytes(*kept, *dst));

    // A failure says so and leaves the target as it was.
    auto untouched = std::make_shared<ImageDataFloat>(_Size<int>{2, 2}, 9.0f, SRGB);
    before = untouched.get();
    // The region ends at 20 in a 16 x 16 source and is refused. The target also has the wrong
    // size, so it must not be replaced before the resize has succeeded.
    const std::string err = test::captureStderr([&] { resizeInto(*img, untouched, {4, 4}, false, {10, 10, 10, 10}); });
    EXPECT_NE(err.find("Can't resize image"), std::string::npos) << err;
    EXPECT_EQ(untouched.get(), before);
    EXPECT_EQ(untouched->size(), (_Size<int>{2, 2}));
    EXPECT_EQ(untouched->at(1, 1), 9.0f);

    // Resizing a buffer into its own pointer gives a new buffer with the result.
    std::shared_ptr<ImageDataFloat> self = numbered(16, 16);
    // The source is a reference into the buffer that the target pointer owns. Resetting the
    // pointer before the pixels are read would free the source.
    resizeInto(*self, self, {4, 4}, false);
    EXPECT_TRUE(sameBytes(*self, *dst));
}

TEST(ImageDataResampleTest, IdentityAffineCopyIsBitExact) {
    const AffineTransform id = AffineTransform::identity();
    const auto plane = randomPlane(37, 23);
    plane->setLoadState(THUMBNAIL);
    auto planeOut = std::make_shared<ImageDataFloat>(plane->size(), MASK_DATA);
    // The rectangle is the area that the whole destination covers. Here it has the size of the
    // destination, so with the identity each sample falls on exactly one source pixel and no
    // rounding may show.
    copyAffineTransformed(*plane, planeOut, {0, 0, 37, 23}, id, {});
    EXPECT_TRUE(sameBytes(*planeOut, *plane));
    EXPECT_EQ(planeOut->getLoadState(), THUMBNAIL);

    const auto rgb = randomRgb(37, 23);
    auto rgbOut = std::make_shared<ImageDataRGBf>(rgb->size(), TOLVA_RGB);
    copyAffineTransformed(*rgb, rgbOut, {0, 0, 37, 23}, id, {});
    EXPECT_TRUE(sameBytes(*rgbOut, *rgb));
}

TEST(ImageDataResampleTest, HalfSizeAffineCopy) {
    const AffineTransform id = AffineTransform::identity();
    const auto plane = numbered(8, 6);
    auto planeOut = std::make_shared<ImageDataFloat>(_Size<int>{4, 3}, MASK_DATA);
    // An area of 8 x 6 on 4 x 3 pixels gives a step of 2, so pixel (x, y) takes source pixel (2x,
    // 2y) unfiltered.
    copyAffineTransformed(*plane, planeOut, {0, 0, 8, 6}, id, {});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(planeOut->at(x, y), plane->at(2 * x, 2 * y));

    // Reduction super-samples RGB: a constant stays constant, a checkerboard
    // of single pixels averages towards grey.
    ImageDataRGBf board({64, 64}, SRGB);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) board.at(x, y) = PixelRGB<float>(static_cast<float>((x + y) % 2));
    auto boardOut = std::make_shared<ImageDataRGBf>(_Size<int>{32, 32}, SRGB);
    copyAffineTransformed(board, boardOut, {0, 0, 64, 64}, id, {});
    for (int y = 1; y < 31; ++y)
        for (int x = 1; x < 31; ++x) {
            // A single sample at (2x, 2y) would always meet an even x + y and give 0 throughout.
            // Only several samples per pixel can land between the bounds.
            EXPECT_GT(boardOut->at(x, y).r, 0.1f);
            EXPECT_LT(boardOut->at(x, y).r, 0.9f);
        }
}

TEST(ImageDataResampleTest, PointsOutsideTheSourceGiveTheBackground) {
    AffineTransform far = AffineTransform::identity();
    far.translate(1000.0f, 1000.0f);
    ImageDataFloat plane({10, 10}, 1.0f, MASK_DATA);
    auto planeOut = std::make_shared<ImageDataFloat>(_Size<int>{10, 10}, 5.0f, MASK_DATA);
    copyAffineTransformed(plane, planeOut, {0, 0, 10, 10}, far, {});
    // The old value of 5 must be overwritten: a point that misses the source is set to the
    // background, 0 for a plane and a grey of 0.2 for RGB, rather than skipped.
    EXPECT_EQ(planeOut->at(4, 4), 0.0f);

    ImageDataRGBf rgb({10, 10}, PixelRGB<float>(1.0f), SRGB);
    auto rgbOut = std::make_shared<ImageDataRGBf>(_Size<int>{5, 5}, SRGB);  // reduced: Halton samples too
    copyAffineTransformed(rgb, rgbOut, {0, 0, 10, 10}, far, {});
    EXPECT_EQ(rgbOut->at(2, 2), PixelRGB<float>(0.2f));
}

TEST(ImageDataResampleTest, RotatedMaskIsAntiAliasedOnlyAtItsEdges) {
    ImageDataFloat mask({100, 100}, 1.0f, MASK_DATA);
    // Rotate the mask by 30 degrees about its centre into the middle of a 200 x 200 canvas.
    AffineTransform t = AffineTransform::identity();
    // The calls act on a point in reverse order. The mask centre (50, 50) first moves to the
    // origin, is turned there, and then moves to (100, 100); in another order the mask would swing
    // around a corner.
    t.translate(100.0f, 100.0f);
    t.rotate(std::numbers::pi_v<float> / 6);
    t.translate(-50.0f, -50.0f);
    auto out = std::make_shared<ImageDataFloat>(_Size<int>{200, 200}, -1.0f, MASK_DATA);
    copyAffineTransformed(mask, out, {0, 0, 200, 200}, t, {});

    int ones = 0, zeros = 0, fractional = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const float v = out->at(x, y);
            // Coverage comes in steps of 1/14, so v times 14 must be a whole number: 0.5 gives 7.
            const float k = v * 14.0f;
            ASSERT_NEAR(k, std::round(k), 1e-4f) << x << "," << y << " = " << v;
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
            if (v == 1.0f)
                ++ones;
            else if (v == 0.0f)
                ++zeros;
            else
                ++fractional;
        }
    EXPECT_EQ(out->at(100, 100), 1.0f);
    // This point is 42 pixels from the centre. The sides of the square stay 50 away at any angle,
    // and its corners about 70.7, which is why (196, 100), 96 away, must be empty.
    EXPECT_EQ(out->at(100, 58), 1.0f);  // well inside the rotated square
    EXPECT_EQ(out->at(3, 3), 0.0f);
    EXPECT_EQ(out->at(196, 100), 0.0f);
    // The rotated square covers 100 x 100 pixels of the canvas; the fractional
    // ones form its outline (about 4 x 100 x (cos 30 + sin 30) / 1 pixels).
    EXPECT_NEAR(ones + fractional / 2.0, 10000.0, 300.0);
    // The estimate is 4 x 100 x (0.866 + 0.5), about 546 pixels. The wide bounds allow for how the
    // outline meets the pixel grid, but catch a mask with hard edges or one blurred all over.
    EXPECT_GT(fractional, 300);
    EXPECT_LT(fractional, 800);
    EXPECT_GT(zeros, 0);
}

TEST(ImageDataResampleTest, RoiIsClippedToTheDestination) {
    const auto plane = numbered(20, 20);
    auto out = std::make_shared<ImageDataFloat>(_Size<int>{20, 20}, -7.0f, MASK_DATA);
    // The region from -5 to 5 is cut to the 5 x 5 pixels in the corner. Clipping must not shift
    // the picture: pixel (0, 0) still shows source pixel (0, 0), and everything outside keeps its
    // -7.
    copyAffineTransformed(*plane, out, {0, 0, 20, 20}, AffineTransform::identity(), {-5, -5, 10, 10});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(out->at(x, y), x < 5 && y < 5 ? plane->at(x, y) : -7.0f);

    // A region outside the destination computes nothing but still copies the load state.
    plane->setLoadState(QUARTER_LOADED);
    copyAffineTransformed(*plane, out, {0, 0, 20, 20}, AffineTransform::identity(), {30, 30, 5, 5});
    EXPECT_EQ(out->at(10, 10), -7.0f);
    EXPECT_EQ(out->getLoadState(), QUARTER_LOADED);

    std::shared_ptr<ImageDataFloat> none;
    const std::string err = test::captureStderr([&] {
        // Unlike resizeInto, this call is given no destination size, so a null target is reported
        // instead of being allocated.
        copyAffineTransformed(*plane, none, {0, 0, 20, 20}, AffineTransform::identity(), {});
    });
    EXPECT_FALSE(err.empty());
}
