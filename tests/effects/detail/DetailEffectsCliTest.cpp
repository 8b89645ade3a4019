// The detail effects through the command-line host, on a real photo.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "io/ImageMagickStart.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;

// Gives null when the file cannot be opened, so callers must check the result before reading
// pixels.
std::shared_ptr<_ImageData<PixelRGB<float>>> openPixels(const std::string& path) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

TEST(DetailEffectsCli, EachEffectChangesARealPhotoAndKeepsItsSize) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    // A reduced copy keeps the runs quick.
    const std::string photo = (dir / "photo.tif").string();
    initImageMagick();
    Magick::Image reduced;
    reduced.read(photoPath.string());
    // A height of 0 leaves it to follow from the width, so the photo keeps its proportions.
    reduced.resize(Magick::Geometry(512, 0));
    reduced.write(photo);
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plainPath = (dir / "plain.tif").string();
    // The reference also goes through the command line, without an effect. Reading and writing the
    // file then affects both sides alike, and the difference measured below comes from the effect.
    auto r = runCli(folders + quoted(photo) + " " + quoted(plainPath));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto plain = openPixels(plainPath);
    ASSERT_NE(plain, nullptr);

    // The HDR structure effect runs with both signs of Amount, since each must change the photo.
    const char* effects[] = {
        "VUSKClarityEffect:Clarity=80",
        "VUSKStructureEffect:Amount=60,Softness=30",
        "VUSKStructureHDREffect:Amount=70",
        "VUSKStructureHDREffect:Amount=-70",
        "VUSKDetailsEffect:Overall_Small_Detail=100,Overall_Medium_Detail=80",
        "VUSKSharpenEffect:Amount=100,Radius=100",
        "VUSKMicroStructureEffect:Amount=100",
        "VUSKDepthEffect:Amount=100,Shadows Repair=50",
    };
    for (const char* effect : effects) {
        SCOPED_TRACE(effect);
        const std::string outPath = (dir / "out.tif").string();
        r = runCli(folders + quoted(photo) + " " + quoted(outPath) + " --effect " + quoted(effect));
        // Every run writes the same out.tif, so the exit code is checked before reading it; after
        // a failed run the file could still hold the previous effect's picture.
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto out = openPixels(outPath);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->size(), plain->size());
        // The sum is a double because several hundred thousand small differences would lose
        // precision in a float. The mean must pass 0.003, about three quarters of an 8-bit step.
        double change = 0;
        for (std::size_t i = 0; i < out->area(); ++i) change += std::fabs(out->data()[i].g - plain->data()[i].g);
        EXPECT_GT(change / static_cast<double>(out->area()), 0.003);
    }
}

}  // namespace
}  // namespace vusk
