/*
 * Checks a float mask image through construction, filling, inversion, union, conversion to bytes
 * and thumbnails. Each test builds its own masks, so the tests share no state and run in any
 * order. Uniform masks are compared sample by sample through a small helper, while mixed ones are
 * read at chosen positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "color/ImageDataResample.h"
#include "common/TestUtil.h"
#include "core/MaskImage.h"

using namespace vusk;

namespace {

// Compares with ==, so a single NaN sample makes the answer false.
bool allEqual(const MaskImage& m, float v) {
    for (unsigned long long i = 0; i < m.area(); ++i)
        if (m.data()[i] != v) return false;
    return true;
}

}  // namespace

TEST(MaskImageTest, ConstructorsGiveMaskProfileAndFullLoadState) {
    MaskImage filled({4, 3}, 0.25f);
    EXPECT_EQ(filled.area(), 12u);
    EXPECT_TRUE(allEqual(filled, 0.25f));
    EXPECT_EQ(filled.colorProfileType(), MASK_DATA);
    EXPECT_EQ(filled.getLoadState(), FULL_LOADED);

    const std::vector<float> samples{0, 1, 2, 3, 4, 5};
    MaskImage fromSamples(samples.data(), {3, 2});
    EXPECT_EQ(fromSamples.at(2, 1), 5.0f);
    EXPECT_EQ(fromSamples.colorProfileType(), MASK_DATA);

    // The source is marked as a thumbnail first, so the copy's full state shows that the load
    // state is not carried over.
    fromSamples.setLoadState(THUMBNAIL);
    MaskImage copy(fromSamples);
    EXPECT_EQ(copy.getLoadState(), FULL_LOADED);
    EXPECT_EQ(copy.at(1, 1), 4.0f);
    EXPECT_NE(copy.data(), fromSamples.data());

    MaskImage assigned({1, 1}, 0.0f);
    assigned = filled;
    EXPECT_EQ(assigned.size(), (_Size<int>{4, 3}));
    EXPECT_TRUE(allEqual(assigned, 0.25f));
}

TEST(MaskImageTest, FillsInvertAndCountZeros) {
    MaskImage m({10, 7}, 0.0f);
    EXPECT_EQ(m.zeroPixelsCount(), 70u);
    m.setFilled();
    EXPECT_TRUE(allEqual(m, 1.0f));
    EXPECT_EQ(m.zeroPixelsCount(), 0u);
    m.setFillWith(2.5f);  // stored as given
    EXPECT_TRUE(allEqual(m, 2.5f));
    m.setEmpty();
    EXPECT_EQ(m.zeroPixelsCount(), 70u);

    // Inversion is 1 - v without clamping: -0.5 becomes 1.5 and returns to -0.5 exactly. 0.3 is
    // rounded on the way, hence the tolerant comparison. Negative samples do not count as zeros.
    m.setFillWith(-0.5f);
    m.at(3, 3) = 0.3f;
    m.invert();
    EXPECT_EQ(m.at(0, 0), 1.5f);
    m.invert();
    EXPECT_FLOAT_EQ(m.at(3, 3), 0.3f);
    EXPECT_EQ(m.at(0, 0), -0.5f);
    EXPECT_EQ(m.zeroPixelsCount(), 0u);
}

TEST(MaskImageTest, UnionSaturatesAndRefusesOtherSizes) {
    MaskImage a({10, 10}, 0.6f);
    a.unionWithMask(MaskImage({10, 10}, 0.6f));
    EXPECT_TRUE(allEqual(a, 1.0f));

    // Sums are clamped at the bottom too: 0.2 - 0.5 gives 0, 0.2 + 0.3 gives 0.5, and a NaN sample
    // ends as 0.
    MaskImage b({10, 10}, 0.2f);
    MaskImage other({10, 10}, -0.5f);
    other.at(1, 0) = 0.3f;
    other.at(2, 0) = std::numeric_limits<float>::quiet_NaN();
    b.unionWithMask(other);
    EXPECT_EQ(b.at(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(b.at(1, 0), 0.5f);
    EXPECT_EQ(b.at(2, 0), 0.0f);

    MaskImage c({10, 10}, 0.4f);
    // A union with a mask of another size reports on stderr and leaves the target's samples
    // unchanged.
    const std::string err = test::captureStderr([&] { c.unionWithMask(MaskImage({10, 11}, 0.4f)); });
    EXPECT_NE(err.find("Different sizes."), std::string::npos) << err;
    EXPECT_TRUE(allEqual(c, 0.4f));
}

TEST(MaskImageTest, DiscretizeTruncatesSaturatedSamples) {
    // Samples are clamped, scaled by 255 and cut, not rounded: 0.999 gives 254.7 and so 254, 0.5
    // gives 127.5 and so 127. NaN becomes 0.
    const std::vector<float> samples{1.0f,    0.999f, 0.5f, 1.5f, -1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
                                     0.00393f};
    MaskImage m(samples.data(), {4, 2});
    // Starts longer than the 8 samples, so the comparison also requires the vector to be cut to
    // the mask's area.
    std::vector<unsigned char> bytes(100, 42);
    discretizeMask(m, bytes);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{255, 254, 127, 255, 0, 0, 0, 1}));
}

TEST(MaskImageTest, ThumbnailIsAMaskOfTheDefaultSize) {
    MaskImage m({1000, 500}, 0.75f);
    m.setLoadState(QUARTER_LOADED);
    const auto thumb = thumbnailOf(m);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (_Size<int>{120, 60}));
    EXPECT_EQ(thumb->colorProfileType(), MASK_DATA);
    EXPECT_EQ(thumb->getLoadState(), FULL_LOADED);
    EXPECT_TRUE(allEqual(*thumb, 0.75f));

    const auto sized = thumbnailOf(m, {10, 5});
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->size(), (_Size<int>{10, 5}));
}
