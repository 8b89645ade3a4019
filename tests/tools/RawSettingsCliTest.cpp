// Raw development settings through `vusk` where they cannot work as asked:
// on a camera without a colour profile they change nothing and the user is
// told once why, and a file whose as-shot tint lies outside the Tint range
// may be given that tint back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

ImageDataRGBf ramp() {
    ImageDataRGBf picture({64, 48}, SRGB);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture.at(x, y) = {0.2f + 0.005f * x, 0.3f, 0.2f + 0.005f * y};
    return picture;
}

// Whether two image files hold the same pixels.
bool samePixels(const fs::path& a, const fs::path& b) {
    const auto p = test::readImageFile(a.string()), q = test::readImageFile(b.string());
    if (!p || !q || p->size() != q->size()) return false;
    for (int y = 0; y < p->height(); ++y)
        for (int x = 0; x < p->width(); ++x) {
            const PixelRGB<float>& u = p->at(x, y);
            const PixelRGB<float>& v = q->at(x, y);
            if (u.r != v.r || u.g != v.g || u.b != v.b) return false;
        }
    return true;
}

class RawSettingsCliTest : public testing::Test {
protected:
    test::RunResult run(const fs::path& input, const std::string& effect, const fs::path& output) {
        fs::remove(output);
        return test::runCli("--quiet --settings " + test::quoted(settings.path().string()) +
                            (effect.empty() ? std::string() : " --effect " + effect) + " " +
                            test::quoted(input.string()) + " " + test::quoted(output.string()));
    }

    test::TempDir dir, settings;
};

}  // namespace

TEST_F(RawSettingsCliTest, SettingsOnACameraWithoutProfileChangeNothingAndSaySo) {
    // A camera LibRaw knows no colour for and that has no profile: the
    // opening renders it in full. (The DNG reader would take a ".dng".)
    test::DngOptions options;
    options.colorMatrix.reset();
    const fs::path raw = dir / "unprofiled.nef";
    ASSERT_TRUE(test::writeDng(raw.string(), ramp(), options));
    const fs::path plain = dir / "plain.png", developed = dir / "developed.png";
    const test::RunResult asIs = run(raw, "", plain);
    ASSERT_EQ(asIs.exitCode, 0) << asIs.output;
    EXPECT_EQ(asIs.output, "");
    for (const char* effect : {"VUSKRawDevelopEffect:Exposure=50", "VUSKRawDevelopCommonEffectID:Temperature=3000"}) {
        SCOPED_TRACE(effect);
        const test::RunResult r = run(raw, effect, developed);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, "vusk: warning: the raw development settings do not apply to " + raw.string() +
                                ": its camera has no colour profile, so the picture was rendered in full when it "
                                "was opened\n");
        EXPECT_TRUE(samePixels(developed, plain)) << "the settings change nothing";
    }
}

TEST_F(RawSettingsCliTest, TheFilesOwnAsShotTintIsTakenOutsideTheRange) {
    // A neutral far from the daylight locus: an as-shot tint beyond 100.
    test::DngOptions options;
    options.forwardMatrix = std::array<double, 9>{0.6, 0.3, 0.1, 0.25, 0.7, 0.05, 0.05, 0.1, 0.7};
    options.asShotNeutral = std::array<double, 3>{0.5, 1.0, 0.5};
    const fs::path raw = dir / "magenta.dng";
    ASSERT_TRUE(test::writeDng(raw.string(), ramp(), options));
    const ImageResult opened = ImageReader::instance().open(raw.string(), {0, 0}, NO_OPEN_FLAGS, nullptr);
    ASSERT_TRUE(opened.image && opened.image->metadata());
    const float asShot = std::round(opened.image->metadata()->cameraRecord.WBTint);
    ASSERT_GT(asShot, 100.0f);
    const std::string tint = std::to_string(static_cast<int>(asShot));

    const fs::path byDefault = dir / "default.png", given = dir / "given.png", refused = dir / "refused.png";
    ASSERT_EQ(run(raw, "VUSKRawDevelopCommonEffectID", byDefault).exitCode, 0);
    const test::RunResult r = run(raw, "VUSKRawDevelopCommonEffectID:Tint=" + tint, given);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(samePixels(given, byDefault)) << "the file's own tint, clamped as before";

    // Any other value outside the range is refused, and the refusal tells
    // what the file gives.
    const test::RunResult other = run(raw, "VUSKRawDevelopCommonEffectID:Tint=150", refused);
    EXPECT_EQ(other.exitCode, 2) << other.output;
    EXPECT_EQ(other.output,
              "vusk: parameter Tint of VUSKRawDevelopCommonEffectID must lie in [-100, 100], not 150 "
              "(the file's as-shot value, " +
                  tint + ", lies outside it too: that value is taken as given)\n");
    EXPECT_FALSE(fs::exists(refused));

    // Only the white balance waits for the file: every other value of a raw
    // development is refused before the input is opened, here one that no
    // reader could open.
    const fs::path garbage = dir / "garbage.dng";
    {
        std::ofstream out(garbage, std::ios::binary);
        out << "not a raw file";
    }
    const test::RunResult early = run(garbage, "VUSKRawDevelopCommonEffectID:Exposure=150", refused);
    EXPECT_EQ(early.exitCode, 2) << early.output;
    EXPECT_EQ(early.output,
              "vusk: parameter Exposure of VUSKRawDevelopCommonEffectID must lie in [-100, 100], not 150\n");
}
