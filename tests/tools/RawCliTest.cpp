// Camera raw files through `vusk`: a DNG develops into an upright JPEG of its
// crop, a sky clipped in green comes out without a magenta cast, and every
// kind of bad raw input fails with one line and no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "color/ColorConversions.h"
#include "common/DngTestFile.h"
#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "profiles/DefaultToneCurve.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t vuskLines(const std::string& output) {
    std::size_t n = output.rfind("vusk:", 0) == 0 ? 1 : 0;
    for (std::size_t at = output.find("\nvusk:"); at != std::string::npos; at = output.find("\nvusk:", at + 1)) ++n;
    return n;
}

class RawCliTest : public testing::Test {
protected:
    std::string folders() const {
        return "--quiet --settings " + test::quoted(settings.path().string()) + " --resources " +
               test::quoted(resources.path().string()) + " ";
    }
    test::RunResult vusk(const std::string& input, const fs::path& output, const std::string& extra = {}) const {
        return test::runCli(folders() + extra + test::quoted(input) + " " + test::quoted(output.string()));
    }
    std::string log() const { return readText(settings / "Logs" / "log_vusk.txt"); }

    test::TempDir dir, settings, resources;
};

std::shared_ptr<const ImageDataRGBf> readJpeg(const fs::path& path) {
    const ImageResult r = ImageReader::readNonRaw(path.string());
    return r.image ? r.image->imageData({}, {}, false) : nullptr;
}

TEST_F(RawCliTest, BadRawInputsFailWithOneLineAndNoOutput) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    VUSK_REQUIRE_TESTDATA(metadataDng, "raw-metadata-only/exiftool_DNG.dng");
    VUSK_REQUIRE_TESTDATA(metadataNef, "raw-metadata-only/exiftool_Nikon.nef");
    fs::copy_file(photo, dir / "photo.nef");
    fs::copy_file(photo, dir / "photo.dng");
    // A written DNG cut in half.
    const auto picture = test::linearPhoto(photo.string(), 64);
    ASSERT_TRUE(picture);
    std::vector<std::uint8_t> bytes = test::dngBytes(*picture, {});
    bytes.resize(bytes.size() / 2);
    std::ofstream(dir / "cut.dng", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir / "empty.dng", std::ios::binary);
    // Deflate tiles, which only the DNG reader decodes, cut inside the last tile.
    test::DeflateDngOptions deflate;
    deflate.tileSize = 32;
    std::vector<std::uint8_t> tiles = test::deflateDngBytes(*picture, deflate);
    tiles.resize(tiles.size() - 40);
    std::ofstream(dir / "cut-tiles.dng", std::ios::binary)
        .write(reinterpret_cast<const char*>(tiles.data()), static_cast<std::streamsize>(tiles.size()));

    struct Case {
        std::string input;
        std::string message;  // in the vusk line
        std::string logged;   // in the log file, when any
    };
    const std::string d = dir.path().string() + "/";
    const Case cases[] = {
        {d + "missing.dng", "input file " + d + "missing.dng does not exist", ""},
        {d + "photo.nef", "cannot open " + d + "photo.nef: unsupported file format",
         "Cannot open file: '" + d + "photo.nef'"},
        {d + "photo.dng", "cannot open " + d + "photo.dng: cannot read file", ""},
        {metadataDng.string(), "cannot open " + metadataDng.string() + ": damaged: ", "DNG Error: Bad Format"},
        {metadataNef.string(),
         "cannot open " + metadataNef.string() + ": damaged: ", "Cannot unpack file: '" + metadataNef.string() + "'"},
        {d + "cut.dng", "cannot open " + d + "cut.dng: damaged: ", "Cannot unpack file: '" + d + "cut.dng'"},
        {d + "empty.dng", "cannot open " + d + "empty.dng: damaged: the file is empty", ""},
        {d + "cut-tiles.dng", "cannot open " + d + "cut-tiles.dng: damaged: ", ""},
    };
    for (const Case& c : cases) {
        const fs::path out = dir / "out.jpg";
        const test::RunResult r = vusk(c.input, out);
        EXPECT_EQ(r.exitCode, 2) << c.input << "\n" << r.output;
        EXPECT_EQ(vuskLines(r.output), 1u) << r.output;
        EXPECT_NE(r.output.find("vusk: " + c.message), std::string::npos) << r.output;
        // A reader's line naming its function is for the log file only.
        EXPECT_EQ(r.output.find("vusk::"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out)) << c.input;
        if (!c.logged.empty()) {
            EXPECT_NE(log().find(c.logged), std::string::npos) << c.input << "\n" << log();
        }
    }
}

TEST_F(RawCliTest, AWrittenDngDevelopsUprightAtItsCropAndNearItsPhoto) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const auto picture = test::linearPhoto(photo.string(), 160);
    ASSERT_TRUE(picture);
    constexpr int kMargin = 4;
    test::DngOptions options;
    options.layout = test::CfaLayout::GBRG;
    options.orientation = 6;
    options.cropMargin = kMargin;
    options.asShotNeutral = std::array<double, 3>{0.6, 1.0, 0.75};
    options.iso = 200;
    const fs::path dng = dir / "photo.dng";
    ASSERT_TRUE(test::writeDng(dng.string(), *picture, options));
    const int w = picture->width() - 2 * kMargin, h = picture->height() - 2 * kMargin;

    for (const std::string& effect : {std::string(), std::string("--effect VUSKExposureEffect:Exposure=20 ")}) {
        const fs::path out = dir / "photo.jpg";
        const test::RunResult r = vusk(dng.string(), out, effect);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto developed = readJpeg(out);
        ASSERT_TRUE(developed);
        ASSERT_EQ(developed->size(), (_Size<int>{w, h})) << effect;
        if (!effect.empty()) continue;
        // The camera saw linear sRGB balanced by the neutral; the develop
        // balances it back and renders through the default tone curve.
        double sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const PixelRGB<float>& lin = picture->at(x + kMargin, y + kMargin);
                const PixelRGB<float>& got = developed->at(x, y);
                sum += std::fabs(got.r - linearToSrgb(applyDefaultToneCurve(lin.r))) +
                       std::fabs(got.g - linearToSrgb(applyDefaultToneCurve(lin.g))) +
                       std::fabs(got.b - linearToSrgb(applyDefaultToneCurve(lin.b)));
            }
        EXPECT_LT(sum / (3.0 * w * h), 0.06);
    }
}

TEST_F(RawCliTest, TheRealDngDevelopsAtItsCrop) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    const fs::path out = dir / "canon.jpg";
    const test::RunResult r = vusk(dng.string(), out, "--effect VUSKExposureEffect:Exposure=20 ");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto developed = readJpeg(out);
    ASSERT_TRUE(developed);
    EXPECT_EQ(developed->size(), (_Size<int>{1224, 816}));
}

// Over the pixels whose true green lies past the white level, off the border:
// the mean distance of the developed green from the truth's rendering (which
// the output file holds at most at 1), and how many of them come out with
// green below both red and blue.
struct SkyMeasure {
    double greenError = 0.0;
    int magenta = 0;
    int pixels = 0;
};

SkyMeasure measureSky(const ImageDataRGBf& developed, const ImageDataRGBf& truth) {
    SkyMeasure m;
    for (int y = 2; y < truth.height() - 2; ++y)
        for (int x = 2; x < truth.width() - 2; ++x) {
            const PixelRGB<float>& t = truth.at(x, y);
            if (t.g <= 1.0f) continue;
            const PixelRGB<float>& o = developed.at(x, y);
            m.greenError += std::fabs(o.g - std::min(linearToSrgb(applyDefaultToneCurve(t.g)), 1.0f));
            m.magenta += o.g < 0.98f * std::min(o.r, o.b);
            ++m.pixels;
        }
    if (m.pixels > 0) m.greenError /= m.pixels;
    return m;
}

TEST_F(RawCliTest, ASkyClippedInGreenDevelopsWithoutMagenta) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    auto picture = test::linearPhoto(photo.string(), 320);
    ASSERT_TRUE(picture);
    // The brightest green 30 % past the white level; with red and blue at half
    // and 0.6 of green in the sensor's white only the green sites clip.
    float maxG = 0.0f;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) maxG = std::max(maxG, picture->at(x, y).g);
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            PixelRGB<float>& p = picture->row(y)[x];
            p = {p.r * 1.3f / maxG, p.g * 1.3f / maxG, p.b * 1.3f / maxG};
        }
    test::DngOptions options;
    options.asShotNeutral = std::array<double, 3>{0.5, 1.0, 0.6};
    const fs::path dng = dir / "sky.dng", out = dir / "out.png";
    ASSERT_TRUE(test::writeDng(dng.string(), *picture, options));
    const test::RunResult r = vusk(dng.string(), out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto developed = readJpeg(out);
    ASSERT_TRUE(developed);
    ASSERT_EQ(developed->size(), picture->size());

    const SkyMeasure sky = measureSky(*developed, *picture);
    ASSERT_GT(sky.pixels, 1000);
    EXPECT_LT(sky.greenError, 0.05);
    // Left clipped, about one in a hundred of these pixels turns magenta
    // in the file; rebuilt, hardly any.
    EXPECT_LT(sky.magenta, sky.pixels / 200) << sky.magenta << " of " << sky.pixels;
}

}  // namespace
