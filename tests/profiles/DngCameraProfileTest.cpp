/*
 * Reads the camera profile embedded in a real DNG and checks its matrices, tables and curves, then
 * the colour conversion built on them and the crop rectangle. The profile from
 * readDngCameraProfile is handed to a DCPData, whose camera white and camera-to-ProPhoto matrix
 * are examined after setWhiteXY has been given a white point.
 */
#include "profiles/DngCameraProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "common/TestUtil.h"
#include "formats/TiffReader.h"
#include "profiles/DCPData.h"

namespace vusk {
namespace {

TEST(DngCameraProfileTest, RealDngGivesItsTwoIlluminantProfileMapsAndLookTable) {
    VUSK_REQUIRE_TESTDATA(path, "raw/canon_eos_6d.dng");
    const auto profile = readDngCameraProfile(path.string());
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->fromDngProfile);
    EXPECT_TRUE(profile->hasColorMatrix2);
    // Illuminants A and D65, first the lower temperature.
    EXPECT_EQ(profile->temperature1, 2850.0);
    EXPECT_EQ(profile->temperature2, 6500.0);
    EXPECT_EQ(profile->forwardMatrix1.rows(), 3u);
    EXPECT_EQ(profile->forwardMatrix2.rows(), 3u);
    ASSERT_TRUE(profile->hueSatMap1);
    ASSERT_TRUE(profile->hueSatMap2);
    EXPECT_EQ(profile->hueSatMap1->hueDivisions, 90u);
    EXPECT_EQ(profile->hueSatMap1->satDivisions, 30u);
    EXPECT_EQ(profile->hueSatMap1->valDivisions, 1u);
    ASSERT_TRUE(profile->lookTable);
    EXPECT_EQ(profile->lookTable->hueDivisions, 36u);
    EXPECT_EQ(profile->lookTable->satDivisions, 8u);
    EXPECT_EQ(profile->lookTable->valDivisions, 16u);
    ASSERT_TRUE(profile->toneCurve);
    ASSERT_TRUE(profile->srgbTransferCurve);

    DCPData dcp(profile);
    dcp.setWhiteXY(0.3127f, 0.329f);
    // Round trip: the white set as chromaticity (0.3127, 0.329) is held as a camera neutral in
    // cameraWhite, and neutralToXY has to lead from there back to the same chromaticity within
    // 1e-4.
    const dng_xy back = dcp.neutralToXY(dcp.cameraWhite);
    EXPECT_NEAR(back.x, 0.3127, 1e-4);
    EXPECT_NEAR(back.y, 0.329, 1e-4);
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(dcp.cameraToProPhoto[r][c]));

    const _Rect<int> crop = readDngCropRect(path.string());
    EXPECT_GT(crop.width, 0);
    EXPECT_GT(crop.height, 0);
}

}  // namespace
}  // namespace vusk
