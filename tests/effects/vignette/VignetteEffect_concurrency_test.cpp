// Row tasks of the vignette that meet at its centre line: each real pixel
// has one writer, so the result is the same on every run.
#include <gtest/gtest.h>

#include "effects/EffectTestImages.h"
#include "effects/vignette/VignetteEffect.h"

namespace vusk {
namespace {

TEST(VignetteConcurrency, RowsMeetingAtTheCentreLineHaveOneWriter) {
    // A centre above and left of the middle mirrors the canonical rows about
    // it, so rows on both sides of the centre line are reached twice.
    const auto in = test::makeRandomImage(160, 120, 8);
    VignetteEffect effect;
    test::setSlider(effect, "Amount", -80);
    test::setSlider(effect, "Offset X", -30);
    test::setSlider(effect, "Offset Y", -40);
    test::setSlider(effect, "Vignette Size", 90);
    const auto first = test::runEffect(effect, in);
    for (int run = 0; run < 4; ++run) {
        const auto again = test::runEffect(effect, in);
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(again->data()[i], first->data()[i]) << i;
    }
}

}  // namespace
}  // namespace vusk
