#include "formats/LUTReaders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/TestUtil.h"

namespace {

using namespace vusk;
using namespace vusk::test;

LUTReadStatus readCube(const std::string& text, LUTCube* reader = nullptr) {
    LUTCube local;
    LUTCube& cube = reader ? *reader : local;
    std::istringstream in(text);
    return cube.read(in);
}

TEST(LUTCube, MalformedFilesEndWithTheirStatus) {
    const std::string rows2 = "0 0 0\n1 0 0\n";
    struct Case {
        const char* name;
        std::string text;
        LUTReadStatus status;
    } cases[] = {
        {"1-D", "LUT_1D_SIZE 2\n" + rows2, LUTReadStatus::Ok},
        {"comments and blank lines", "# c\n\nTITLE \"x\"\n  \nLUT_1D_SIZE 2\n# row\n" + rows2, LUTReadStatus::Ok},
        {"carriage returns only", "LUT_1D_SIZE 2\r0 0 0\r1 1 1\r", LUTReadStatus::Ok},
        {"no size", "TITLE \"x\"\n" + rows2, LUTReadStatus::SizeOutOfRange},
        {"size 1", "LUT_1D_SIZE 1\n0 0 0\n", LUTReadStatus::SizeOutOfRange},
        {"3-D size too big", "LUT_3D_SIZE 257\n", LUTReadStatus::SizeOutOfRange},
        {"1-D size too big", "LUT_1D_SIZE 65537\n", LUTReadStatus::SizeOutOfRange},
        {"negative size", "LUT_3D_SIZE -4\n", LUTReadStatus::SizeOutOfRange},
        {"two sizes", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n", LUTReadStatus::BadKeyword},
        {"unknown keyword", "LUT_2D_SIZE 2\n", LUTReadStatus::BadKeyword},
        {"title without quote", "TITLE x\nLUT_1D_SIZE 2\n" + rows2, LUTReadStatus::TitleWithoutQuote},
        {"reversed domain", "DOMAIN_MIN 0 0 1\nDOMAIN_MAX 1 1 0.5\nLUT_1D_SIZE 2\n" + rows2,
         LUTReadStatus::DomainReversed},
        {"equal domain", "DOMAIN_MIN 0 0.5 0\nDOMAIN_MAX 1 0.5 1\nLUT_1D_SIZE 2\n" + rows2,
         LUTReadStatus::DomainReversed},
        {"domain not numbers", "DOMAIN_MIN a b c\nLUT_1D_SIZE 2\n" + rows2, LUTReadStatus::StreamFailed},
        {"short row", "LUT_1D_SIZE 2\n0 0 0\n1 0\n", LUTReadStatus::BadTableRow},
        {"missing rows", "LUT_3D_SIZE 2\n" + rows2, LUTReadStatus::UnexpectedEnd},
        {"empty", "", LUTReadStatus::FirstLineTooLong},
        {"first line too long", std::string(300, 'x') + "\n", LUTReadStatus::FirstLineTooLong},
    };
    for (const auto& c : cases) EXPECT_EQ(readCube(c.text), c.status) << c.name;
}

TEST(LUTCube, ThreeDRowsRunRedFastestAndFlatModeKeepsThatOrder) {
    std::string text = "TITLE \"order\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 2 1\nLUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) text += std::to_string(r) + " " + std::to_string(g * 2) + " " + std::to_string(b) + "\n";
    LUTCube cube;
    ASSERT_EQ(readCube(text, &cube), LUTReadStatus::Ok);
    EXPECT_EQ(cube.title, "order");
    EXPECT_TRUE(cube.is3D);
    EXPECT_EQ(cube.domainMax[1], 2.0f);
    EXPECT_EQ(cube.table3D[1][0][0], PixelRGB<float>(1, 0, 0));
    EXPECT_EQ(cube.table3D[0][1][1], PixelRGB<float>(0, 2, 1));

    LUTCube flat;
    flat.flatMode = true;
    ASSERT_EQ(readCube(text, &flat), LUTReadStatus::Ok);
    EXPECT_TRUE(flat.table3D.empty());
    EXPECT_EQ(flat.flatSize, 2);
    ASSERT_EQ(flat.flatTable.size(), 8u);
    // (b * N + g) * N + r
    EXPECT_EQ(flat.flatTable[1], (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(flat.flatTable[6], (std::array<float, 4>{0, 2, 1, 0}));

    // Written and read back, the same table.
    std::ostringstream out;
    ASSERT_EQ(cube.write(out), LUTReadStatus::Ok);
    LUTCube again;
    ASSERT_EQ(readCube(out.str(), &again), LUTReadStatus::Ok);
    EXPECT_EQ(again.table3D, cube.table3D);
    EXPECT_EQ(again.title, "order");
}

TEST(LUTReaders, ChosenByExtension) {
    EXPECT_TRUE(makeLUTReader("/a/look.cube"));
    EXPECT_TRUE(makeLUTReader("/a/LOOK.CUBE"));
    for (const char* path : {"/a/look.3dl", "/a/look.csp", "/a/look.look", "/a/look.txt", "/a/cube"})
        EXPECT_FALSE(makeLUTReader(path)) << path;
    std::string why;
    EXPECT_FALSE(loadLUT("/nonexistent/look.cube", &why));
    EXPECT_EQ(why, "it cannot be opened");
    EXPECT_FALSE(loadLUT("/nonexistent/look.3dl", &why));
    EXPECT_EQ(why, "no reader for its extension");
}

TEST(LUTReaders, RealFilesLoadAsTheirMappers) {
    VUSK_REQUIRE_TESTDATA(grey, "lut/obs_grayscale.cube");
    VUSK_REQUIRE_TESTDATA(identity1D, "lut/obs_original_1d.cube");
    VUSK_REQUIRE_TESTDATA(iridas3D, "lut/ocio_iridas_3d.cube");
    VUSK_REQUIRE_TESTDATA(iridas1D, "lut/ocio_iridas_1d.cube");

    const auto greyMapper = std::dynamic_pointer_cast<TetrahedralLUTMapper>(loadLUT(grey.string()));
    ASSERT_TRUE(greyMapper);
    EXPECT_EQ(greyMapper->size, 32);
    const PixelRGB<float> g = greyMapper->map({0.8f, 0.3f, 0.1f});
    EXPECT_NEAR(g.r, g.g, 1e-5f);
    EXPECT_NEAR(g.g, g.b, 1e-5f);

    const auto identity = std::dynamic_pointer_cast<LinearLUTMapper>(loadLUT(identity1D.string()));
    ASSERT_TRUE(identity);
    for (float v : {0.0f, 0.13f, 0.5f, 0.97f, 1.0f}) {
        const PixelRGB<float> m = identity->map({v, 1.0f - v, v * 0.5f});
        EXPECT_NEAR(m.r, v, 1e-4f);
        EXPECT_NEAR(m.g, 1.0f - v, 1e-4f);
        EXPECT_NEAR(m.b, v * 0.5f, 1e-4f);
    }

    EXPECT_TRUE(std::dynamic_pointer_cast<TetrahedralLUTMapper>(loadLUT(iridas3D.string())));
    // 5 entries over the domains (-2..2, 1..2, 0..1): entry 1 is (0, 0.1, 0.2).
    const auto iridas = std::dynamic_pointer_cast<LinearLUTMapper>(loadLUT(iridas1D.string()));
    ASSERT_TRUE(iridas);
    EXPECT_EQ(iridas->size, 5);
    EXPECT_EQ(iridas->domainMin, (std::array<float, 3>{-2, 1, 0}));
    const PixelRGB<float> m = iridas->map({0.25f, 0.25f, 0.25f});
    EXPECT_NEAR(m.r, (0.0f + 2.0f) / 4.0f, 1e-6f);
    EXPECT_NEAR(m.g, (0.1f - 1.0f) / 1.0f, 1e-6f);
    EXPECT_NEAR(m.b, 0.2f, 1e-6f);
    // Halfway between entries 1 and 2, clamped below 0 to entry 0.
    EXPECT_NEAR(iridas->map({0.375f, 0, 0}).r, (0.2f + 2.0f) / 4.0f, 1e-6f);
    EXPECT_NEAR(iridas->map({-3.0f, 0, 0}).r, (-1.0f + 2.0f) / 4.0f, 1e-6f);
}

}  // namespace
