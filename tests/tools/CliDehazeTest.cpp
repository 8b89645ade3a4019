// The dehaze effect through the command-line host, on a real photo.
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

// Mean of the green channel of a written file and its mean step between
// horizontal neighbours (the local contrast); size 0 x 0 when it cannot be read.
struct GreenStats {
    _Size<int> size{};
    double mean = 0.0, step = 0.0;
};

GreenStats greenStats(const std::string& path) {
    GreenStats s;
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (!opened.image) return s;
    const auto pixels = opened.image->copy({});
    s.size = pixels->size();
    double sum = 0.0, steps = 0.0;
    for (int y = 0; y < pixels->height(); ++y)
        for (int x = 0; x < pixels->width(); ++x) {
            sum += pixels->at(x, y).g;
            if (x > 0) steps += std::fabs(pixels->at(x, y).g - pixels->at(x - 1, y).g);
        }
    const double n = static_cast<double>(pixels->width()) * pixels->height();
    s.mean = sum / n;
    s.step = steps / n;
    return s;
}

}  // namespace

TEST(CliDehazeTest, DehazingARealPhotoDeepensItsTones) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string plain = (dir / "plain.png").string();
    RunResult r = runCli(folders + quoted(photo.string()) + " " + quoted(plain));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string out = (dir / "dehazed.png").string();
    r = runCli(folders + quoted(photo.string()) + " " + quoted(out) + " --effect VUSKDehazeEffect:Amount=80");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const GreenStats before = greenStats(plain), after = greenStats(out);
    ASSERT_GT(before.size.width, 0);
    EXPECT_EQ(after.size, before.size);
    // The airlight taken away darkens the picture and deepens its local contrast.
    EXPECT_LT(after.mean, before.mean - 0.01) << before.mean << " -> " << after.mean;
    EXPECT_GT(after.step, 1.01 * before.step) << before.step << " -> " << after.step;
}
