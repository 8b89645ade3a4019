/*
 * Runs the tiled adaptive Bayer demosaic on photographs, flat fields, doubled samples and awkward
 * window sizes, and judges the planes it returns. Each test builds a mosaic with one float per
 * site on the 0..65535 scale or beyond it, and one helper turns that into three separate colour
 * planes. Only the photo test has a truth to measure against, where two other demosaics set the
 * limits. The remaining tests ask for flatness, finite values or a plausible range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "common/TestUtil.h"
#include "core/ImageProcessingStatus.h"
#include "raw/DemosaicAdaptive.h"
#include "raw/GreenEquilibrate.h"
#include "raw/MosaicSamples.h"

namespace vusk {
namespace {

// The default fill is NaN because a 0 could pass for a dark sample. NaN fails every ordered
// comparison, so a site the demosaic never wrote fails the checks that read it.
struct Planes {
    std::vector<float> r, g, b;
    explicit Planes(std::size_t n, float fill = std::numeric_limits<float>::quiet_NaN())
        : r(n, fill), g(n, fill), b(n, fill) {}
};

// redX and redY, each 0 or 1, place the red site within the 2 x 2 tile. The planes take their size
// from the mosaic, so w * h must equal mosaic.size().
Planes demosaic(const std::vector<float>& mosaic, int w, int h, int redX, int redY) {
    Planes out(mosaic.size());
    demosaicBayerTiledAdaptive(mosaic.data(), out.r.data(), out.g.data(), out.b.data(), 0, 0, w, h, redX, redY);
    return out;
}

// Root mean square error over the three channels, 0..1 scale, away from a
// border of 8 sites.
template <typename At>
double innerError(const test::PhotoRGB& p, At at) {
    double sum = 0.0;
    std::size_t n = 0;
    for (int y = 8; y < p.height - 8; ++y)
        for (int x = 8; x < p.width - 8; ++x)
            for (int c = 0; c < 3; ++c) {
                // The photo is interleaved: at width 512, blue of (10, 8) is entry 3 * (8 * 512 +
                // 10) + 2 = 12320. The callback must answer on the photo's 0..1 scale.
                const double d = at(x, y, c) - p.rgb[3 * (static_cast<std::size_t>(y) * p.width + x) + c];
                sum += d * d;
                ++n;
            }
    // A photo of 16 sites or fewer in either direction leaves n at 0 and the result NaN, which
    // fails both comparisons of the caller.
    return std::sqrt(sum / n);
}

TEST(DemosaicAdaptiveTest, InnerErrorBelowBilinearAndNotAboveGreenEquilibrate) {
    for (const char* file : {"photos/oiio_tahoe-gps.jpg", "photos/skimage_astronaut.png"}) {
        VUSK_REQUIRE_TESTDATA(path, file);
        const test::PhotoRGB photo = test::loadPhotoRGB(path, 512);
        const int w = photo.width, h = photo.height;
        for (int phase = 0; phase < 4; ++phase) {
            // Bit 0 is the column and bit 1 the row of red, so phase 2 gives red at (0, 1).
            const int redX = phase & 1, redY = phase >> 1;
            const std::vector<float> mosaic = test::bayerMosaic(photo, redX, redY);
            const Planes adaptive = demosaic(mosaic, w, h, redX, redY);
            const double adaptiveError = innerError(photo, [&](int x, int y, int c) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                return (c == 0 ? adaptive.r[i] : c == 1 ? adaptive.g[i] : adaptive.b[i]) / 65535.0;
            });

            std::vector<float> linear(mosaic.size());
            // The two reference demosaics get the same mosaic on the 0..1 scale, so their errors
            // need no further division and compare directly with the adaptive one.
            for (std::size_t i = 0; i < mosaic.size(); ++i) linear[i] = mosaic[i] / 65535.0f;
            std::vector<PixelRGB<float>> bilinear(mosaic.size()), equilibrated(mosaic.size());
            auto status = std::make_shared<ImageProcessingStatus>();
            demosaicBayerBilinear(bilinear.data(), linear.data(), w, h, redX, redY, status);
            greenEquilibrate(linear.data(), equilibrated.data(), w, h, redX, redY, status);
            auto errorOf = [&](const std::vector<PixelRGB<float>>& px) {
                return innerError(photo, [&](int x, int y, int c) {
                    const PixelRGB<float>& p = px[static_cast<std::size_t>(y) * w + x];
                    return static_cast<double>(c == 0 ? p.r : c == 1 ? p.g : p.b);
                });
            };
            const double bilinearError = errorOf(bilinear);
            const double equilibratedError = errorOf(equilibrated);
            EXPECT_LT(adaptiveError, bilinearError) << file << " phase " << phase;
            EXPECT_LE(adaptiveError, equilibratedError) << file << " phase " << phase;
        }
    }
}

TEST(DemosaicAdaptiveTest, UniformMosaicStaysUniformAtAnyScale) {
    // 100000 is above full scale: the Hamilton-Adams path, and nothing clipped.
    for (float level : {0.0f, 30000.0f, 65535.0f, 100000.0f}) {
        // Both sides exceed the 128 step, so joins between tiles must stay flat too.
        const int w = 150, h = 140;
        const std::vector<float> mosaic(static_cast<std::size_t>(w) * h, level);
        const Planes out = demosaic(mosaic, w, h, 1, 0);
        for (std::size_t i = 0; i < mosaic.size(); ++i) {
            // The tolerance grows with the level, about 65.5 at 65535, and the added 1 keeps it at
            // 0.001 for level 0.
            ASSERT_NEAR(out.r[i], level, 1e-3f * (level + 1.0f)) << level << " at " << i;
            ASSERT_NEAR(out.g[i], level, 1e-3f * (level + 1.0f)) << level << " at " << i;
            ASSERT_NEAR(out.b[i], level, 1e-3f * (level + 1.0f)) << level << " at " << i;
        }
    }
}

TEST(DemosaicAdaptiveTest, ValuesAboveFullScaleAreNotClipped) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const test::PhotoRGB photo = test::loadPhotoRGB(path, 200);
    std::vector<float> mosaic = test::bayerMosaic(photo, 0, 0);
    for (float& v : mosaic) v *= 2.0f;  // up to 131070
    const Planes out = demosaic(mosaic, photo.width, photo.height, 0, 0);
    float maxOut = 0.0f;
    for (std::size_t i = 0; i < mosaic.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.r[i]) && std::isfinite(out.g[i]) && std::isfinite(out.b[i])) << i;
        maxOut = std::max({maxOut, out.r[i], out.g[i], out.b[i]});
    }
    // A clip at full scale would leave at most 65535, well short of this bound.
    EXPECT_GT(maxOut, 100000.0f);
}

TEST(DemosaicAdaptiveTest, WindowsOfAnySizeAreFilledThroughMirroredTiles) {
    // Widths and heights off the 128 step, below one tile, and odd; each plane
    // is exactly the window, so any read or write beyond it is out of bounds.
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{300, 170}, Case{129, 257}, Case{40, 33}, Case{7, 5}, Case{160, 128}}) {
        std::vector<float> mosaic(static_cast<std::size_t>(c.w) * c.h);
        // Samples stay within 5000 ... 38000. With red at (0, 1) the extra 3000 falls on the red
        // and blue sites, where x + y is odd, and never on green.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                mosaic[static_cast<std::size_t>(y) * c.w + x] =
                    20000.0f + 15000.0f * std::sin(0.37f * x) * std::cos(0.23f * y) + (((x + y) & 1) ? 3000.0f : 0.0f);
        const Planes out = demosaic(mosaic, c.w, c.h, 0, 1);
        for (std::size_t i = 0; i < mosaic.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.r[i]) && std::isfinite(out.g[i]) && std::isfinite(out.b[i]))
                << c.w << "x" << c.h << " at " << i;
            // Green may thus range from -10000 to 50000, which leaves room for overshoot but
            // catches runaway values at the mirrored edges.
            ASSERT_LT(std::fabs(out.g[i] - 20000.0f), 30000.0f) << c.w << "x" << c.h << " at " << i;
        }
    }
}

}  // namespace
}  // namespace vusk
