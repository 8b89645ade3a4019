/*
 * Checks the graduated density effect on flat grey images, where a pixel's value reveals the gain
 * at its row. The expected values come from the same S-curve gain function, fed with the gain of
 * the top side, the bottom side or the mean of both. The effect must be placed on a canvas before
 * it runs, since the line and its band are measured against the canvas or the crop.
 */
#include "effects/tone/ToolGraduatedNaturalDensityEffect.h"

#include <gtest/gtest.h>

#include "effects/CanvasPlacement.h"
#include "effects/EffectRun.h"
#include "effects/EffectTestImages.h"
#include "color/SCurve.h"
#include "effects/GraduatedLine.h"

namespace {

using namespace vusk;
using namespace vusk::test;

constexpr float kV = 0.4f;
float exposed(float gain) { return applySCurveGain(kV, gain, 0.9f, 0.5f); }

void set(Effect& e, const char* name, float v) { findParameter(e.parameters(), name)->setValue(v); }

ToolGraduatedNaturalDensityEffect darkTopBrightBottom() {
    ToolGraduatedNaturalDensityEffect e;
    set(e, "Top", -100);
    set(e, "Bottom", 100);
    set(e, "Blend", 0);
    return e;
}

TEST(ToolGraduatedNaturalDensityEffect, SidesTakeTheirGainsAndTheLineIsHalfWay) {
    // On a 100-row canvas row 50 lies on the line and the band is 10 rows wide.
    ToolGraduatedNaturalDensityEffect e = darkTopBrightBottom();
    placeWhole(e, 11, 100);
    const auto out = runEffect(e, makeImage(11, 100, PixelRGB<float>(kV)));
    struct Case {
        int row;
        float gain;
    };
    // Top -100 means gain 0.88 and Bottom 100 means 1.18; on the line the two mix equally to 1.03.
    // Rows 40 and 60 already lie outside the band, which reaches 5 rows to either side.
    for (const Case c : {Case{0, 0.88f}, Case{40, 0.88f}, Case{50, 1.03f}, Case{60, 1.18f}, Case{99, 1.18f}})
        EXPECT_NEAR(out->at(5, c.row).g, exposed(c.gain), 1e-5f) << "row " << c.row;
    EXPECT_FLOAT_EQ(topSideWeight(0.0f, 0.1f), 0.5f);

    // Half a turn either way swaps the sides.
    for (float rotation : {180.0f, -180.0f}) {
        set(e, "Rotation", rotation);
        const auto turned = runEffect(e, makeImage(11, 100, PixelRGB<float>(kV)));
        EXPECT_NEAR(turned->at(5, 0).g, exposed(1.18f), 1e-4f) << rotation;
        EXPECT_NEAR(turned->at(5, 99).g, exposed(0.88f), 1e-4f) << rotation;
    }
}

TEST(ToolGraduatedNaturalDensityEffect, APreviewAndTheFullCanvasPutTheBandAtOnePlace) {
    ToolGraduatedNaturalDensityEffect e = darkTopBrightBottom();
    set(e, "VerticalShift", 30);
    place(e, {200, 100}, {0, 0, 200, 100});
    const auto full = runEffect(e, makeImage(200, 100, PixelRGB<float>(kV)));
    const auto half = runEffect(e, makeImage(100, 50, PixelRGB<float>(kV)));
    // Both runs share one placement, so the 100 x 50 image shows the whole canvas at half size and
    // its row y stands for canvas row 2y.
    for (int y = 0; y < 50; ++y) EXPECT_NEAR(half->at(10, y).g, full->at(20, 2 * y).g, 1e-5f) << y;

    // A crop measures the shifts and the band against its own size: the line at 30 % of its 40 rows.
    place(e, {200, 100}, {0, 0, 200, 100}, CropDescription(0.0f, {0, 0, 200, 40}));
    const auto cropped = runEffect(e, makeImage(200, 100, PixelRGB<float>(kV)));
    // 30 % of 40 rows puts the line at row 12 with a band of 4 rows, so rows 9 and 15 are just
    // outside it. Measured against the full 100 rows, the line would sit at row 30 and row 12
    // would show 0.88.
    EXPECT_NEAR(cropped->at(5, 12).g, exposed(1.03f), 1e-5f);
    EXPECT_NEAR(cropped->at(5, 9).g, exposed(0.88f), 1e-5f);
    EXPECT_NEAR(cropped->at(5, 15).g, exposed(1.18f), 1e-5f);
}

}  // namespace
