/*
 * Checks how strongly a reference frame's colour is applied to a merge and what the transfer does
 * to the pixels. Solid images make the outcome the same at each pixel, so the expected values can
 * be worked out by hand. transferReferenceColor changes the merged image in place and must leave
 * the reference alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hdr/BracketFixtures.h"
#include "hdr/ReferenceColor.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

TEST(ReferenceColor, AmountFromDepthAndIso) {
    struct Case {
        int depth;
        float iso;
        float amount;
    };
    // At depths 1 and 8 the amount is full whatever the ISO, even a negative one. At 16 bits it
    // grows with the ISO, from 0 at 100 through 0.75 at 25700, and stops at 1.
    for (const Case& c :
         {Case{8, 100.0f, 1.0f}, Case{8, 6400.0f, 1.0f}, Case{1, -1.0f, 1.0f}, Case{16, 100.0f, 0.0f},
          Case{16, -1.0f, 0.0f}, Case{16, 25700.0f, 0.75f}, Case{16, 45611.0f, 1.0f}, Case{16, 1e6f, 1.0f}})
        EXPECT_NEAR(referenceColorAmount(c.depth, c.iso), c.amount, 1e-4f) << c.depth << " " << c.iso;
}

TEST(ReferenceColor, Transfer) {
    struct Case {
        const char* name;
        Px reference, merged;
        float amount;
        Px expected;
    };
    const std::vector<Case> cases = {
        // Black reference: the colour pass scales by 0.75, the shadow pass
        // moves a quarter of the amount toward black.
        {"black reference, full amount", Px(0.0f), Px(0.8f), 1.0f, Px(0.45f)},
        {"black reference, no amount", Px(0.0f), Px(0.8f), 0.0f, Px(0.6f)},
        // Two greys: only the factor 0.75 + 0.25 m.
        {"grey pair", Px(0.4f), Px(0.6f), 0.0f, Px(0.51f)},
        {"reference at 1", Px(1.0f), Px(0.6f), 0.0f, Px(0.6f)},
        // A saturated reference pulls the merge onto itself.
        {"saturated reference", {1.0f, 0.0f, 0.0f}, Px(0.5f), 0.0f, {1.0f, 0.0f, 0.0f}},
    };
    // For the grey pair, 0.6 * (0.75 + 0.25 * 0.4) = 0.51. For the black reference at full amount,
    // 0.8 * 0.75 = 0.6, and a quarter off that leaves 0.45.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reference = test::solidImage(4, 3, c.reference);
        const auto merged = test::solidImage(4, 3, c.merged);
        transferReferenceColor(reference, merged, c.amount);
        EXPECT_NEAR(merged->data()[5].r, c.expected.r, 1e-5f);
        EXPECT_NEAR(merged->data()[5].g, c.expected.g, 1e-5f);
        EXPECT_NEAR(merged->data()[5].b, c.expected.b, 1e-5f);
        EXPECT_EQ(reference->data()[5], c.reference);
    }
}

TEST(ReferenceColor, ImagesOfDifferentSizesAreRefused) {
    const auto reference = test::solidImage(4, 3, Px(0.0f));
    // With these colours a transfer that ran would darken the merge, so unchanged pixels prove the
    // refusal.
    const auto merged = test::solidImage(3, 3, Px(0.8f));
    const std::string log = test::captureLog([&] { transferReferenceColor(reference, merged, 1.0f); });
    EXPECT_NE(log.find("transferReferenceColor"), std::string::npos) << log;
    for (unsigned long long i = 0; i < merged->area(); ++i) EXPECT_EQ(merged->data()[i], Px(0.8f));
}

}  // namespace
}  // namespace vusk
