// The read and write stages of a 24-megapixel JPEG through the library,
// beside ImageMagick's own decode and encode of the same file, which set the
// floor: the library's stages add the colour conversions and the copies
// between ImageMagick's pixels and its float buffers.
//
// The file is made from the tahoe photo of the test data (or a gradient
// without it) in the temporary folder.
#include <benchmark/benchmark.h>
#include <Magick++.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "io/Image.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMagickStart.h"
#include "reader/ImageReader.h"

using namespace vusk;

namespace {

const std::string& bigJpeg() {
    static const std::string path = [] {
        initImageMagick();
        const std::string out = (std::filesystem::temp_directory_path() / "vusk-bench-24mp.jpg").string();
        // The test data sit beside the source tree unless VUSK_TESTDATA names them.
        const char* data = std::getenv("VUSK_TESTDATA");
        const std::filesystem::path folder =
            data ? std::filesystem::path(data)
                 : std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "shared" / "testdata";
        const std::filesystem::path photo = folder / "photos" / "oiio_tahoe-gps.jpg";
        Magick::Image image;
        if (std::filesystem::exists(photo)) {
            image.read(photo.string());
        } else {
            image.size(Magick::Geometry(600, 400));
            image.read("gradient:orange-navy");
        }
        Magick::Geometry size(6000, 4000);
        size.aspect(true);
        image.resize(size);
        image.quality(92);
        image.write(out);
        return out;
    }();
    return path;
}

std::shared_ptr<ExportParameters> jpegExport(const std::string& path) {
    auto params = std::make_shared<ExportParameters>();
    params->path = path;
    params->format = 1;
    params->quality = 92;
    params->colorProfile = SRGB;
    return params;
}

const std::string kOut = (std::filesystem::temp_directory_path() / "vusk-bench-out.jpg").string();

}  // namespace

static void BM_ReadJpeg24MP(benchmark::State& state) {
    const std::string& path = bigJpeg();
    for (auto _ : state) {
        ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
        benchmark::DoNotOptimize(opened.image);
    }
}
BENCHMARK(BM_ReadJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_WriteJpeg24MP(benchmark::State& state) {
    const ImageResult opened = ImageReader::instance().open(bigJpeg(), {0, 0}, NO_OPEN_FLAGS, nullptr);
    const auto pixels = opened.image->imageData({}, {}, false);
    for (auto _ : state) benchmark::DoNotOptimize(ImageMagickReader::writeImageToFile(pixels, jpegExport(kOut)));
}
BENCHMARK(BM_WriteJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peers: ImageMagick alone, as `convert big.jpg -quality 92 out.jpg` does.
static void BM_MagickDecodeJpeg24MP(benchmark::State& state) {
    const std::string& path = bigJpeg();
    for (auto _ : state) {
        Magick::Image image;
        image.read(path);
        benchmark::DoNotOptimize(image.columns());
    }
}
BENCHMARK(BM_MagickDecodeJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MagickEncodeJpeg24MP(benchmark::State& state) {
    Magick::Image image;
    image.read(bigJpeg());
    for (auto _ : state) {
        Magick::Image out = image;
        out.quality(92);
        out.write(kOut);
    }
}
BENCHMARK(BM_MagickEncodeJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
