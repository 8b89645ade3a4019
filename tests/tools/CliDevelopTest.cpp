// The develop composites through the command-line host, on a real photo.
#include <gtest/gtest.h>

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

// Exports a photo once without an effect and once per develop effect, then compares the results by
// mean green level and by size. The plain export is the baseline, so decoding and PNG writing act
// on both sides alike and a difference comes from the effect. The helper reopens a written file
// through the library's reader and returns its mean, or -1 with the size left untouched when the
// file does not open.
double meanGreen(const std::string& path, _Size<int>* size) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (!opened.image) return -1.0;
    const auto pixels = opened.image->copy({});
    *size = pixels->size();
    double sum = 0.0;
    for (int y = 0; y < pixels->height(); ++y)
        for (int x = 0; x < pixels->width(); ++x) sum += pixels->at(x, y).g;
    return sum / (static_cast<double>(pixels->width()) * pixels->height());
}

}  // namespace

TEST(CliDevelopTest, TheDevelopCompositesBrightenARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plain = (dir / "plain.png").string();
    RunResult r = runCli(folders + quoted(photo.string()) + " " + quoted(plain));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    _Size<int> plainSize{};
    const double plainMean = meanGreen(plain, &plainSize);

    struct Case {
        const char* effect;
    };
    const Case cases[] = {{"VUSKDevelopCommonEffectID:Exposure=80"}, {"VUSKHDRBasicCommonEffectID:Whites=80"}};
    for (const Case& c : cases) {
        const std::string out = (dir / "out.png").string();
        r = runCli(folders + quoted(photo.string()) + " " + quoted(out) + " --effect " + c.effect);
        ASSERT_EQ(r.exitCode, 0) << c.effect << ": " << r.output;
        _Size<int> size{};
        // With a plain mean of 0.40 the export has to come out above 0.41, so rounding noise does
        // not pass for brightening.
        EXPECT_GT(meanGreen(out, &size), plainMean + 0.01) << c.effect;
        EXPECT_EQ(size, plainSize) << c.effect;
    }
}
