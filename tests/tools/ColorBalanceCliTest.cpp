// The white balance and the automatic colour temperature through the
// command-line host on a real photo.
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

// Mean red minus blue: how warm the picture is.
double warmth(const std::string& path, _Size<int>* size) {
    // Nothing is written to size when the file does not open; -100 lies far below any mean that
    // channel values between 0 and 1 can give.
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (!opened.image) return -100.0;
    const auto data = opened.image->copy({});
    *size = data->size();
    double sum = 0;
    // A pixel of (0.6, 0.5, 0.4) adds 0.2, a grey one adds 0 and a bluish one counts against the
    // sum.
    for (unsigned long long i = 0; i < data->area(); ++i) sum += data->data()[i].r - data->data()[i].b;
    return sum / static_cast<double>(data->area());
}

}  // namespace

TEST(ColorBalanceCliTest, WarmerWhiteAndTheAutomaticTemperatureRunOnAPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/immich_curie_portrait.jpg");
    test::TempDir dir;
    _Size<int> inSize, outSize;
    const double before = warmth(photo.string(), &inSize);
    struct Case {
        const char* effects;
        int direction;  // of the warmth: +1 warmer, 0 any
    };
    // The second case chains two effects that may pull in opposite directions, so it sets no
    // direction.
    const Case cases[] = {{"--effect VUSKWhiteBalanceEffect:Temperature=60", 1},
                          {"--effect VUSKWhiteBalanceEffect:Temperature=-60 --effect VUSKAutoCTEffect:Opacity=50", 0}};
    for (const Case& c : cases) {
        // Both cases write to this one path, so each result is measured before the next run.
        const std::string out = (dir / "out.png").string();
        const RunResult r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " +
                                   quoted(photo.string()) + " " + quoted(out) + " " + c.effects);
        ASSERT_EQ(r.exitCode, 0) << c.effects << "\n" << r.output;
        const double after = warmth(out, &outSize);
        EXPECT_EQ(outSize, inSize) << c.effects;
        if (c.direction > 0) {
            // The margin asks for a real shift: from 0.05 the mean has to rise above 0.06.
            EXPECT_GT(after, before + 0.01) << c.effects;
        }
        // A single NaN pixel would spoil the whole mean and show up here.
        EXPECT_TRUE(std::isfinite(after)) << c.effects;
    }
}
