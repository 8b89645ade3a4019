// The streamed JPEG export hands bands from its decoder thread to the stack
// and on to its encoder thread: the file equals the whole picture's export,
// and a stack that gives up or throws mid-way stops both threads.
#include <gtest/gtest.h>

#include <tbb/parallel_for.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "io/ImageMagickReader.h"
#include "io/JpegFixtures.h"

using namespace vusk;

namespace {

PixelRGB<float> darkenedAndSwapped(const PixelRGB<float>& p) { return {p.b * 0.8f, p.r, p.g * 1.1f}; }

// A per-pixel change with a parallel loop of its own, as effects have.
void darkenAndSwap(ImageDataRGBf& image) {
    PixelRGB<float>* p = image.data();
    tbb::parallel_for(std::int64_t{0}, static_cast<std::int64_t>(image.area()),
                      [p](std::int64_t i) { p[i] = darkenedAndSwapped(p[i]); });
}

ExportParameters jpegExport(const std::filesystem::path& path) {
    ExportParameters p;
    p.path = path.string();
    p.format = 1;
    p.quality = 92;
    return p;
}

// The profile's creation time (bytes 24 to 35 of its header) follows the clock.
test::Bytes withoutProfileTime(test::Bytes bytes) {
    static const std::string tag("ICC_PROFILE\0", 12);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find(tag);
    if (at != std::string::npos && at + tag.size() + 2 + 36 <= bytes.size())
        for (std::size_t i = 24; i < 36; ++i) bytes[at + tag.size() + 2 + i] = 0;
    return bytes;
}

}  // namespace

TEST(StreamedJpegExportConcurrencyTest, BandsFromTheDecoderThreadReachTheEncoderAsTheWholePicture) {
    const test::TempDir dir;
    // Sides that are whole numbers of neither the conversions' blocks nor the bands.
    const auto input = test::writeRgbJpeg(dir / "in.jpg", 203, 301);
    ImageMagickReader reader;
    ASSERT_EQ(reader.openImage(input.string(), {0, 0}), OK);
    auto whole = reader.getOpenedImage()->copy({});
    ASSERT_TRUE(whole);
    darkenAndSwap(*whole);
    ASSERT_TRUE(
        ImageMagickReader::writeImageToFile(whole, std::make_shared<ExportParameters>(jpegExport(dir / "whole.jpg"))));
    const test::Bytes expected = withoutProfileTime(test::readBytes(dir / "whole.jpg"));

    for (int run = 0; run < 4; ++run) {
        std::atomic<int> bands{0};
        const auto out = dir / ("streamed" + std::to_string(run) + ".jpg");
        const StreamedExport outcome = writeStreamedJpegExport(
            input.string(), jpegExport(out), [](_Size<int>) {},
            [&](const std::shared_ptr<ImageDataRGBf>& band) {
                ++bands;
                darkenAndSwap(*band);
                return std::shared_ptr<const ImageDataRGBf>(band);
            });
        ASSERT_EQ(outcome, StreamedExport::Written);
        EXPECT_GT(bands.load(), 1);
        EXPECT_TRUE(withoutProfileTime(test::readBytes(out)) == expected) << "run " << run;
    }
    // The same change on spans, many at once.
    for (int run = 0; run < 4; ++run) {
        std::atomic<std::int64_t> pixels{0};
        const auto out = dir / ("spans" + std::to_string(run) + ".jpg");
        const StreamedExport outcome = writeStreamedJpegExport(
            input.string(), jpegExport(out), [](_Size<int>) {},
            [&](PixelRGB<float>* span, std::int64_t count) {
                pixels += count;
                for (std::int64_t i = 0; i < count; ++i) span[i] = darkenedAndSwapped(span[i]);
                return true;
            });
        ASSERT_EQ(outcome, StreamedExport::Written);
        EXPECT_EQ(pixels.load(), 203 * 301);
        EXPECT_TRUE(withoutProfileTime(test::readBytes(out)) == expected) << "spans, run " << run;
    }
}

TEST(StreamedJpegExportConcurrencyTest, AStackThatGivesUpOrThrowsStopsBothThreads) {
    const test::TempDir dir;
    const auto input = test::writeRgbJpeg(dir / "in.jpg", 160, 700);
    struct Case {
        const char* name;
        bool throws;
    };
    for (const Case& c : {Case{"gives up", false}, Case{"throws", true}}) {
        SCOPED_TRACE(c.name);
        int seen = 0;
        const StreamedExport outcome = writeStreamedJpegExport(
            input.string(), jpegExport(dir / "out.jpg"), [](_Size<int>) {},
            [&](const std::shared_ptr<ImageDataRGBf>& band) -> std::shared_ptr<const ImageDataRGBf> {
                if (++seen < 2) return band;
                if (c.throws) throw std::runtime_error("the stack failed");
                return nullptr;
            });
        EXPECT_EQ(outcome, StreamedExport::NotTaken);
        EXPECT_EQ(seen, 2);
    }
    // On spans: the first spans pass, then one gives up or throws while others run.
    for (const Case& c : {Case{"spans give up", false}, Case{"spans throw", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> seen{0};
        const StreamedExport outcome = writeStreamedJpegExport(
            input.string(), jpegExport(dir / "out.jpg"), [](_Size<int>) {},
            [&](PixelRGB<float>*, std::int64_t) {
                if (++seen < 40) return true;
                if (c.throws) throw std::runtime_error("the stack failed");
                return false;
            });
        EXPECT_EQ(outcome, StreamedExport::NotTaken);
        EXPECT_GE(seen.load(), 40);
    }
}
