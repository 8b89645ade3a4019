// The colour effects run through the command-line host on a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::runCli;
using test::RunResult;

namespace {

// Mean of (max - min) over the pixels, how colourful the picture is, and
// the mean of red minus green, how red it is.
struct Colourfulness {
    // max - min is never negative, so a chroma of -1 can only mean that measure could not open the
    // file.
    double chroma = -1.0, redness = 0.0;
};

Colourfulness measure(const std::string& path, _Size<int>* size) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (!opened.image) return {};
    const auto data = opened.image->copy({});
    *size = data->size();
    // The sums have to start from 0 here, since the member defaults would put -1 into the chroma
    // total.
    Colourfulness c{0.0, 0.0};
    for (unsigned long long i = 0; i < data->area(); ++i) {
        const auto& p = data->data()[i];
        // A pixel of (0.8, 0.5, 0.2) adds 0.6 to chroma and 0.3 to redness; a grey pixel adds
        // nothing to either.
        c.chroma += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
        c.redness += p.r - p.g;
    }
    c.chroma /= static_cast<double>(data->area());
    c.redness /= static_cast<double>(data->area());
    return c;
}

}  // namespace

TEST(ColorEffectsCli, FiveColourEffectsOnARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    // The trailing space lets the quoted paths follow directly, and both runs of this test share
    // the prefix.
    const std::string settings = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string out = (dir / "out.png").string();
    // All five effects go into one command. The single quotes around the contrast effect keep its
    // parameter name, which contains a space, within one argument.
    const RunResult r = runCli(settings + quoted(photo.string()) + " " + quoted(out) +
                               " --effect VUSKPhotoFilterEffect:Amount=30,Hue=0"
                               " --effect VUSKFillColorEffect:R=1,G=0,B=0,A=0.1"
                               " --effect VUSKDodgeBurnEffect:Strength=20"
                               " --effect 'VUSKColorContrastEffect:Color Contrast=60'"
                               " --effect VUSKSaturationEffect:Saturation=70");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    _Size<int> inSize, outSize;
    const Colourfulness before = measure(photo.string(), &inSize);
    const Colourfulness after = measure(out, &outSize);
    EXPECT_EQ(outSize, inSize);
    // The fill is pure red at an alpha of 0.1, so red has to gain on green by a clear margin and
    // not merely by rounding.
    EXPECT_GT(after.redness, before.redness + 0.05) << before.redness << " -> " << after.redness;
    EXPECT_GT(after.chroma, before.chroma) << before.chroma << " -> " << after.chroma;

    // This run starts again from the photo, not from the result above, so the five effects have no
    // part in it.
    const std::string grey = (dir / "grey.png").string();
    ASSERT_EQ(runCli(settings + quoted(photo.string()) + " " + quoted(grey) +
                     " --effect VUSKSaturationEffect:Saturation=-100")
                  .exitCode,
              0);
    // Full desaturation leaves the three channels of a pixel equal, so max - min drops to about 0;
    // the bound leaves room for rounding.
    EXPECT_LT(measure(grey, &outSize).chroma, 0.01);
}

TEST(ColorEffectsCli, OutOfRangeValuesAreRefused) {
    test::TempDir dir;
    const std::string args = "--settings " + quoted((dir / "settings").string()) + " " +
                             quoted(std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg") + " " +
                             quoted((dir / "o.jpg").string());
    // Each value lies beyond the upper end of its range: 150 over 100, 2 over 1 and 400 over 360.
    struct Case {
        std::string effect, message;
    } cases[] = {
        {"VUSKSaturationEffect:Saturation=150", "must lie in [-100, 100]"},
        {"VUSKFillColorEffect:A=2", "must lie in [0, 1]"},
        {"VUSKPhotoFilterEffect:Hue=400", "must lie in [0, 360]"},
    };
    for (const auto& c : cases) {
        const RunResult r = runCli(args + " --effect '" + c.effect + "'");
        EXPECT_EQ(r.exitCode, 2) << c.effect << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // The cases share this output path, so a file written by one refused run would fail the
        // later cases too.
        EXPECT_FALSE(std::filesystem::exists(dir / "o.jpg"));
    }
}
