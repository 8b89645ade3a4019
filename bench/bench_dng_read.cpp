// dngImageRead of a 24-megapixel Bayer DNG in deflate tiles (16-bit integers
// with the horizontal predictor, and 32-bit floats with the floating-point
// predictor), beside LibRaw developing the same mosaic stored uncompressed,
// which is the form it can read here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libraw/libraw.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "formats/TiffWriter.h"
#include "profiles/DngTags.h"
#include "raw/DngImageRead.h"

namespace vusk {
namespace {

constexpr std::uint32_t kTile = 256;

// The numeric value becomes part of the file name in writeBenchDng, which gives each storage form
// its own file.
enum class Storage { DeflateInteger, DeflateFloat, Uncompressed };

// The ramp picture as an RGGB mosaic in a DNG with an sRGB-like camera matrix.
std::string writeBenchDng(Storage storage) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vusk_bench_dng_" + std::to_string(static_cast<int>(storage)) + ".dng"))
                                 .string();
    const auto picture = bench::makeRampImage();
    const std::uint32_t w = bench::kWidth, h = bench::kHeight;
    const bool isFloat = storage == Storage::DeflateFloat;
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const PixelRGB<float>& p = picture->at(static_cast<int>(x), static_cast<int>(y));
            // Even rows alternate red and green, odd rows green and blue. This must agree with the
            // kCfaPattern bytes written below, or the reader would assign samples to the wrong
            // colours.
            const float v = (y % 2 == 0) ? (x % 2 == 0 ? p.r : p.g) : (x % 2 == 0 ? p.g : p.b);
            // Maps 1.2 to white and clips what lies above it: 0.6 becomes 0.5, and 1.5 becomes 1.
            // Integer storage then scales to the 16-bit range, while floats stay at 1 or below;
            // the matching white levels are written further down.
            const float unit = std::min(v / 1.2f, 1.0f);
            plane[static_cast<std::size_t>(y) * w + x] = isFloat ? unit : unit * 65535.0f;
        }

    TiffWriter writer;
    TiffWriter::Directory& main = writer.addDirectory();
    main.setBytes(dng_tag::kDngVersion, {1, 4, 0, 0});
    main.setAscii(dng_tag::kMake, "Vusk");
    main.setAscii(dng_tag::kModel, "Bench Camera");
    main.setAscii(dng_tag::kUniqueCameraModel, "Vusk Bench Camera");
    // Maps XYZ to camera space with the usual XYZ to linear sRGB coefficients. Together with the
    // D65 illuminant and the neutral of three ones below, the mosaic holds plain linear sRGB
    // values that need no white balance gains.
    main.setSRationals(dng_tag::kColorMatrix1, {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560,
                                                0.0556434, -0.2040259, 1.0572252});
    main.setShort(dng_tag::kCalibrationIlluminant1, 21);
    main.setRationals(dng_tag::kAsShotNeutral, {1.0, 1.0, 1.0});
    main.setLong(dng_tag::kImageWidth, w);
    main.setLong(dng_tag::kImageLength, h);
    // 32803 is the colour filter array photometric type, which goes with one sample per pixel and
    // the 2 x 2 pattern below.
    main.setShort(dng_tag::kPhotometric, 32803);
    main.setShort(dng_tag::kSamplesPerPixel, 1);
    main.setShorts(dng_tag::kCfaRepeatPatternDim, {2, 2});
    // 0, 1 and 2 stand for red, green and blue, read row by row: RG, then GB.
    main.setBytes(dng_tag::kCfaPattern, {0, 1, 1, 2});
    // In order: bits per sample, floating point or not, predictor, deflate or not. Predictor 1 is
    // none, 2 is horizontal differencing and 3 is the floating-point one.
    TiffBlockEncoding e{16, false, 1, false};
    if (storage == Storage::DeflateInteger) e = {16, false, 2, true};
    if (isFloat) {
        e = {32, true, 3, true};
        // Sample format 3 marks IEEE floats. The integer forms leave the tag out and rely on the
        // TIFF default, unsigned integers.
        main.setShort(dng_tag::kSampleFormat, 3);
        main.setLong(dng_tag::kWhiteLevel, 1);
    } else {
        main.setShort(dng_tag::kWhiteLevel, 65535);
    }
    // Both tags are taken from the encoding that the blocks are written with, so the directory
    // cannot disagree with the data.
    main.setShort(dng_tag::kBitsPerSample, static_cast<std::uint16_t>(e.bitsPerSample));
    main.setShort(dng_tag::kPredictor, static_cast<std::uint16_t>(e.predictor));
    std::vector<std::vector<std::uint8_t>> blocks;
    if (storage == Storage::Uncompressed) {
        main.setShort(dng_tag::kCompression, 1);
        // The whole picture is one strip, so there is a single block to store.
        main.setLong(dng_tag::kRowsPerStrip, h);
        blocks.push_back(encodeTiffPixelBlock(plane.data(), w, h, 1, e));
        main.setDataBlocks(dng_tag::kStripOffsets, dng_tag::kStripByteCounts, std::move(blocks));
    } else {
        main.setShort(dng_tag::kCompression, 8);
        main.setLong(dng_tag::kTileWidth, kTile);
        main.setLong(dng_tag::kTileLength, kTile);
        std::vector<float> tile(static_cast<std::size_t>(kTile) * kTile);
        // Tiles are appended left to right and then top to bottom, the order in which TIFF expects
        // their offsets.
        for (std::uint32_t y0 = 0; y0 < h; y0 += kTile)
            for (std::uint32_t x0 = 0; x0 < w; x0 += kTile) {
                // TIFF tiles keep their full size at the right and bottom edges. The buffer is
                // reused, so without this fill an edge tile would carry pixels of the previous
                // tile in its padding.
                std::fill(tile.begin(), tile.end(), 0.0f);
                for (std::uint32_t y = 0; y < kTile && y0 + y < h; ++y)
                    for (std::uint32_t x = 0; x < kTile && x0 + x < w; ++x)
                        tile[static_cast<std::size_t>(y) * kTile + x] = plane[(std::size_t(y0) + y) * w + x0 + x];
                blocks.push_back(encodeTiffPixelBlock(tile.data(), kTile, kTile, 1, e));
            }
        main.setDataBlocks(dng_tag::kTileOffsets, dng_tag::kTileByteCounts, std::move(blocks));
    }
    // An empty path tells the caller that writing failed; readDng turns it into a skipped
    // benchmark.
    if (!writer.writeFile(path)) return {};
    return path;
}

// The reader's stage timings go to standard error; keep them out of the
// benchmark's report.
class QuietStderr {
public:
    // Redirects descriptor 2 itself, so it catches output through stderr and std::cerr alike. The
    // duplicate is taken first because dup2 closes the original.
    QuietStderr() : saved_(dup(2)) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        // Flushed before descriptor 2 is restored, or text still buffered would appear in the
        // report.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    // The duplicate of the original standard error, owned by this object and closed in its
    // destructor.
    int saved_;
};

// The DNG is written once before the loop, so encoding it is not part of the measured time.
void readDng(benchmark::State& state, Storage storage) {
    const std::string path = writeBenchDng(storage);
    if (path.empty()) {
        state.SkipWithError("cannot write the bench DNG");
        return;
    }
    {
        // Lives only in this block, so standard error is back before the results are reported.
        QuietStderr quiet;
        for (auto _ : state) {
            auto result = dngImageRead(path);
            if (std::get<0>(result) != OK) {
                state.SkipWithError("dngImageRead failed");
                // SkipWithError does not leave the loop by itself. A break rather than a return
                // also lets the file be removed below.
                break;
            }
            benchmark::DoNotOptimize(std::get<1>(result));
        }
    }
    state.SetItemsProcessed(state.iterations() * bench::kWidth * bench::kHeight);
    std::filesystem::remove(path);
}

void BM_DngImageRead_DeflateInteger(benchmark::State& state) { readDng(state, Storage::DeflateInteger); }
void BM_DngImageRead_DeflateFloat(benchmark::State& state) { readDng(state, Storage::DeflateFloat); }

// The peer: LibRaw opening, unpacking and developing (bilinear, no
// auto-brightening, 16 bits) the same mosaic stored uncompressed.
void BM_LibRaw_UncompressedDevelop(benchmark::State& state) {
    const std::string path = writeBenchDng(Storage::Uncompressed);
    for (auto _ : state) {
        // Built in each iteration, so the time covers opening, unpacking, developing and the
        // release of LibRaw's buffers.
        LibRaw raw;
        raw.imgdata.params.user_qual = 0;
        raw.imgdata.params.no_auto_bright = 1;
        raw.imgdata.params.output_bps = 16;
        // LibRaw needs these calls in this order, and the short circuit stops at the first that
        // fails.
        if (raw.open_file(path.c_str()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS ||
            raw.dcraw_process() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw could not develop the bench DNG");
            break;
        }
        benchmark::DoNotOptimize(raw.imgdata.image);
    }
    state.SetItemsProcessed(state.iterations() * bench::kWidth * bench::kHeight);
    std::filesystem::remove(path);
}

// Wall-clock time, since the default CPU time counts the main thread alone and would miss work
// done on other threads.
BENCHMARK(BM_DngImageRead_DeflateInteger)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DngImageRead_DeflateFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibRaw_UncompressedDevelop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vusk
