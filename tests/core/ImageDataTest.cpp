/*
 * Exercises the image buffer class: construction, whole and partial copies, fills, clamping and
 * the self check. Most tests fill a buffer with values derived from the pixel position, run one
 * operation, and compare single pixels inside and just outside the region concerned. Profile and
 * load state are checked along with the pixels, since copies carry both. Calls with a bad region
 * report on stderr, which is captured and searched for the message. One test limits the address
 * space of the whole process for a moment to make an allocation fail.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <new>
#include <cstring>
#include <limits>

#include "common/TestUtil.h"
#include "core/ImageData.h"

using namespace vusk;

namespace {

// Pixel (x, y) holds a value that names its position.
std::shared_ptr<ImageDataFloat> numbered(int w, int h) {
    // The value is y * 1000 + x, so (4, 3) holds 3004 and a wrong row or column shows at once.
    // Floats hold these whole numbers exactly, which permits comparison with ==.
    auto img = std::make_shared<ImageDataFloat>(_Size<int>{w, h}, MASK_DATA);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->at(x, y) = static_cast<float>(y * 1000 + x);
    return img;
}

}  // namespace

TEST(ImageDataTest, ConstructionAccessorsAndSizes) {
    ImageDataRGBf img({1024, 1024}, PixelRGB<float>(0.25f), TOLVA_RGB);
    EXPECT_EQ(img.width(), 1024);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(img.rect(), (_Rect<int>{0, 0, 1024, 1024}));
    EXPECT_EQ(img.area(), 1024ull * 1024);
    // 1024 x 1024 pixels of 12 bytes are exactly 12 units of 2^20 bytes. The 1000 x 1000 plane
    // below has 4,000,000 bytes, about 3.8 units, and gives 3 because the fraction is dropped.
    EXPECT_EQ(img.sizeInMBytes(), 12u);
    EXPECT_EQ(img.colorProfileType(), TOLVA_RGB);
    EXPECT_EQ(img.getLoadState(), FULL_LOADED);
    EXPECT_EQ(img.at(1023, 1023), PixelRGB<float>(0.25f));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(img.data()) % 16, 0u);
    EXPECT_EQ(ImageDataFloat({1000, 1000}, SRGB).sizeInMBytes(), 3u);

    ImageDataFloat empty({0, 0}, SRGB);
    EXPECT_EQ(empty.area(), 0u);
    EXPECT_EQ(empty.sizeInBytes(), 0u);
    // Copying an image without pixels succeeds with another empty one; null is kept for failures.
    auto emptyCopy = empty.copy({});
    ASSERT_TRUE(emptyCopy);
    EXPECT_EQ(emptyCopy->size(), (_Size<int>{0, 0}));

    EXPECT_THROW(ImageDataFloat({-1, 5}, SRGB), VuskException);
    // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count.
    EXPECT_THROW(ImageDataFloat({70000, 70000}, SRGB), VuskException);
}

TEST(ImageDataTest, CopyAndAssignmentAreIndependentAndCarryState) {
    auto src = numbered(5, 4);
    src->setLoadState(QUARTER_LOADED);
    ImageDataFloat copy(*src);
    EXPECT_EQ(copy.getLoadState(), QUARTER_LOADED);
    EXPECT_EQ(copy.colorProfileType(), MASK_DATA);
    // Changes the source after the copy was made; a shared buffer would show -1 in the copy too.
    src->at(0, 0) = -1;
    EXPECT_EQ(copy.at(0, 0), 0.0f);
    ImageDataFloat assigned({1, 1}, SRGB);
    assigned = copy;
    EXPECT_EQ(assigned.size(), (_Size<int>{5, 4}));
    EXPECT_EQ(assigned.at(4, 3), 3004.0f);
    // Through a reference, so the compiler sees no self-assignment to warn of.
    ImageDataFloat& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.at(4, 3), 3004.0f);
}

// While it lives, the address space is capped a little above what the
// process maps already, so that the next large block cannot be had.
class AddressSpaceCap {
public:
    AddressSpaceCap() {
        getrlimit(RLIMIT_AS, &saved_);
        // The first number in statm is the mapped size of the process in pages, which is the
        // quantity RLIMIT_AS limits.
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        // Starts from the saved limits and lowers only the soft one. With the hard limit
        // unchanged, an ordinary process may raise the soft one again.
        rlimit capped = saved_;
        // Leaves 16 MiB above the present size, so small allocations still work while the cap is
        // on.
        capped.rlim_cur = static_cast<rlim_t>(pages * 4096ull + (16ull << 20));
        // Stays false if statm couldn't be read or the limit was refused; the destructor then has
        // nothing to undo, and the test skips.
        active_ = pages > 0 && setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() {
        if (active_) setrlimit(RLIMIT_AS, &saved_);
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

TEST(ImageDataTest, AssignmentWhoseAllocationFailsLeavesTheTargetAsItWas) {
    auto target = numbered(5, 4);
    // Never touched: only its size matters; an odd size no idle pool block serves.
    const ImageDataFloat bigPlane({2999 * 3, 2001}, SRGB);
    {
        // The inner block ends the cap before the checks below, which may allocate memory
        // themselves. The skip leaves through the destructor too.
        AddressSpaceCap cap;
        if (!cap.active()) GTEST_SKIP() << "the address space cannot be capped here";
        // The new buffer must be obtained before the old one is given up; otherwise the target
        // would be left without pixels after the throw.
        EXPECT_THROW(*target = bigPlane, std::bad_alloc);
    }
    EXPECT_EQ(target->size(), (_Size<int>{5, 4}));
    ASSERT_NE(target->data(), nullptr);
    EXPECT_EQ(target->at(4, 3), 3004.0f);
    EXPECT_EQ(target->colorProfileType(), MASK_DATA);
}

// Buffers of more than a megabyte are copied and filled in bands on all
// cores; every band lands where it belongs.
TEST(ImageDataTest, LargeBuffersAreCopiedAndFilledWhole) {
    // 1100 x 300 floats are 1,320,000 bytes, and the 1000 x 290 part is 1,160,000, so both exceed
    // 2^20 bytes.
    const auto src = numbered(1100, 300);
    const auto copy = src->copy({});
    auto part = src->copy({3, 5, 1000, 290});
    std::shared_ptr<ImageDataFloat> into = std::make_shared<ImageDataFloat>(src->size(), MASK_DATA);
    src->copyTo(into, {});
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 1100; ++x) {
            ASSERT_EQ(copy->at(x, y), src->at(x, y)) << x << "," << y;
            ASSERT_EQ(into->at(x, y), src->at(x, y)) << x << "," << y;
        }
    // The part starts at (3, 5), so its last pixel (999, 289) is (1002, 294) in the source.
    EXPECT_EQ(part->at(999, 289), src->at(1002, 294));
    // Leaves a border one pixel wide: x runs from 1 to 1098 and y from 1 to 298, so the corners
    // must keep their old values.
    into->fillRect(-1.0f, {1, 1, 1098, 298});
    EXPECT_EQ(into->at(0, 0), 0.0f);
    EXPECT_EQ(into->at(1, 1), -1.0f);
    EXPECT_EQ(into->at(1098, 298), -1.0f);
    EXPECT_EQ(into->at(1099, 299), 299 * 1000.0f + 1099);
    const ImageDataRGBf filled({700, 500}, PixelRGB<float>(0.25f), SRGB);
    EXPECT_EQ(filled.at(699, 499), PixelRGB<float>(0.25f));
    EXPECT_EQ(filled.at(0, 0), PixelRGB<float>(0.25f));
}

TEST(ImageDataTest, CopyRegions) {
    auto img = numbered(100, 100);
    img->setLoadState(THUMBNAIL);
    // An empty rect and one that covers the image exactly both mean the whole image.
    for (const _Rect<int> whole : {_Rect<int>{}, _Rect<int>{0, 0, 100, 100}}) {
        auto c = img->copy(whole);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->size(), img->size());
        EXPECT_EQ(c->getLoadState(), THUMBNAIL);
        EXPECT_EQ(std::memcmp(c->data(), img->data(), img->sizeInBytes()), 0);
    }
    // A region that overhangs is cut to the image: 20 x 20 from (-10, -10) leaves 10 x 10 from (0,
    // 0).
    auto clipped = img->copy({-10, -10, 20, 20});
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->size(), (_Size<int>{10, 10}));
    EXPECT_EQ(clipped->at(9, 9), 9009.0f);
    EXPECT_EQ(clipped->getLoadState(), THUMBNAIL);
    EXPECT_EQ(clipped->colorProfileType(), MASK_DATA);

    auto inner = img->copy({30, 40, 5, 2});
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->at(0, 0), 40030.0f);
    // (4, 1) in the copy is (34, 41) in the source, hence 41034.
    EXPECT_EQ(inner->at(4, 1), 41034.0f);

    std::shared_ptr<ImageDataFloat> outside;
    // With no overlap there is nothing to cut to, so the result is null and a message is written.
    const std::string err = test::captureStderr([&] { outside = img->copy({200, 0, 10, 10}); });
    EXPECT_FALSE(outside);
    EXPECT_NE(err.find(" Roi rect is outside the ImageData\n"), std::string::npos);
}

TEST(ImageDataTest, CopyToSameBufferSameSizeAndEmpty) {
    auto img = numbered(8, 6);
    img->setLoadState(QUARTER_LOADED);
    // A second pointer to the same image: source and destination are one buffer, and it has to
    // stay in place.
    auto self = img;
    img->copyTo(self, {});
    EXPECT_EQ(self, img);

    auto same = std::make_shared<ImageDataFloat>(_Size<int>{8, 6}, 0.0f, SRGB);
    // The address shows that a destination of equal size is reused, not replaced, though its
    // profile differs.
    auto before = same.get();
    img->copyTo(same, {1, 1, 2, 2});  // roi ignored for a same-size destination
    EXPECT_EQ(same.get(), before);
    EXPECT_EQ(same->colorProfileType(), MASK_DATA);
    EXPECT_EQ(same->getLoadState(), QUARTER_LOADED);
    EXPECT_EQ(same->at(7, 5), 5007.0f);

    std::shared_ptr<ImageDataFloat> none;
    // A null destination is created with the size of the region.
    img->copyTo(none, {2, 2, 3, 3});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), (_Size<int>{3, 3}));
    EXPECT_EQ(none->at(0, 0), 2002.0f);
}

TEST(ImageDataTest, CopyPartTo) {
    auto img = numbered(10, 10);
    img->setLoadState(THUMBNAIL);
    auto dst = std::make_shared<ImageDataFloat>(_Size<int>{10, 10}, -1.0f, MASK_DATA);
    // Covers x 2 to 5 and y 3 to 4. Pixels land at their own position and not at the origin, and
    // (6, 4) and (2, 5) are the first ones outside.
    img->copyPartTo(dst, {2, 3, 4, 2});
    EXPECT_EQ(dst->at(2, 3), 3002.0f);
    EXPECT_EQ(dst->at(5, 4), 4005.0f);
    EXPECT_EQ(dst->at(6, 4), -1.0f);
    EXPECT_EQ(dst->at(2, 5), -1.0f);
    EXPECT_EQ(dst->getLoadState(), THUMBNAIL);

    auto untouched = std::make_shared<ImageDataFloat>(_Size<int>{10, 10}, -1.0f, MASK_DATA);
    // 5 + 6 = 11 exceeds the width of 10. Unlike copy, this refuses the region instead of cutting
    // it, and leaves both pixels and load state alone.
    const std::string err = test::captureStderr([&] { img->copyPartTo(untouched, {5, 0, 6, 1}); });
    EXPECT_NE(err.find(" Invalid roi\n"), std::string::npos);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(untouched->at(x, y), -1.0f);
    EXPECT_EQ(untouched->getLoadState(), FULL_LOADED);

    // A destination that differs only in colour profile receives the whole buffer.
    auto otherProfile = std::make_shared<ImageDataFloat>(_Size<int>{10, 10}, -1.0f, SRGB);
    img->copyPartTo(otherProfile, {0, 0, 1, 1});
    EXPECT_EQ(otherProfile->at(9, 9), 9009.0f);
    EXPECT_EQ(otherProfile->colorProfileType(), MASK_DATA);
}

TEST(ImageDataTest, FillRect) {
    ImageDataRGBf img({6, 4}, PixelRGB<float>(0.0f), SRGB);
    img.fillRect(PixelRGB<float>(1, 0, 0), {1, 1, 2, 2});
    EXPECT_EQ(img.at(1, 1), PixelRGB<float>(1, 0, 0));
    EXPECT_EQ(img.at(2, 2), PixelRGB<float>(1, 0, 0));
    EXPECT_EQ(img.at(3, 2), PixelRGB<float>(0.0f));
    // A width of 0 at a given position fills nothing and is no error, whereas the wholly empty
    // rect further down fills the entire image.
    const std::string quiet = test::captureStderr([&] { img.fillRect(PixelRGB<float>(0.5f), {2, 2, 0, 1}); });
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(img.at(2, 2), PixelRGB<float>(1, 0, 0));
    // Not cut to the part that overlaps: pixel (0, 0) stays black.
    const std::string err = test::captureStderr([&] { img.fillRect(PixelRGB<float>(0.5f), {-1, 0, 2, 2}); });
    EXPECT_NE(err.find("Invalid roi"), std::string::npos);
    EXPECT_EQ(img.at(0, 0), PixelRGB<float>(0.0f));
    img.fillRect(PixelRGB<float>(0.5f), {});
    EXPECT_EQ(img.at(5, 3), PixelRGB<float>(0.5f));
}

TEST(ImageDataTest, ClampAndSelfCheck) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ImageDataRGBAf rgba({2, 1}, SRGB);
    rgba.at(0, 0) = {nan, 1.5f, 0.5f, 0.2f};
    rgba.at(1, 0) = {0.1f, 0.2f, 0.3f, 7.0f};
    rgba.clamp();
    // NaN becomes 0 and 1.5 becomes 1. Alpha is set to 1 whatever it was, as 0.2 and 7 both show.
    EXPECT_EQ(rgba.at(0, 0), PixelRGBA<float>(0, 1, 0.5f, 1));
    EXPECT_EQ(rgba.at(1, 0), PixelRGBA<float>(0.1f, 0.2f, 0.3f, 1));

    // Exactly 1.0 already counts as bad for the self check, so each of the six samples gives a
    // line, while 0.999 below passes.
    ImageDataFloat ones({3, 2}, 1.0f, MASK_DATA);
    const std::string err = test::captureStderr([&] { ones.selfCheck(); });
    size_t lines = 0;
    for (char c : err) lines += c == '\n';
    EXPECT_EQ(lines, 6u);
    EXPECT_NE(err.find("Bad pixel value 1.000000\n"), std::string::npos);

    ImageDataRGBf rgb({2, 2}, PixelRGB<float>(0.999f), SRGB);
    EXPECT_EQ(test::captureStderr([&] { rgb.selfCheck(); }), "");
    rgb.at(1, 1) = {0.5f, -0.25f, 2.0f};
    const std::string rgbErr = test::captureStderr([&] { rgb.selfCheck(); });
    // One channel out of range is enough to report the pixel, and the line shows all three values,
    // the good one included.
    EXPECT_NE(rgbErr.find("Bad pixel value 0.500000 -0.250000 2.000000\n"), std::string::npos);
}

TEST(ImageDataTest, CopySaturated) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ImageDataRGBf img({4, 3}, PixelRGB<float>(0.5f), LINEAR_SRGB);
    img.setLoadState(QUARTER_LOADED);
    img.at(1, 1) = {nan, -2.0f, 3.0f};
    auto sat = img.copy_saturated({1, 1, 2, 2}, true);
    ASSERT_TRUE(sat);
    EXPECT_EQ(sat->size(), (_Size<int>{2, 2}));
    // The pixel (1, 1) of the source, now at the origin: NaN and -2 become 0, and 3 becomes 1.
    EXPECT_EQ(sat->at(0, 0), PixelRGB<float>(0, 0, 1));
    EXPECT_EQ(sat->at(1, 1), PixelRGB<float>(0.5f));
    EXPECT_EQ(sat->colorProfileType(), LINEAR_SRGB);
    EXPECT_EQ(sat->getLoadState(), QUARTER_LOADED);

    std::shared_ptr<ImageDataRGBf> refused;
    // 3 + 2 = 5 exceeds the width of 4, and the region is refused with a null result, not cut.
    const std::string err = test::captureStderr([&] { refused = img.copy_saturated({3, 0, 2, 1}, false); });
    EXPECT_FALSE(refused);
    EXPECT_NE(err.find("Invalid roi"), std::string::npos);
}

TEST(ImageDataTest, IsSameTypeIgnoresLoadState) {
    // Each of c and d differs from a in one property only, the profile or the height, so each
    // check shows which one counts.
    ImageDataFloat a({4, 4}, SRGB), b({4, 4}, SRGB), c({4, 4}, LINEAR_SRGB), d({4, 5}, SRGB);
    b.setLoadState(LOAD_ERROR);
    EXPECT_TRUE(a.isSameType(b));
    EXPECT_FALSE(a.isSameType(c));
    EXPECT_FALSE(a.isSameType(d));
}
