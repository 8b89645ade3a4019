// A DNG LibRaw refuses for its size is opened from our decoder's data: on a
// file LibRaw takes as well, the two openings must give the same mosaic,
// levels, crop and record, so that the size alone never changes a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <typeinfo>
#include <vector>

#include "common/DngTestFile.h"
#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "raw/DngRawOpening.h"
#include "raw/RawImageLibRaw.h"
#include "raw/RawImporter.h"

namespace vusk::test {
namespace {

// A picture with every value, so that the levels and the turn show.
std::shared_ptr<ImageDataRGBf> ramp(int width, int height) {
    // Red changes along x only, green along y only and blue along both, so a turned, mirrored or
    // shifted mosaic cannot match by chance.
    auto picture = std::make_shared<ImageDataRGBf>(_Size<int>{width, height}, LINEAR_SRGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->at(x, y) = {0.8f * x / width, 0.4f + 0.3f * y / height, 0.2f + 0.5f * (x + y) / (width + height)};
    return picture;
}

// Both openings read the same file, so neither is measured against fixed numbers. The cases cover
// orientations 3, 6 and 8, since a turn moves the crop and the colour pattern along with the
// samples.
TEST(DngRawOpening, GivesWhatLibRawGivesForTheSameFile) {
    struct Case {
        const char* name;
        CfaLayout layout;
        int orientation;
        std::uint16_t black, white;
        int cropMargin;
        bool neutral, linearizationTable;
    } cases[] = {
        {"Bayer", CfaLayout::RGGB, 1, 0, 65535, 0, true, false},
        {"Bayer turned, with levels and a crop", CfaLayout::GRBG, 6, 600, 60000, 2, true, false},
        {"Bayer half turned, without a neutral", CfaLayout::BGGR, 3, 128, 16383, 0, false, false},
        {"Bayer through a linearisation table", CfaLayout::GBRG, 1, 0, 65535, 0, true, true},
        {"X-Trans turned", CfaLayout::XTrans, 8, 256, 65535, 3, true, false},
    };
    // A square curve over 1024 entries, from 0 to 65535: entry 512 is 16415, where a straight line
    // would give about 32800. Skipping the table would therefore show in the samples.
    std::vector<std::uint16_t> table(1024);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint16_t>(65535.0 * (i / 1023.0) * (i / 1023.0));
    TempDir dir;
    const std::string path = (dir / "both.dng").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeflateDngOptions file;
        // Without deflate LibRaw can unpack the file too, which the comparison needs.
        file.uncompressed = true;
        if (c.linearizationTable) file.linearizationTable = table;
        DngOptions& o = file.dng;
        o.layout = c.layout;
        o.orientation = c.orientation;
        o.blackLevel = c.black;
        o.whiteLevel = c.white;
        o.cropMargin = c.cropMargin;
        if (c.neutral) {
            o.asShotNeutral = std::array<double, 3>{0.5, 1.0, 0.8};
        } else {
            // Daylight multipliers from a camera's own matrix.
            o.asShotNeutral.reset();
            o.colorMatrix =
                std::array<double, 9>{0.6722, -0.0635, -0.0963, -0.4287, 1.246, 0.2046, -0.0984, 0.1969, 0.6055};
        }
        ASSERT_TRUE(writeDeflateDng(path, *ramp(30, 24), file));

        RawImageLibRaw libRaw(nullptr);
        libRaw.open(path, false, false);
        const std::optional<DngRawOpening> own = openDngWithoutLibRaw(path, nullptr);
        // An empty result ends the test here, before the lines below dereference it.
        ASSERT_TRUE(own);

        EXPECT_EQ(own->maker, libRaw.maker);
        EXPECT_EQ(own->model, libRaw.model);
        EXPECT_EQ(own->cropRect, libRaw.cropRect);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(own->multipliers[i], libRaw.multipliers[i]) << i;
        const SarvikExifData& record = libRaw.metadata.cameraRecord;
        EXPECT_EQ(own->whiteLevel, record.whiteLevel);
        // For a quarter turn the two sides are exchanged, so that both pairs name them in the same
        // order.
        const std::pair<int, int> rawSize = own->shot.quarterTurn ? std::pair{own->shot.rawHeight, own->shot.rawWidth}
                                                                  : std::pair{own->shot.rawWidth, own->shot.rawHeight};
        EXPECT_EQ(rawSize, record.sizeRawMatrix);

        // The cast gives null if LibRaw's data are no mosaic, and the assertion then stops the
        // test ahead of the first access.
        const auto* theirs = dynamic_cast<const RawImageDataCFA*>(libRaw.rawData.get());
        ASSERT_NE(theirs, nullptr);
        const RawImageDataCFA& ours = *own->data;
        // typeid of a reference to a polymorphic object gives its dynamic type, so both openings
        // must have chosen the same class of mosaic.
        EXPECT_EQ(typeid(ours), typeid(*theirs));
        // The loops below index both mosaics with our size, so a mismatch must stop the test
        // first.
        ASSERT_EQ(ours.width, theirs->width);
        ASSERT_EQ(ours.height, theirs->height);
        EXPECT_EQ(ours.cropRect, theirs->cropRect);
        // Differences are counted, so a wrong pattern gives one failure per case and not one for
        // each pixel.
        int differentColours = 0, differentSamples = 0;
        for (int y = 0; y < ours.height; ++y)
            for (int x = 0; x < ours.width; ++x) {
                differentColours += ours.colorAt(x, y) != theirs->colorAt(x, y);
                const std::size_t i = static_cast<std::size_t>(y) * ours.width + x;
                differentSamples += ours.pixels[i] != theirs->pixels[i];
            }
        EXPECT_EQ(differentColours, 0);
        EXPECT_EQ(differentSamples, 0);
    }
}

// There are three outcomes to tell apart: an opening, an empty result for a file that is not this
// function's to open, and RawFileUnreadable for a mosaic that it recognises but cannot develop.
TEST(DngRawOpening, TakesOnlyMosaicsItCanDevelop) {
    TempDir dir;
    const std::string path = (dir / "small.dng").string();
    DngOptions shot;
    shot.iso = 800;
    ASSERT_TRUE(writeDng(path, *ramp(12, 10), shot));
    const std::optional<DngRawOpening> small = openDngWithoutLibRaw(path, nullptr);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->shot.isoSpeed, 800.0f);
    EXPECT_EQ(small->data->width, 12);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line opens the file.
    std::ofstream(path) << "not a DNG";
    EXPECT_FALSE(openDngWithoutLibRaw(path, nullptr));
    // A mosaic without a whole X-Trans tile is refused for its size.
    ASSERT_TRUE(writeDng(path, *ramp(5, 12), {}));
    // Caught by hand because the reason is checked too: it must name the problem and the size, 5 x
    // 12. If nothing is thrown, ADD_FAILURE reports it.
    try {
        openDngWithoutLibRaw(path, nullptr);
        ADD_FAILURE() << "opened";
    } catch (const RawFileUnreadable& e) {
        EXPECT_NE(e.reason().find("too small"), std::string::npos) << e.reason();
        EXPECT_NE(e.reason().find("5 x 12"), std::string::npos) << e.reason();
    }
    // Linear raw data are the DNG reader's to render.
    VUSK_REQUIRE_TESTDATA(linearRaw, "raw/canon_eos_6d.dng");
    EXPECT_FALSE(openDngWithoutLibRaw(linearRaw.string(), nullptr));
}

}  // namespace
}  // namespace vusk::test
