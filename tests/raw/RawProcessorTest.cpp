// The processing driver's order and flags, and the raw clean-up step, on
// small DNGs from the tests' writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "io/JpegFixtures.h"
#include "raw/BayerPlanesDemosaic.h"
#include "raw/RawImageLibRaw.h"
#include "raw/RawProcessor.h"

namespace vusk::test {
namespace {

// Three linear ramps: red grows along x from 0.1 to just under 0.6, green down y from 0.2 to just
// under 0.6, and blue along the diagonal from 0.15 to below 0.45. No sample comes near the top of
// the range, and neighbouring sites differ only slightly.
std::shared_ptr<ImageDataRGBf> softPicture(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, LINEAR_SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->at(x, y) = {0.1f + 0.5f * x / w, 0.2f + 0.4f * y / h, 0.15f + 0.3f * (x + y) / (w + h)};
    return image;
}

// Records what the driver calls instead of running LibRaw's interpolators.
class RecordingProcessor : public RawProcessor {
public:
    // Calls in the order they came, so comparing the whole vector also catches a step that ran
    // twice.
    std::vector<Interpolation> interpolations;
    std::vector<bool> cleanups;
    // Zero throws nothing; another value is thrown as a LibRaw_exceptions from the clean-up step.
    int throwCode = 0;
    bool runCleanup = false;
    // The four-sample image just before and just after the real clean-up step; both stay empty
    // unless runCleanup is set.
    std::vector<unsigned short> before, after;

    void denoiseAndInterpolate(bool mosaicInput) override {
        // Recorded ahead of the throw, so a faulted run still leaves its entry.
        cleanups.push_back(mosaicInput);
        if (throwCode) throw static_cast<LibRaw_exceptions>(throwCode);
        if (runCleanup) {
            // The count uses the full-size dimensions, four samples a site. The image buffer has
            // that extent only while it is not shrunk, so runCleanup must not be combined with
            // half_size.
            const std::size_t n = std::size_t(imgdata.sizes.width) * imgdata.sizes.height * 4;
            before.assign(&imgdata.image[0][0], &imgdata.image[0][0] + n);
            RawProcessor::denoiseAndInterpolate(mosaicInput);
            after.assign(&imgdata.image[0][0], &imgdata.image[0][0] + n);
        }
    }
    // LibRaw's protected buffer, handed out as a bare address: one test compares the pointer
    // itself, another casts it to int to read the counts.
    void* histogram() const { return libraw_internal_data.output_data.histogram; }
    using RawProcessor::Interpolation;

protected:
    // Touches no pixel: whatever follows in the driver sees the image as it was before the
    // interpolation.
    void interpolate(Interpolation which, int, int) override { interpolations.push_back(which); }
};

// Sensor parameters keep the mosaic; rendered ones interpolate.
void setParameters(libraw_output_params_t& p, bool rendered) {
    // The tests call this after unpack(), so these values act on dcraw_process() alone. Sixteen
    // bits and a gamma pair of 1.0 keep the output curve linear.
    p.output_bps = 16;
    p.gamm[0] = p.gamm[1] = 1.0;
    // This switch decides whether the driver reaches denoiseAndInterpolate() at all: with rendered
    // false the recorded cleanups stay empty, so throwCode and runCleanup have no effect either.
    p.no_interpolation = rendered ? 0 : 1;
    p.highlight = rendered ? 0 : 1;
}

class RawProcessorTest : public testing::Test {
protected:
    // The file name is fixed, so a second call within a test replaces the first file. The check is
    // an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    std::string write(const DngOptions& options, int w = 48, int h = 32) {
        const std::string path = (dir / "p.dng").string();
        EXPECT_TRUE(writeDng(path, *softPicture(w, h), options));
        return path;
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // a processor that is not unpacked.
    void openAndUnpack(RecordingProcessor& raw, const std::string& path) {
        ASSERT_EQ(raw.open_file(path.c_str()), LIBRAW_SUCCESS);
        ASSERT_EQ(raw.unpack(), LIBRAW_SUCCESS);
    }
    TempDir dir;
};

TEST_F(RawProcessorTest, BeforeUnpackNothingChanges) {
    RecordingProcessor raw;
    ASSERT_EQ(raw.open_file(write({}).c_str()), LIBRAW_SUCCESS);
    // Taken after open_file(), which sets progress flags of its own; the comparison below then
    // covers the refused call alone.
    const unsigned flags = raw.imgdata.progress_flags;
    EXPECT_EQ(raw.dcraw_process(), LIBRAW_OUT_OF_ORDER_CALL);
    EXPECT_EQ(raw.imgdata.progress_flags, flags);
    // The refusal comes before the four-sample image is allocated.
    EXPECT_EQ(raw.imgdata.image, nullptr);
}

TEST_F(RawProcessorTest, SensorParametersSkipTheCleanup) {
    RecordingProcessor raw;
    openAndUnpack(raw, write({}));
    setParameters(raw.imgdata.params, false);
    // With the flags after unpack() as the base, the equality below pins exactly what the driver
    // adds. An extra flag fails as surely as a missing one, and LIBRAW_PROGRESS_INTERPOLATE is not
    // in the list.
    const unsigned flags = raw.imgdata.progress_flags;
    ASSERT_EQ(raw.dcraw_process(), LIBRAW_SUCCESS);
    // LibRaw's raw2image_ex adds its own flag; Fuji rotation is on by default.
    EXPECT_EQ(raw.imgdata.progress_flags, flags | LIBRAW_PROGRESS_RAW2_IMAGE | LIBRAW_PROGRESS_SCALE_COLORS |
                                              LIBRAW_PROGRESS_PRE_INTERPOLATE | LIBRAW_PROGRESS_FUJI_ROTATE |
                                              LIBRAW_PROGRESS_CONVERT_RGB | LIBRAW_PROGRESS_STRETCH);
    EXPECT_TRUE(raw.cleanups.empty());
    EXPECT_TRUE(raw.interpolations.empty());
}

TEST_F(RawProcessorTest, BayerIsDemosaicedByTheCleanupOnly) {
    RecordingProcessor raw;
    openAndUnpack(raw, write({}));
    setParameters(raw.imgdata.params, true);
    ASSERT_EQ(raw.dcraw_process(), LIBRAW_SUCCESS);
    // One clean-up call, told that its input is still a mosaic. No separate interpolation runs,
    // yet the progress flag for interpolation must be set, because this step does the demosaic
    // itself.
    EXPECT_EQ(raw.cleanups, std::vector<bool>{true});
    EXPECT_TRUE(raw.interpolations.empty());
    EXPECT_TRUE(raw.imgdata.progress_flags & LIBRAW_PROGRESS_INTERPOLATE);

    // The histogram of the first call serves the second.
    void* histogram = raw.histogram();
    ASSERT_NE(histogram, nullptr);
    // The unpacked data survives the first run, so the driver can be called again without another
    // unpack(). An equal address shows that the buffer was reused and not allocated a second time.
    ASSERT_EQ(raw.dcraw_process(), LIBRAW_SUCCESS);
    EXPECT_EQ(raw.histogram(), histogram);
}

TEST_F(RawProcessorTest, XTransQualitiesThenCleanupWithoutMosaic) {
    using I = RecordingProcessor::Interpolation;
    DngOptions options;
    options.layout = CfaLayout::XTrans;
    // LibRaw takes a 6 x 6 pattern as X-Trans from about 1000 sites on.
    const std::string path = write(options, 1020, 24);
    // The expected choice by user_qual: 0 is linear, 1 is VNG, 2 is the one-pass X-Trans method,
    // and 3 or higher the three-pass one. The unset value -1 falls in with 3.
    const struct Case {
        int quality;
        I expected;
    } cases[] = {{0, I::Linear}, {1, I::Vng}, {2, I::XTrans1}, {3, I::XTrans3}, {4, I::XTrans3}, {-1, I::XTrans3}};
    for (const Case& c : cases) {
        RecordingProcessor raw;
        openAndUnpack(raw, path);
        // LibRaw marks an X-Trans pattern with the filters value 9. Without this check a file
        // taken for Bayer would fail further down with a less telling message.
        ASSERT_EQ(raw.imgdata.idata.filters, 9u);
        setParameters(raw.imgdata.params, true);
        raw.imgdata.params.user_qual = c.quality;
        // Once the clean-up runs for real on the interpolated frame.
        raw.runCleanup = c.quality == 3;
        captureLog([&] { ASSERT_EQ(raw.dcraw_process(), LIBRAW_SUCCESS) << c.quality; });
        EXPECT_EQ(raw.interpolations, std::vector<I>{c.expected}) << c.quality;
        // By now the interpolation step has had its turn, so the clean-up is told that its input
        // is no longer a mosaic.
        EXPECT_EQ(raw.cleanups, std::vector<bool>{false}) << c.quality;
        if (raw.runCleanup) {
            EXPECT_EQ(raw.after.size(), raw.before.size());
        }
    }
}

TEST_F(RawProcessorTest, LibRawExceptionsGiveTheirCodes) {
    const std::string path = write({});
    const struct Case {
        // The exception is an int so that the table can also hold the bare number 8, which expects
        // the unspecified error and an image left in place.
        int exception, code;
        bool recycled;
    } cases[] = {
        {LIBRAW_EXCEPTION_ALLOC, LIBRAW_UNSUFFICIENT_MEMORY, true},
        {LIBRAW_EXCEPTION_DECODE_RAW, LIBRAW_DATA_ERROR, true},
        {LIBRAW_EXCEPTION_DECODE_JPEG, LIBRAW_DATA_ERROR, true},
        {LIBRAW_EXCEPTION_DECODE_JPEG2000, LIBRAW_DATA_ERROR, true},
        {LIBRAW_EXCEPTION_IO_EOF, LIBRAW_IO_ERROR, true},
        {LIBRAW_EXCEPTION_IO_CORRUPT, LIBRAW_IO_ERROR, true},
        {LIBRAW_EXCEPTION_CANCELLED_BY_CALLBACK, LIBRAW_CANCELLED_BY_CALLBACK, true},
        {LIBRAW_EXCEPTION_BAD_CROP, LIBRAW_BAD_CROP, true},
        {LIBRAW_EXCEPTION_TOOBIG, LIBRAW_TOO_BIG, true},
        {8, LIBRAW_UNSPECIFIED_ERROR, false},
    };
    for (const Case& c : cases) {
        // A fresh processor for each case, since most of these exceptions recycle the one they hit
        // and its unpacked data goes with it.
        RecordingProcessor raw;
        openAndUnpack(raw, path);
        // Rendered parameters are needed here: sensor parameters skip the clean-up step, and
        // nothing would be thrown.
        setParameters(raw.imgdata.params, true);
        raw.throwCode = c.exception;
        EXPECT_EQ(raw.dcraw_process(), c.code) << c.exception;
        // The throw comes from the clean-up step, when the image already exists, so a null pointer
        // means that the handler freed it. Comparing the two booleans catches both an image freed
        // wrongly and one kept wrongly.
        EXPECT_EQ(raw.imgdata.image == nullptr, c.recycled) << c.exception;
    }
}

// The curve on which the luminance is compared. The offset keeps its slope finite at zero: 0 maps
// to about 0.022 and 65535 to about 0.063, so the whole 16-bit range spans only about 0.041.
float root(float v) { return std::sqrt(std::sqrt(v + 1000.0f)) / 255.0f; }

TEST_F(RawProcessorTest, CleanupAtIso100KeepsTheLuminance) {
    DngOptions options;
    options.iso = 100;
    RecordingProcessor raw;
    openAndUnpack(raw, write(options));
    setParameters(raw.imgdata.params, true);
    raw.runCleanup = true;
    std::string log = captureLog([&] { ASSERT_EQ(raw.dcraw_process(), LIBRAW_SUCCESS); });
    EXPECT_NE(log.find("[Raw opening] Raw noiseLevel: 1.000000"), std::string::npos) << log;
    // The undenoised luminance: the step's first demosaic of the mosaic.
    const int W = raw.imgdata.sizes.width, H = raw.imgdata.sizes.height;
    const std::size_t n = std::size_t(W) * H;
    std::vector<float> mosaic(n), rgb(3 * n);
    // Each site of the four-sample image has its measured value in the channel fcol() names.
    // Gathering those values, under the curve, gives the one-value-per-site mosaic that the
    // demosaic takes.
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) mosaic[r * W + c] = root(raw.before[(std::size_t(r) * W + c) * 4 + raw.fcol(r, c)]);
    int redColumn = 0, redRow = 0;
    // Looks for red in the top-left 2 x 2 tile, with i / 2 as the row and i % 2 as the column.
    // Counting down lets the lowest match win: red at row 1, column 0 is found at i = 2.
    for (int i = 3; i >= 0; --i)
        if (raw.fcol(i / 2, i % 2) == 0) redRow = i / 2, redColumn = i % 2;
    // The result is planar: red fills the first n floats, green starts at n and blue at 2 * n. The
    // step's own output is interleaved by four, which is why the two are indexed differently
    // below.
    demosaicBayerToPlanes(rgb.data(), mosaic.data(), W, H, redColumn, redRow);
    ASSERT_EQ(raw.after.size(), 4 * n);
    // Taken from the cleaned picture, because the clipping limit belongs to each channel and the
    // three ramps peak at different heights.
    unsigned short brightest[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) brightest[c] = std::max(brightest[c], raw.after[4 * i + c]);
    int compared = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned short* p = &raw.after[4 * i];
        // Near each channel's brightest the step counts sites as clipped
        // and rebuilds their green.
        if (p[0] > 0.8f * brightest[0] || p[1] > 0.8f * brightest[1] || p[2] > 0.8f * brightest[2]) continue;
        // The same weights on both sides: the clean-up may move the single channels as long as
        // this sum holds.
        const float Y = 0.299f * root(p[0]) + 0.587f * root(p[1]) + 0.114f * root(p[2]);
        const float Yn = 0.299f * rgb[i] + 0.587f * rgb[n + i] + 0.114f * rgb[2 * n + i];
        // On this curve 2e-4 is about 36 counts near black and some 850 near white, so the check
        // is strictest in the shadows.
        ASSERT_NEAR(Y, Yn, 2e-4f) << i;
        ++compared;
    }
    // Keeps the test from passing by skipping: with 48 x 32 sites, at least 769 of the 1536 must
    // really have been compared.
    EXPECT_GT(compared, int(n / 2));
}

TEST_F(RawProcessorTest, OddSizesCleanUpTheSameEveryTime) {
    // The last row and column share half-size entries with the ones two
    // before; which one an entry keeps must not depend on thread timing.
    const std::string path = write({}, 47, 31);
    std::vector<unsigned short> first;
    for (int run = 0; run < 3; ++run) {
        RecordingProcessor raw;
        openAndUnpack(raw, path);
        setParameters(raw.imgdata.params, true);
        raw.runCleanup = true;
        captureLog([&] { ASSERT_EQ(raw.dcraw_process(), LIBRAW_SUCCESS); });
        // Shows that the odd size reached the step uncropped: 47 x 31 sites with four samples make
        // 5828 values.
        ASSERT_EQ(raw.after.size(), std::size_t(47) * 31 * 4);
        if (run == 0)
            first = raw.after;
        else
            EXPECT_EQ(raw.after, first) << run;
    }
}

TEST_F(RawProcessorTest, NoiseLevelGrowsWithIso) {
    DngOptions options;
    // ISO 100 gives level 1.0 in the luminance test and 25700 gives 2.5 here, which fixes two
    // points of the dependence.
    options.iso = 25700;
    RecordingProcessor raw;
    openAndUnpack(raw, write(options));
    // Called without dcraw_process(), so the log line comes from rawNoiseLevel() itself.
    std::string log = captureLog([&] { EXPECT_FLOAT_EQ(raw.rawNoiseLevel(), 2.5f); });
    EXPECT_NE(log.find("[Raw opening] Raw noiseLevel: 2.500000"), std::string::npos) << log;
}

// A 3-colour processor over pixels the test owns.
struct ImageOnly {
    ImageOnly(int W, int H) : pixels(std::size_t(W) * H * 4, 0) {
        raw.imgdata.sizes.width = W;
        raw.imgdata.sizes.height = H;
        raw.imgdata.idata.colors = 3;
        // The image is a view into the vector, four samples a site. Resizing pixels would leave
        // this pointer dangling; writing through either one is seen by the other.
        raw.imgdata.image = reinterpret_cast<unsigned short(*)[4]>(pixels.data());
    }
    // The processor must let go of the vector's memory before its own destructor runs, or LibRaw
    // would free a block it never allocated.
    ~ImageOnly() { raw.imgdata.image = nullptr; }
    RecordingProcessor raw;
    std::vector<unsigned short> pixels;
};

TEST_F(RawProcessorTest, FlatBrightImageIsClippedEverywhereAndKeepsGreen) {
    const int W = 20, H = 13;
    ImageOnly image(W, H);
    RecordingProcessor& raw = image.raw;
    std::vector<unsigned short>& pixels = image.pixels;
    // Each site holds red 300, green 1300, blue 2300 and an empty fourth sample. Being flat, every
    // site is also its channel's brightest.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 0 : 300 + 1000 * (i % 4);
    for (int c = 0; c < 4; ++c) raw.imgdata.color.pre_mul[c] = c == 1 ? 1.0f : 0.5f;
    std::vector<std::uint8_t> mask(std::size_t(W) * H, 0);
    raw.markClippedChannels(mask.data());
    // One bit per channel, red lowest: 1 + 2 + 4 means that all three are clipped.
    for (std::uint8_t m : mask) ASSERT_EQ(m, 7);
    const std::vector<unsigned short> before = pixels;
    raw.reconstructClippedHighlights(mask.data());
    // The whole buffer is compared, so red, blue and the unused fourth sample must stay as well as
    // green.
    EXPECT_EQ(pixels, before);
}

TEST_F(RawProcessorTest, OneClippedSiteMarksItsSevenBySevenSquare) {
    const int W = 16, H = 16;
    ImageOnly image(W, H);
    RecordingProcessor& raw = image.raw;
    std::vector<unsigned short>& pixels = image.pixels;
    // Green and blue hold nothing, so only red can be clipped.
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 1000;
    // A bright red block big enough to survive the 7 x 7 median of the
    // preview, and one bright red site outside it.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pixels[(y * W + x) * 4] = 60000;
    // A single site can never be the median of 49, so it leaves no trace in the preview; it must
    // be marked all the same.
    pixels[(12 * W + 12) * 4] = 60000;
    std::vector<std::uint8_t> mask(std::size_t(W) * H, 0);
    raw.markClippedChannels(mask.data());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The block's last row and column are 7, and marking reaches 3 further, to 10. The
            // square of the lone site runs from 9 to 15, so the two overlap and the second ends
            // exactly at the frame's edge.
            const bool inBlock = x <= 7 + 3 && y <= 7 + 3;
            const bool nearSite = std::abs(x - 12) <= 3 && std::abs(y - 12) <= 3;
            // Red's bit alone: the empty green and blue must not set theirs.
            EXPECT_EQ(mask[y * W + x], (inBlock || nearSite) ? 1 : 0) << x << "," << y;
        }
}

TEST(BayerPlanesDemosaic, UniformColourFieldComesBackExactInEveryPhase) {
    const int W = 9, H = 7;
    // Sums and halves of these values are exact in binary floating point, which lets the check
    // below ask for equality instead of a tolerance.
    const float colour[3] = {0.5f, 0.25f, 0.75f};
    for (int redRow = 0; redRow < 2; ++redRow)
        for (int redColumn = 0; redColumn < 2; ++redColumn) {
            // Green where x + y has the parity of the tile's green sites;
            // red on red rows, blue on the others.
            const int greenParity = 1 - ((redColumn + redRow) & 1);
            // The output starts at -1, a value no plane can hold, so a sample left unwritten is
            // noticed. The odd frame makes the right and bottom edges cut through a 2 x 2 tile.
            std::vector<float> mosaic(W * H), out(3 * W * H, -1.0f);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    mosaic[y * W + x] = ((x + y) & 1) == greenParity ? colour[1]
                                        : (y & 1) == redRow          ? colour[0]
                                                                     : colour[2];
            EXPECT_EQ(demosaicBayerToPlanes(out.data(), mosaic.data(), W, H, redColumn, redRow), 1);
            for (int p = 0; p < 3; ++p)
                for (int i = 0; i < W * H; ++i)
                    ASSERT_EQ(out[p * W * H + i], colour[p]) << redColumn << redRow << " plane " << p << " at " << i;
        }
}

TEST(BayerPlanesDemosaic, BandsOfAnySizeGiveTheWholeFrameResult) {
    // A textured mosaic, so that the gradient green and the colour
    // differences read across band edges; an odd height ends on a short band.
    const int W = 23, H = 41;
    const std::size_t n = std::size_t(W) * H;
    std::vector<float> mosaic(n);
    // 7919 leaves 41 when divided by 101, so neighbours jump by 41 steps: site 0 is 0.2, site 1 is
    // 0.446. The values stay within 0.2 and 0.8.
    for (std::size_t i = 0; i < n; ++i) mosaic[i] = 0.2f + 0.6f * static_cast<float>((i * 7919) % 101) / 100.0f;
    std::vector<float> whole(3 * n);
    demosaicBayerToPlanes(whole.data(), mosaic.data(), W, H, 1, 0);
    // With 41 rows, bands of 40 leave a last band of a single row, 41 is the frame in one piece,
    // and 100 asks for more rows than there are.
    for (const int bandRows : {1, 2, 3, 5, 40, 41, 100}) {
        std::vector<float> banded(3 * n, -1.0f);
        // Counts how often each row is delivered. Comparing pixels alone would miss a row handed
        // out twice with the same content.
        std::vector<int> handed(H, 0);
        demosaicBayerRows(
            W, H, 1, 0,
            [&](int y0, int y1, float* rows) {
                ASSERT_TRUE(y0 >= 0 && y0 < y1 && y1 <= H) << bandRows;
                // The band buffer starts at row y0, while the mosaic is indexed from the top of
                // the frame.
                std::copy(mosaic.begin() + std::size_t(y0) * W, mosaic.begin() + std::size_t(y1) * W, rows);
            },
            [&](int y0, int y1, const float* R, const float* G, const float* B) {
                for (int y = y0; y < y1; ++y) ++handed[y];
                // The three band pointers also start at y0, so only the destination is offset, by
                // y0 rows and by one plane of n floats per colour.
                const std::size_t at = std::size_t(y0) * W, count = std::size_t(y1 - y0) * W;
                std::copy(R, R + count, banded.begin() + at);
                std::copy(G, G + count, banded.begin() + n + at);
                std::copy(B, B + count, banded.begin() + 2 * n + at);
            },
            bandRows);
        EXPECT_EQ(handed, std::vector<int>(H, 1)) << bandRows;
        EXPECT_EQ(banded, whole) << bandRows;
    }
}

}  // namespace
}  // namespace vusk::test

namespace vusk::test {
namespace {

// LibRaw's own single-threaded pixel loops in place of the driver's.
class LibRawLoopsProcessor : public RawProcessor {
protected:
    // The qualified names bypass RawProcessor's overrides. The rest of the driver is shared, so a
    // difference between the two processors can only come from these three loops.
    void copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) override { LibRaw::copy_bayer(cblack, dmaxp); }
    void scale_colors_loop(float scale_mul[4]) override { LibRaw::scale_colors_loop(scale_mul); }
    void convert_to_rgb_loop(float out_cam[3][4]) override { LibRaw::convert_to_rgb_loop(out_cam); }
};

// Copies, because the processor that owns the buffers is gone when developWith() returns.
struct Developed {
    std::vector<unsigned short> image;
    std::vector<int> histogram;
    float maximum = 0;
};

template <typename Processor>
Developed developWith(const std::string& path, const std::function<void(libraw_output_params_t&)>& set) {
    Processor raw;
    Developed out;
    EXPECT_EQ(raw.open_file(path.c_str()), LIBRAW_SUCCESS);
    set(raw.imgdata.params);
    // The parameters are set between open_file() and unpack(), so they hold for both the unpacking
    // and the processing.
    EXPECT_EQ(raw.unpack(), LIBRAW_SUCCESS);
    EXPECT_EQ(raw.dcraw_process(), LIBRAW_SUCCESS);
    // iwidth and iheight are the dimensions of the image as stored. With half_size they are
    // smaller than the frame, 34 x 23 for 67 x 45, and the full size would read past the end.
    const std::size_t n = std::size_t(raw.imgdata.sizes.iwidth) * raw.imgdata.sizes.iheight * 4;
    out.image.assign(&raw.imgdata.image[0][0], &raw.imgdata.image[0][0] + n);
    const auto* histogram = raw.get_internal_data_pointer()->output_data.histogram;
    out.histogram.assign(&histogram[0][0], &histogram[0][0] + 4 * LIBRAW_HISTOGRAM_SIZE);
    out.maximum = raw.imgdata.color.data_maximum;
    return out;
}

}  // namespace

// The copy, white-balance and colour loops run in row bands on all cores and
// must leave exactly what LibRaw's own loops leave, histogram included.
TEST(RawProcessorLoops, ParallelLoopsEqualLibRawsOwn) {
    TempDir dir;
    struct Case {
        const char* name;
        CfaLayout layout;
        std::uint16_t black;
        std::function<void(libraw_output_params_t&)> set;
    };
    const auto plain = [](libraw_output_params_t&) {};
    const std::vector<Case> cases = {
        {"RGGB", CfaLayout::RGGB, 0, plain},
        {"GBRG with black", CfaLayout::GBRG, 512, plain},
        {"half size", CfaLayout::BGGR, 256, [](libraw_output_params_t& p) { p.half_size = 1; }},
        {"camera white balance, Adobe RGB", CfaLayout::GRBG, 128,
         [](libraw_output_params_t& p) {
             p.use_camera_wb = 1;
             p.output_color = 2;
         }},
        {"user black above the data", CfaLayout::RGGB, 0, [](libraw_output_params_t& p) { p.user_black = 300; }},
        {"raw colour", CfaLayout::RGGB, 64, [](libraw_output_params_t& p) { p.output_color = 0; }},
        {"four colours", CfaLayout::RGGB, 0, [](libraw_output_params_t& p) { p.four_color_rgb = 1; }},
    };
    for (const Case& c : cases) {
        DngOptions options;
        options.layout = c.layout;
        options.blackLevel = c.black;
        // Unequal neutrals give unequal multipliers, 2, 1 and 1.25 with green as the unit, so the
        // case that uses the camera's white balance would show exchanged channels.
        options.asShotNeutral = std::array<double, 3>{0.5, 1.0, 0.8};
        const std::string path = (dir / "loops.dng").string();
        ASSERT_TRUE(writeDng(path, *softPicture(67, 45), options)) << c.name;  // odd sizes: a short last band
        const Developed ours = developWith<RawProcessor>(path, c.set);
        const Developed theirs = developWith<LibRawLoopsProcessor>(path, c.set);
        EXPECT_EQ(ours.image, theirs.image) << c.name;
        EXPECT_EQ(ours.histogram, theirs.histogram) << c.name;
        EXPECT_EQ(ours.maximum, theirs.maximum) << c.name;
    }
}

namespace {

// The mosaic a caller takes holds, at each site turned by the flip, the
// sample LibRaw's four-sample image holds there after the same processing,
// and the run leaves the same levels and histogram; parameters whose steps
// need the full image leave the mosaic unwritten.
TEST_F(RawProcessorTest, MosaicTargetHoldsTheImagesSamples) {
    const struct Case {
        const char* name;
        CfaLayout layout;
        std::uint16_t black, white;
        int flip;
        bool halfSize, interpolate, written;
    } cases[] = {
        {"RGGB upright", CfaLayout::RGGB, 0, 65535, 0, false, false, true},
        {"GRBG black, half turn", CfaLayout::GRBG, 512, 60000, 3, false, false, true},
        {"GBRG black, ccw", CfaLayout::GBRG, 1024, 16383, 5, false, false, true},
        {"BGGR low white, cw", CfaLayout::BGGR, 64, 4095, 6, false, false, true},
        {"half size", CfaLayout::RGGB, 256, 65535, 0, true, false, false},
        {"interpolated", CfaLayout::RGGB, 256, 65535, 0, false, true, false},
    };
    for (const Case& c : cases) {
        DngOptions options;
        options.layout = c.layout;
        options.blackLevel = c.black;
        options.whiteLevel = c.white;
        const std::string path = write(options);
        // The reference gets no mosaic target and therefore builds the ordinary four-sample image
        // to compare with.
        RecordingProcessor reference, raw;
        openAndUnpack(reference, path);
        openAndUnpack(raw, path);
        for (RecordingProcessor* p : {&reference, &raw}) {
            setParameters(p->imgdata.params, c.interpolate);
            p->imgdata.params.half_size = c.halfSize;
            p->imgdata.params.output_color = 0;  // the camera's colours, as the opening asks
        }
        std::vector<std::uint16_t> mosaic;
        int width = 0, height = 0;
        // The driver asks for the buffer once it knows the size, and writes into it during
        // dcraw_process(), so the vector has to outlive that call. The size is that of the
        // unturned frame, even for the quarter turns.
        raw.setMosaicTarget(c.flip, [&](int w, int h) {
            width = w, height = h;
            // The filler makes a site the driver forgot count as differing, unless the expected
            // sample happens to equal it.
            mosaic.assign(std::size_t(w) * h, 0xBEEF);
            return mosaic.data();
        });
        ASSERT_EQ(reference.dcraw_process(), LIBRAW_SUCCESS) << c.name;
        ASSERT_EQ(raw.dcraw_process(), LIBRAW_SUCCESS) << c.name;
        EXPECT_EQ(raw.mosaicWritten(), c.written) << c.name;
        if (!c.written) {
            // An empty vector proves that the callback was never called: the caller's buffer is
            // not even requested when the full image is needed.
            EXPECT_TRUE(mosaic.empty()) << c.name;
            continue;
        }
        const int W = reference.imgdata.sizes.iwidth, H = reference.imgdata.sizes.iheight;
        ASSERT_EQ(width, W) << c.name;
        ASSERT_EQ(height, H) << c.name;
        EXPECT_EQ(raw.imgdata.idata.filters, reference.imgdata.idata.filters) << c.name;
        EXPECT_EQ(raw.imgdata.color.maximum, reference.imgdata.color.maximum) << c.name;
        EXPECT_EQ(raw.imgdata.color.data_maximum, reference.imgdata.color.data_maximum) << c.name;
        int differing = 0;
        unsigned short largest = 0;
        for (int r = 0; r < H; ++r)
            for (int col = 0; col < W; ++col) {
                const unsigned short expected =
                    reference.imgdata.image[std::size_t(r) * W + col][reference.fcol(r, col)];
                largest = std::max(largest, expected);
                // flippedIndex() gives the place of a sensor site in the turned mosaic. In the
                // half turn of a 48 x 32 frame, the site at column 0, row 0 is looked up at index
                // 1535.
                differing += mosaic[flippedIndex(c.flip, W, H, col, r)] != expected;
            }
        EXPECT_EQ(differing, 0) << c.name;
        // The scaling reached the white level: the samples are not all dark.
        EXPECT_GT(largest, 20000) << c.name;
        const auto* ours = static_cast<const int*>(raw.histogram());
        const auto* theirs = static_cast<const int*>(reference.histogram());
        ASSERT_TRUE(ours && theirs) << c.name;
        EXPECT_TRUE(std::equal(ours, ours + 4 * LIBRAW_HISTOGRAM_SIZE, theirs)) << c.name;
    }
}

}  // namespace

}  // namespace vusk::test
