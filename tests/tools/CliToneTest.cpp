// The highlights, shadows and brightness effects through the command-line
// host on a real photo (bright sky over dark trees).
#include <gtest/gtest.h>

#include <string>

#include "common/TestUtil.h"
#include "core/Image.h"
#include "io/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::RunResult;
using test::runCli;

namespace {

// The mean green of the pixels whose green in reference lies in [lo, hi).
double meanGreenWhere(const std::string& path, const std::string& reference, float lo, float hi) {
    const auto open = [](const std::string& p) {
        const ImageResult opened = ImageReader::instance().open(p, {0, 0}, NO_OPEN_FLAGS, nullptr);
        return opened.image ? opened.image->copy({}) : nullptr;
    };
    const auto pixels = open(path), ref = open(reference);
    if (!pixels || !ref || pixels->size() != ref->size()) return -1.0;
    double sum = 0.0;
    long count = 0;
    for (int y = 0; y < pixels->height(); ++y)
        for (int x = 0; x < pixels->width(); ++x) {
            const float g = ref->at(x, y).g;
            if (g < lo || g >= hi) continue;
            sum += pixels->at(x, y).g;
            ++count;
        }
    return count > 0 ? sum / static_cast<double>(count) : -1.0;
}

}  // namespace

TEST(CliToneTest, HighlightsShadowsAndBrightnessMoveTheirTonesOfARealPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plain = (dir / "plain.tif").string();
    RunResult r = runCli(folders + quoted(photo.string()) + " " + quoted(plain));
    ASSERT_EQ(r.exitCode, 0) << r.output;

    struct Case {
        const char* effect;
        float lo, hi;  // the tones looked at, by the plain rendering's green
        double change;  // the least change of their mean green, signed
    };
    const Case cases[] = {
        {"VUSKHighlightsEffect:Highlights=-90", 0.7f, 1.01f, -0.01},
        {"VUSKHighlightsEffect:Shadows=90", 0.0f, 0.2f, 0.01},
        {"VUSKShadowsEffect:Shadows=100", 0.0f, 0.1f, 0.005},
        {"VUSKPhotoshopBrightnessEffect:Brightness=50", 0.1f, 0.9f, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const std::string out = (dir / "out.tif").string();
        r = runCli(folders + quoted(photo.string()) + " " + quoted(out) + " --effect " + c.effect);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const double before = meanGreenWhere(plain, plain, c.lo, c.hi);
        const double after = meanGreenWhere(out, plain, c.lo, c.hi);
        ASSERT_GE(before, 0.0);
        ASSERT_GE(after, 0.0);
        if (c.change > 0) EXPECT_GT(after - before, c.change) << before << " -> " << after;
        else EXPECT_LT(after - before, c.change) << before << " -> " << after;
    }
}
