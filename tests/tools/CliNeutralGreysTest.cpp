// White and near-white greys through the command: read into the working
// space and written back they stay neutral and in place, and the brightness
// curve at -100, whose slope is unbounded at 1, leaves white white and turns
// the greys into the curve's values instead of coloured ones.
#include <Magick++.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;

constexpr int kGreys[] = {255, 254, 250};

// Three columns per grey, written as an 8-bit RGB file.
void writeGreys(const std::string& path) {
    initImageMagick();
    Magick::Image image(Magick::Geometry(3 * std::size(kGreys), 1), Magick::Color("black"));
    image.type(Magick::TrueColorType);
    image.depth(8);
    for (std::size_t i = 0; i < std::size(kGreys); ++i)
        for (int k = 0; k < 3; ++k) {
            const double v = kGreys[i] / 255.0;
            image.pixelColor(3 * i + static_cast<std::size_t>(k), 0, Magick::ColorRGB(v, v, v));
        }
    image.write(path);
}

// The darkening brightness curve at -100 on a grey v in [0, 1].
double darkestBrightness(double v) { return 1.0 - std::pow(1.0 - v, 0.3); }

TEST(CliNeutralGreys, WhiteAndNearWhiteGreysStayNeutral) {
    test::TempDir dir;
    const std::string input = (dir / "greys.tif").string();
    writeGreys(input);
    struct Case {
        const char* name;
        std::string effect;  // empty: no effect at all
        int bits;
        double (*want)(double);
        double tolerance;  // of the wanted value, in 16-bit levels
    };
    const auto same = [](double v) { return v; };
    const Case cases[] = {
        {"identity, 8 bits", "", 8, same, 257},
        {"identity, 16 bits", "", 16, same, 2},
        {"brightness -100, 8 bits", "VUSKPhotoshopBrightnessEffect:Brightness=-100", 8, darkestBrightness, 257},
        // Near 1 the curve magnifies the reader's rounding some fifteen times.
        {"brightness -100, 16 bits", "VUSKPhotoshopBrightnessEffect:Brightness=-100", 16, darkestBrightness, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = (dir / "out.tif").string();
        std::string args = "--quiet --settings " + quoted((dir / "settings").string()) + " --bits " +
                           std::to_string(c.bits) + " " + quoted(input) + " " + quoted(output);
        if (!c.effect.empty()) args += " --effect " + quoted(c.effect);
        const auto r = runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Magick::Image out;
        out.read(output);
        ASSERT_EQ(out.columns(), 3 * std::size(kGreys));
        for (std::size_t i = 0; i < std::size(kGreys); ++i) {
            const double want = 65535.0 * c.want(kGreys[i] / 255.0);
            for (int k = 0; k < 3; ++k) {
                const Magick::ColorRGB p = out.pixelColor(3 * i + static_cast<std::size_t>(k), 0);
                const double red = 65535.0 * p.red(), green = 65535.0 * p.green(), blue = 65535.0 * p.blue();
                // Neutral: the channels agree to a 16-bit level.
                EXPECT_NEAR(green, red, 1.01) << kGreys[i];
                EXPECT_NEAR(blue, red, 1.01) << kGreys[i];
                EXPECT_NEAR(red, want, c.tolerance) << kGreys[i];
                if (kGreys[i] == 255) {
                    EXPECT_EQ(red, 65535.0) << "white stays white";
                }
            }
        }
    }
}

}  // namespace
}  // namespace vusk
