// Camera raw input through `vusk` as a photographer uses it: a raw
// development the user asks for is the one development, every valid DNG
// layout and every size of the same data give the same picture, a lens
// correction leaves neutral grey where the picture has no source, and the
// clip levels are shown unless the run is quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color/ColorConversions.h"
#include "common/DngTestFile.h"
#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

double meanLinear(const ImageDataRGBf& image) {
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const PixelRGB<float>& p = image.at(x, y);
            sum += srgbToLinear(p.r) + srgbToLinear(p.g) + srgbToLinear(p.b);
        }
    return sum / (3.0 * image.width() * image.height());
}

// The mean absolute difference of two pictures of one size, in 8-bit steps.
double meanDifference(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const PixelRGB<float>& p = a.at(x, y);
            const PixelRGB<float>& q = b.at(x, y);
            sum += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
        }
    return 255.0 * sum / (3.0 * a.width() * a.height());
}

// The largest difference of one channel of two pictures of one size, in
// 16-bit steps.
long largestDifference(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    long largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const PixelRGB<float>& p = a.at(x, y);
            const PixelRGB<float>& q = b.at(x, y);
            for (const auto& [u, v] : {std::pair{p.r, q.r}, std::pair{p.g, q.g}, std::pair{p.b, q.b}})
                largest = std::max(largest, std::lround(std::fabs(u - v) * 65535.0f));
        }
    return largest;
}

// A preset of one layer holding the effect with no parameters.
void writePreset(const fs::path& path, const std::string& effect) {
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>AdjustmentLayers</key><array><dict><key>Effects</key><array><dict>"
                           "<key>Identifier</key><string>"
                        << effect
                        << "</string><key>Parameters</key><dict/></dict></array>"
                           "<key>Enabled</key><true/></dict></array></dict></plist>\n";
}

class RawDevelopCliTest : public testing::Test {
protected:
    // The output of `vusk [extra] input out.png`; empty, after a failure, when the run fails.
    std::shared_ptr<ImageDataRGBf> develop(const std::string& input, const std::string& extra = {},
                                           std::string* output = nullptr) {
        const fs::path out = dir / "out.png";
        fs::remove(out);
        const test::RunResult r = test::runCli("--settings " + test::quoted(settings.path().string()) + " " + extra +
                                               " " + test::quoted(input) + " " + test::quoted(out.string()));
        if (output) *output = r.output;
        EXPECT_EQ(r.exitCode, 0) << extra << "\n" << r.output;
        return r.exitCode == 0 ? test::readImageFile(out.string()) : nullptr;
    }

    test::TempDir dir, settings;
};

TEST_F(RawDevelopCliTest, ARequestedRawDevelopmentIsTheOnlyOne) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    const fs::path preset = dir / "develop.qovra";
    writePreset(preset, "VUSKRawDevelopEffect");
    const auto plain = develop(dng.string(), "--quiet");
    ASSERT_TRUE(plain);
    const double plainMean = meanLinear(*plain);

    enum class Expect { SameAsPlain, Doubled, NotBrighter };
    struct Case {
        std::string args;
        Expect expect;
    };
    const Case cases[] = {
        {"--effect VUSKRawDevelopEffect", Expect::SameAsPlain},
        {"--effect VUSKRawDevelopCommonEffectID", Expect::SameAsPlain},
        {"--preset " + test::quoted(preset.string()), Expect::SameAsPlain},
        // 20 steps of 0.05 stops: one stop.
        {"--effect VUSKRawDevelopEffect:Exposure=20", Expect::Doubled},
        {"--effect VUSKRawDevelopEffect:Highlights=-100", Expect::NotBrighter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto result = develop(dng.string(), "--quiet " + c.args);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), plain->size());
        const double mean = meanLinear(*result);
        switch (c.expect) {
            case Expect::SameAsPlain: EXPECT_LT(meanDifference(*result, *plain), 0.5); break;
            case Expect::Doubled:
                // The tone curve bends the brightest part: roughly, not exactly, twice.
                EXPECT_GT(mean, 1.5 * plainMean) << plainMean;
                EXPECT_LT(mean, 2.5 * plainMean) << plainMean;
                break;
            case Expect::NotBrighter: EXPECT_LE(mean, plainMean + 1e-4) << plainMean; break;
        }
    }
}

TEST_F(RawDevelopCliTest, TheClipLevelsAreShownUnlessQuiet) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    struct Case {
        std::string args;
        bool shown;
    } cases[] = {{"", true}, {"--quiet", false}};
    for (const Case& c : cases) {
        std::string output;
        ASSERT_TRUE(develop(dng.string(), c.args, &output));
        const std::size_t at = output.find("maxR ");
        EXPECT_EQ(at != std::string::npos, c.shown) << output;
        if (c.shown) {
            const std::string line = output.substr(at, output.find('\n', at) - at);
            EXPECT_NE(line.find(" maxG "), std::string::npos) << line;
            EXPECT_NE(line.find(" maxB "), std::string::npos) << line;
        }
    }
}

TEST_F(RawDevelopCliTest, EveryLayoutOfTheSameDataGivesTheSamePicture) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    // LibRaw reads strips itself and leaves tiles to our decoder: both must
    // hand the demosaic the same samples, whatever levels the file states.
    const auto picture = test::linearPhoto(photo.string(), 96);
    ASSERT_TRUE(picture);
    // Nothing reaches the white level: LibRaw then scales the data to their
    // own largest value, which every decoding must follow.
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            PixelRGB<float>& p = picture->row(y)[x];
            p = {0.85f * p.r, 0.85f * p.g, 0.85f * p.b};
        }
    std::vector<std::uint16_t> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(i / 4095.0, 2.0)));

    struct Data {
        const char* name;
        test::CfaLayout layout;
        std::uint16_t black, white;
        bool linearizationTable;
    } data[] = {
        {"Bayer", test::CfaLayout::RGGB, 0, 65535, false},
        {"Bayer with black and white levels", test::CfaLayout::GBRG, 1024, 60000, false},
        {"Bayer through a linearisation table", test::CfaLayout::BGGR, 0, 65535, true},
        {"X-Trans", test::CfaLayout::XTrans, 512, 65535, false},
    };
    struct Layout {
        const char* name;
        bool uncompressed;
    } layouts[] = {{"uncompressed tiles", true}, {"deflate tiles", false}};
    for (const Data& d : data) {
        SCOPED_TRACE(d.name);
        test::DeflateDngOptions strips;
        strips.dng.layout = d.layout;
        strips.dng.blackLevel = d.black;
        strips.dng.whiteLevel = d.white;
        strips.dng.asShotNeutral = std::array<double, 3>{0.55, 1.0, 0.7};
        if (d.linearizationTable) strips.linearizationTable = table;
        strips.uncompressed = true;
        const fs::path striped = dir / "strips.dng";
        ASSERT_TRUE(test::writeDeflateDng(striped.string(), *picture, strips));
        const auto reference = develop(striped.string(), "--quiet --bits 16");
        ASSERT_TRUE(reference);
        ASSERT_EQ(reference->size(), picture->size());
        for (const Layout& l : layouts) {
            SCOPED_TRACE(l.name);
            test::DeflateDngOptions o = strips;
            o.uncompressed = l.uncompressed;
            o.uncompressedTiles = true;
            o.tileSize = 32;
            const fs::path path = dir / "layout.dng";
            ASSERT_TRUE(test::writeDeflateDng(path.string(), *picture, o));
            const auto result = develop(path.string(), "--quiet --bits 16");
            ASSERT_TRUE(result);
            ASSERT_EQ(result->size(), reference->size());
            EXPECT_EQ(largestDifference(*result, *reference), 0);
        }
    }
}

TEST_F(RawDevelopCliTest, OneFlatGreyGivesOneResultAtEverySize) {
    // LibRaw takes no side under 22 sites; our decoder reads the smaller
    // mosaics for the same road. A mosaic without a whole X-Trans tile is
    // refused, and says why.
    struct Size {
        int width, height;
    } sizes[] = {{17, 13}, {21, 21}, {22, 22}, {64, 64}};
    for (test::CfaLayout layout : {test::CfaLayout::RGGB, test::CfaLayout::XTrans}) {
        SCOPED_TRACE(layout == test::CfaLayout::XTrans ? "X-Trans" : "Bayer");
        std::optional<PixelRGB<float>> first;
        for (const Size& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
            ImageDataRGBf grey({size.width, size.height}, LINEAR_SRGB);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) grey.at(x, y) = {0.5f, 0.5f, 0.5f};
            test::DngOptions o;
            o.layout = layout;
            o.asShotNeutral = std::array<double, 3>{0.5, 1.0, 0.8};
            const fs::path path = dir / "grey.dng";
            ASSERT_TRUE(test::writeDng(path.string(), grey, o));
            const auto result = develop(path.string(), "--quiet --bits 16");
            ASSERT_TRUE(result);
            ASSERT_EQ(result->size(), grey.size());
            if (!first) first = result->at(0, 0);
            ImageDataRGBf expected(grey.size(), LINEAR_SRGB);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) expected.at(x, y) = *first;
            // The develop's own float steps leave a flat field within one
            // 16-bit step of itself.
            EXPECT_LE(largestDifference(*result, expected), 1)
                << first->r * 255 << " " << first->g * 255 << " " << first->b * 255;
        }
    }
    ImageDataRGBf tiny({5, 12}, LINEAR_SRGB);
    const fs::path path = dir / "tiny.dng";
    ASSERT_TRUE(test::writeDng(path.string(), tiny, {}));
    const test::RunResult r =
        test::runCli("--settings " + test::quoted(settings.path().string()) + " --quiet " +
                     test::quoted(path.string()) + " " + test::quoted((dir / "tiny.png").string()));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("5 x 12 sites is too small"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "tiny.png"));
}

TEST_F(RawDevelopCliTest, ALensCorrectionLeavesNeutralGreyOnRawInput) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const auto picture = test::linearPhoto(photo.string(), 160);
    ASSERT_TRUE(picture);
    // The same picture as a rendered file shows where the correction leaves
    // the source: there it holds the plain grey fill. The automatic
    // correction, which only the raw file estimates, stays off in both.
    const fs::path png = dir / "photo.png";
    ASSERT_TRUE(test::writeReducedCopy(photo.string(), png.string(), 160));
    const std::string lens = "--quiet --effect VUSKLensCorrectionEffect:Vertical=-50,AutoLensCorrectionOn=0";
    const auto rendered = develop(png.string(), lens);
    ASSERT_TRUE(rendered);

    test::DngOptions o;
    o.asShotNeutral = std::array<double, 3>{0.5, 1.0, 0.65};
    const fs::path dng = dir / "photo.dng";
    ASSERT_TRUE(test::writeDng(dng.string(), *picture, o));
    const auto developed = develop(dng.string(), lens);

    ASSERT_TRUE(developed);
    ASSERT_EQ(developed->size(), rendered->size());

    int uncovered = 0, coloured = 0;
    for (int y = 0; y < rendered->height(); ++y)
        for (int x = 0; x < rendered->width(); ++x) {
            const PixelRGB<float>& fill = rendered->at(x, y);
            const auto grey = [](float v) { return std::lround(v * 255.0f) == 51; };
            if (!grey(fill.r) || !grey(fill.g) || !grey(fill.b)) continue;
            ++uncovered;
            const PixelRGB<float>& p = developed->at(x, y);
            const float spread = std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
            if (spread * 255.0f > 1.5f && coloured++ == 0)
                ADD_FAILURE() << "at " << x << ", " << y << ": " << p.r * 255 << " " << p.g * 255 << " " << p.b * 255;
        }
    ASSERT_GT(uncovered, rendered->width() * rendered->height() / 50);
    EXPECT_EQ(coloured, 0) << "of " << uncovered;
}

}  // namespace
