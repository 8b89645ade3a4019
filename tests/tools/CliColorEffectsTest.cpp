// The bleach, colour-range contrast, cast removal and raw white balance
// effects through the command-line host, on a real photo.
#include <gtest/gtest.h>

#include <cmath>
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

// Mean of the red and blue channels, and of their absolute difference to ref.
struct Stats {
    // The -1 marks a failed measurement: a mean of absolute differences is never negative, so it
    // cannot pass the test's lower limit on change.
    double red = -1.0, blue = -1.0, change = -1.0;
};

Stats statsOf(const std::string& path, const std::string& reference) {
    const auto open = [](const std::string& p) {
        const ImageResult opened = ImageReader::instance().open(p, {0, 0}, NO_OPEN_FLAGS, nullptr);
        return opened.image ? opened.image->copy({}) : nullptr;
    };
    const auto pixels = open(path), ref = open(reference);
    Stats s;
    // One loop indexes both images with the same coordinates, so a size mismatch is treated like
    // an unreadable file and returns the -1 defaults.
    if (!pixels || !ref || pixels->size() != ref->size()) return s;
    double red = 0.0, blue = 0.0, change = 0.0;
    for (int y = 0; y < pixels->height(); ++y)
        for (int x = 0; x < pixels->width(); ++x) {
            const auto p = pixels->at(x, y), q = ref->at(x, y);
            red += p.r;
            blue += p.b;
            change += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
        }
    const double n = static_cast<double>(pixels->width()) * pixels->height();
    // The change is averaged over three channels: if each pixel moves by 0.03 in red alone, it
    // comes to 0.01.
    return {red / n, blue / n, change / (3.0 * n)};
}

}  // namespace

// The photo is first written without an effect, and each result is measured against that file, so
// that the host's own reading and writing does not count as the effect's change.
TEST(CliColorEffectsTest, TheFourColourEffectsChangeARealPhotoTheirWay) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plain = (dir / "plain.tif").string();
    RunResult r = runCli(folders + quoted(photo.string()) + " " + quoted(plain));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Compared with itself, the plain file only supplies its red and blue means. If it cannot be
    // read, each case below fails too, since it is also their reference.
    const Stats before = statsOf(plain, plain);

    struct Case {
        const char* effect;
        double blueOverRed;  // the least change of mean blue over mean red, signed; 0 to skip
    };
    // The effect text goes into the command unquoted, so the space in a parameter name needs a
    // backslash to stay within one shell argument.
    const Case cases[] = {
        {"VUSKComplexBleachEffect:Amount=100", 0.0},
        {"VUSKContrastColorRangeEffect:Hue=220,Color\\ Contrast=80", 0.0},
        {"VUSKRemoveColorCastEffect:RemovalMethod=0,Amount=100", 0.0},
        {"VUSKRawWhiteBalanceEffect:Temperature=3000", 0.05},  // adapted from a warmer light: bluer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const std::string out = (dir / "out.tif").string();
        r = runCli(folders + quoted(photo.string()) + " " + quoted(out) + " --effect " + c.effect);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const Stats after = statsOf(out, plain);
        EXPECT_GT(after.change, 0.01);
        if (c.blueOverRed != 0.0) {
            // A ratio ignores plain brightening, which scales both channels alike. Means of red
            // 0.40 and blue 0.44 give 1.10; after red 0.40 and blue 0.50 the ratio is 1.25, so
            // moved is 0.15.
            const double moved = after.blue / after.red - before.blue / before.red;
            if (c.blueOverRed > 0) EXPECT_GT(moved, c.blueOverRed);
            else EXPECT_LT(moved, c.blueOverRed);
        }
    }
}
