/*
 * Feeds one grey pixel at a time to the brightness effect and compares the red channel of the
 * output with the expected curve value. One effect object serves all cases of a test, so its
 * cached curve survives from one case to the next. The second test relies on that to count curve
 * builds.
 */
#include "common/WorkCountsOf.h"
#include "effects/tone/PhotoshopBrightnessEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/EffectRun.h"

namespace vusk {
namespace {

float through(PhotoshopBrightnessEffect& effect, float slider, float v) {
    findParameter(effect.parameters(), "Brightness")->setValue(slider);
    const auto out = test::runEffect(effect, test::greyRow({v}));
    return out->data()[0].r;
}

TEST(PhotoshopBrightnessEffect, MapsValuesThroughThePowerCurve) {
    struct Case {
        float slider, in, out, tol;
    };
    // Tolerance 0 marks the clamps, which must be exact: 7.5 ends at 2 and -0.4 at 0. At slider
    // 100 an input of 0.5 gives 1 - 0.5^(1/0.3), about 0.901; at -100 it gives 1 - 0.5^0.3, about
    // 0.188.
    const std::vector<Case> cases = {
        {0.0f, 0.0f, 0.0f, 1e-6f},
        {0.0f, 0.37f, 0.37f, 1e-6f},
        {0.0f, 1.0f, 1.0f, 1e-6f},
        {0.0f, 1.6f, 1.6f, 1e-6f},
        {0.0f, 2.0f, 2.0f, 1e-6f},
        {0.0f, 7.5f, 2.0f, 0.0f},
        {0.0f, -0.4f, 0.0f, 0.0f},
        {-100.0f, 0.5f, 1.0f - std::pow(0.5f, 0.3f), 1e-4f},
        {100.0f, 0.5f, 1.0f - std::pow(0.5f, 1.0f / 0.3f), 1e-4f},
        {100.0f, 1.5f, 1.5f, 1e-6f},
        {-100.0f, -3.0f, 0.0f, 0.0f},
    };
    PhotoshopBrightnessEffect effect;
    for (const Case& c : cases) EXPECT_NEAR(through(effect, c.slider, c.in), c.out, c.tol) << c.slider << " " << c.in;
}

TEST(PhotoshopBrightnessEffect, KeepsTheCurveOfTheLastValue) {
    PhotoshopBrightnessEffect effect;
    struct Case {
        float slider;
        std::size_t builds;
    };
    // The counts are cumulative: the repeated 40 builds nothing, and -20 brings the second build
    // while the cache still holds one entry.
    const Case cases[] = {{40.0f, 1}, {40.0f, 1}, {-20.0f, 2}};
    for (const Case& c : cases) {
        through(effect, c.slider, 0.5f);
        EXPECT_EQ(test::curveBuilds(&effect), c.builds) << c.slider;
        EXPECT_EQ(effect.curveCache().size(), 1u);
        EXPECT_TRUE(effect.curveCache().holds(mapParameterValue(effect.parameters(), "Brightness", -1.0f, 1.0f, 0.0f)));
    }
}

}  // namespace
}  // namespace vusk
