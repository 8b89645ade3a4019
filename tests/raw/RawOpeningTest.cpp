#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <libraw/libraw.h>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "io/ImageReader.h"
#include "raw/RawImageLibRaw.h"

namespace vusk::test {
namespace {

constexpr char kPhoto[] = "photos/oiio_tahoe-gps.jpg";

// Mean absolute difference over the interior (two-pixel border left out).
double meanDifference(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    double sum = 0;
    long n = 0;
    for (int y = 2; y < a.height() - 2; ++y)
        for (int x = 2; x < a.width() - 2; ++x) {
            const PixelRGB<float>& p = a.at(x, y);
            const PixelRGB<float>& q = b.at(x, y);
            sum += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
            n += 3;
        }
    return sum / static_cast<double>(n);
}

std::shared_ptr<ImageDataRGBf> developWhole(RawImage& raw) {
    const _Rect<int> crop = raw.rawData->cropRect == _Rect<int>{}
                                ? _Rect<int>{0, 0, raw.rawData->width, raw.rawData->height}
                                : raw.rawData->cropRect;
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{crop.width, crop.height}, TOLVA_RGB);
    raw.developInto(crop, image.get(), false, false, false, nullptr);
    return image;
}

// Every Bayer phase in every orientation opens upright, with the red site
// where the turned pattern puts it, and develops back to its picture.
TEST(RawOpening, WrittenDngsOpenUprightInEveryPhase) {
    VUSK_REQUIRE_TESTDATA(photo, kPhoto);
    const auto picture = linearPhoto(photo.string(), 120);
    ASSERT_TRUE(picture);
    TempDir dir;
    const std::string path = (dir / "p.dng").string();
    for (CfaLayout layout : {CfaLayout::RGGB, CfaLayout::GRBG, CfaLayout::GBRG, CfaLayout::BGGR})
        for (int orientation : {1, 3, 6, 8}) {
            SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " orientation " << orientation);
            DngOptions options;
            options.layout = layout;
            options.orientation = orientation;
            ASSERT_TRUE(writeDng(path, *picture, options));
            RawImageLibRaw raw(nullptr);
            raw.open(path, false, true);
            auto* bayer = dynamic_cast<RawImageDataCFABayer*>(raw.rawData.get());
            ASSERT_NE(bayer, nullptr);
            ASSERT_EQ(bayer->width, picture->width());
            ASSERT_EQ(bayer->height, picture->height());
            // The red site of the upright picture: where a red one of the stored mosaic shows.
            int redCount = 0;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) redCount += bayer->colorAt(x, y) == 0;
            EXPECT_EQ(redCount, 1);
            const auto developed = developWhole(raw);
            EXPECT_LT(meanDifference(*developed, *picture), 0.035);
        }
}

}  // namespace
}  // namespace vusk::test
