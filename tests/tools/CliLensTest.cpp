// The lens correction through the command-line host.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::readImageFile;
using test::runCli;
using test::RunResult;

namespace {

// How far a bright horizontal line near the top bends: the spread of the row
// of its brightest pixel over the inner columns.
int lineBend(const ImageDataRGBf& img) {
    // The bounds start reversed so that the first column sets both. In a picture of 400 x 300 the
    // loop visits columns 40 to 359 and rows 0 to 99.
    int lo = img.height(), hi = 0;
    for (int x = img.width() / 10; x < img.width() * 9 / 10; ++x) {
        // The strict comparison keeps the topmost of equally bright rows, so a line several pixels
        // thick still gives one steady row.
        int best = 0;
        for (int y = 1; y < img.height() / 3; ++y)
            if (img.at(x, y).g > img.at(x, best).g) best = y;
        lo = std::min(lo, best);
        hi = std::max(hi, best);
    }
    return hi - lo;
}

// Averages green over the two bottom corners, 12 x 12 pixels each, so n ends at 288. The bottom is
// used because the bright line near the top would distort the result. The image must measure at
// least 12 pixels in both directions.
float cornerMean(const ImageDataRGBf& img) {
    float sum = 0.0f;
    int n = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x, n += 2)
            sum += img.at(x, img.height() - 1 - y).g + img.at(img.width() - 1 - x, img.height() - 1 - y).g;
    return sum / static_cast<float>(n);
}

}  // namespace

TEST(CliLensTest, DistortionStraightensABentLineAndVignetteBrightensTheBorder) {
    test::TempDir dir;
    const std::string straight = (dir / "straight.png").string();
    {
        Magick::Image grid(Magick::Geometry(400, 300), Magick::Color("gray30"));
        grid.fillColor(Magick::Color("white"));
        grid.strokeColor(Magick::Color("white"));
        // Rows 40 to 42 lie inside the upper third that lineBend searches.
        grid.draw(Magick::DrawableRectangle(0, 40, 399, 42));
        grid.write(straight);
    }
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string bent = (dir / "bent.png").string();
    RunResult r =
        runCli(folders + quoted(straight) + " " + quoted(bent) + " --effect VUSKLensCorrectionEffect:Distortion=-60");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("base image layer"), std::string::npos) << r.output;
    const std::string fixed = (dir / "fixed.png").string();
    // The opposite sign has to undo the bend of the first run.
    r = runCli(folders + quoted(bent) + " " + quoted(fixed) +
               " --effect VUSKLensCorrectionEffect:Distortion=60,Vignette=100");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const auto before = readImageFile(bent), after = readImageFile(fixed);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->size(), before->size());
    const int bendBefore = lineBend(*before), bendAfter = lineBend(*after);
    // Without a clear bend in the first result, the comparison below would prove nothing.
    EXPECT_GE(bendBefore, 4) << "the first run bends the line";
    EXPECT_LT(bendAfter, bendBefore) << bendBefore << " -> " << bendAfter;
    // A corner mean of 0.30 has to rise above 0.345.
    EXPECT_GT(cornerMean(*after), cornerMean(*before) * 1.15f) << "vignetting correction raises the corners";
}
