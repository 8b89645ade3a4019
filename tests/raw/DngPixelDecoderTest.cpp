/*
 * Checks decodeDngPixels and linearizeDngSamples on pixel data built in memory. In the round trip,
 * made-up samples are cut into strips or tiles, encoded by encodeTiffPixelBlock and appended to a
 * BlockFile, whose offsets and byte counts go into the DngPixelLayout that the decoder follows
 * back to the samples. Other tests hand the decoder literal bytes, or a layout that contradicts
 * its file and must end in DngFormatError. The linearization tests start from a DngSamples filled
 * by hand, so they do not depend on the decoder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "formats/TiffWriter.h"
#include "raw/DngLinearization.h"
#include "raw/DngPixelDecoder.h"

namespace vusk {
namespace {

// A file of the given blocks, each found by the layout's offsets.
struct BlockFile {
    // Eight bytes stand ahead of the blocks, so the first block gets offset 8 and a decoder that
    // ignored the offsets would read zeros.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8, 0);
    void add(DngPixelLayout& layout, const std::vector<std::uint8_t>& block) {
        // The offset is the size before the block is appended, so it has to be taken ahead of the
        // insert.
        layout.offsets.push_back(bytes.size());
        layout.byteCounts.push_back(block.size());
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
};

// Samples that exercise every bit of a sample of the size: a ramp with an
// odd step plus the extremes.
std::vector<float> testSamples(std::uint32_t w, std::uint32_t h, std::uint32_t spp, std::uint32_t bits, bool isFloat) {
    std::vector<float> v(static_cast<std::size_t>(w) * h * spp);
    // A float holds integers exactly only up to 24 bits, so 32-bit samples stop at 2^24 - 1 and
    // can still be compared with tolerance 0.
    const double maxValue = isFloat ? 1.0 : std::ldexp(1.0, static_cast<int>(std::min(bits, 24u))) - 1.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // 7919 and 1000 share no factor, so 1000 consecutive indices give 1000 different steps:
        // index 0 gives 0, index 1 gives 919, and index 321 gives 999, the maximum. Even the
        // smallest image here, 777 samples, holds both extremes.
        const double t = static_cast<double>((i * 7919) % 1000) / 999.0;
        // Floats run from -0.5 to 1.5, so a decoder that clipped to 0..1 would fail.
        v[i] = static_cast<float>(isFloat ? t * 2.0 - 0.5 : std::round(t * maxValue));
    }
    return v;
}

// The samples of block (x0, y0, bw, bh) of a w-wide image, padded with 0.
std::vector<float> blockOf(const std::vector<float>& all, std::uint32_t w, std::uint32_t h, std::uint32_t spp,
                           std::uint32_t x0, std::uint32_t y0, std::uint32_t bw, std::uint32_t bh) {
    std::vector<float> b(static_cast<std::size_t>(bw) * bh * spp, 0.0f);
    // The loops stop at the image's edge and the rest of the block keeps its zeros. In a 37-wide
    // image the tile at x0 = 32 takes 5 columns and leaves 11 as padding.
    for (std::uint32_t y = 0; y < bh && y0 + y < h; ++y)
        for (std::uint32_t x = 0; x < bw && x0 + x < w; ++x)
            for (std::uint32_t c = 0; c < spp; ++c)
                b[(static_cast<std::size_t>(y) * bw + x) * spp + c] =
                    all[((std::size_t(y0) + y) * w + x0 + x) * spp + c];
    return b;
}

TEST(DngPixelDecoder, DecodesEveryEncodingOfStripsAndTiles) {
    struct Case {
        const char* name;
        std::uint32_t bits;
        bool isFloat;
        std::uint32_t predictor;
        bool deflate;
        std::uint32_t spp;
        std::uint32_t tile;  // 0: strips of 5 rows
        float tolerance;
    };
    // The tolerances cover what narrower floats lose: 16 bits keep 10 mantissa bits, an error
    // below 2^-10 or about 0.001, and 24 bits keep 16, below 2^-16 or about 0.000015. The other
    // encodings must return each sample exactly.
    const Case cases[] = {
        {"16-bit uncompressed strips", 16, false, 1, false, 1, 0, 0.0f},
        {"8-bit deflate strips", 8, false, 1, true, 3, 0, 0.0f},
        {"16-bit deflate horizontal tiles", 16, false, 2, true, 1, 16, 0.0f},
        {"32-bit deflate horizontal RGB tiles", 32, false, 2, true, 3, 16, 0.0f},
        {"32-bit float uncompressed", 32, true, 1, false, 1, 0, 0.0f},
        {"32-bit float deflate floating-point predictor tiles", 32, true, 3, true, 3, 16, 0.0f},
        {"24-bit float deflate floating-point predictor", 24, true, 3, true, 1, 0, 2e-5f},
        {"16-bit float deflate floating-point predictor tiles", 16, true, 3, true, 1, 16, 2e-3f},
    };
    // Neither side is a multiple of 16 or 5: tiles form a 3 x 2 grid with padding right and below,
    // and strips come as four of 5 rows and one of a single row.
    const std::uint32_t w = 37, h = 21;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> source = testSamples(w, h, c.spp, c.bits, c.isFloat);
        DngPixelLayout layout;
        layout.width = w;
        layout.height = h;
        layout.samplesPerPixel = c.spp;
        layout.bitsPerSample = c.bits;
        layout.sampleFormat = c.isFloat ? kDngSampleFloat : kDngSampleUnsigned;
        layout.predictor = c.predictor;
        layout.compression = c.deflate ? kDngCompressionDeflate : kDngCompressionNone;
        const TiffBlockEncoding encoding{c.bits, c.isFloat, c.predictor, c.deflate};
        BlockFile file;
        const std::uint32_t bw = c.tile ? c.tile : w, bh = c.tile ? c.tile : 5;
        if (c.tile) {
            layout.tileWidth = layout.tileLength = c.tile;
        } else {
            layout.rowsPerStrip = bh;
        }
        // Blocks are added row by row from the left, the order in which TIFF numbers strips and
        // tiles. For strips bw is the full width, so the inner loop runs once.
        for (std::uint32_t y0 = 0; y0 < h; y0 += bh) {
            for (std::uint32_t x0 = 0; x0 < w; x0 += bw) {
                // A last strip holds only the rows left.
                const std::uint32_t rows = c.tile ? bh : std::min(bh, h - y0);
                const std::vector<float> block = blockOf(source, w, h, c.spp, x0, y0, bw, rows);
                file.add(layout, encodeTiffPixelBlock(block.data(), bw, rows, c.spp, encoding));
            }
        }
        const auto decoded = decodeDngPixels(file.bytes.data(), file.bytes.size(), layout);
        ASSERT_EQ(decoded->width(), static_cast<int>(w));
        ASSERT_EQ(decoded->channels(), static_cast<int>(c.spp));
        for (std::size_t i = 0; i < source.size(); ++i) {
            // The tolerance is absolute up to a magnitude of 1 and relative above it.
            ASSERT_NEAR(decoded->data()[i], source[i], c.tolerance * std::max(1.0f, std::fabs(source[i])))
                << "sample " << i;
        }
    }
}

TEST(DngPixelDecoder, BigEndianAndBitPackedSamples) {
    // 16-bit big-endian 0x1234, then 12-bit packed 0xABC 0xDEF.
    const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0xAB, 0xCD, 0xEF};
    // Read in the wrong byte order, the sample would come out as 0x3412.
    DngPixelLayout be;
    be.width = 1;
    be.height = 1;
    be.bigEndian = true;
    be.offsets = {0};
    be.byteCounts = {2};
    EXPECT_EQ(decodeDngPixels(bytes.data(), bytes.size(), be)->data()[0], 0x1234);
    DngPixelLayout packed;
    packed.width = 2;
    packed.height = 1;
    // Two 12-bit samples fill three bytes exactly, high bits first: AB CD EF splits into ABC and
    // DEF, the middle byte shared by both.
    packed.bitsPerSample = 12;
    packed.offsets = {2};
    packed.byteCounts = {3};
    const auto p = decodeDngPixels(bytes.data(), bytes.size(), packed);
    EXPECT_EQ(p->data()[0], 0xABC);
    EXPECT_EQ(p->data()[1], 0xDEF);
}

TEST(DngPixelDecoder, RefusesWhatTheFileDoesNotHold) {
    const std::vector<float> pixels(64 * 64, 1000.0f);
    const std::vector<std::uint8_t> packed = encodeTiffPixelBlock(pixels.data(), 64, 64, 1, {16, false, 2, true});
    const std::vector<std::uint8_t> plain = encodeTiffPixelBlock(pixels.data(), 64, 64, 1, {16, false, 1, false});
    // Describes the packed block as a single strip. The cases built on it change only what they
    // are about, so that the refusal comes from that change.
    auto deflateLayout = [&] {
        DngPixelLayout l;
        l.width = l.height = 64;
        l.compression = kDngCompressionDeflate;
        l.predictor = kDngPredictorHorizontal;
        l.offsets = {0};
        l.byteCounts = {packed.size()};
        return l;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        DngPixelLayout layout;
    };
    std::vector<Case> cases;
    {
        DngPixelLayout l = deflateLayout();
        l.offsets = {packed.size()};
        cases.push_back({"offset past the end", packed, l});
    }
    {
        DngPixelLayout l = deflateLayout();
        // A single byte too many, to catch a bounds check that is off by one.
        l.byteCounts = {packed.size() + 1};
        cases.push_back({"count past the end", packed, l});
    }
    {
        DngPixelLayout l = deflateLayout();
        // The offset is 2^64 - 3, so offset plus count wraps round to count - 3, which looks as if
        // it lay inside the file. The range has to be checked without that sum.
        l.offsets = {~std::uint64_t(0) - 2};
        cases.push_back({"offset that wraps", packed, l});
    }
    {
        std::vector<std::uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
        DngPixelLayout l = deflateLayout();
        // The count matches the shortened file, so the range is valid and only inflating the data
        // can show that the end is absent.
        l.byteCounts = {cut.size()};
        cases.push_back({"truncated deflate", cut, l});
    }
    {
        // As long as the real block, so that offset and count hold and the content alone is wrong.
        std::vector<std::uint8_t> noise(packed.size(), 0x5a);
        cases.push_back({"not deflate data", noise, deflateLayout()});
    }
    {
        DngPixelLayout l;
        l.width = l.height = 64;
        l.offsets = {0};
        // 64 x 64 samples of 16 bits need 8192 bytes; the count gives 8190, one sample short,
        // although the file holds them all.
        l.byteCounts = {plain.size() - 2};
        cases.push_back({"short uncompressed strip", plain, l});
    }
    {
        // 2^30 one-pixel tiles claimed against a single stored one.
        DngPixelLayout l = deflateLayout();
        l.width = l.height = 1u << 15;
        l.tileWidth = l.tileLength = 1;
        cases.push_back({"tile count of 2^30", packed, l});
    }
    {
        // Deflate cannot expand 80 bytes into a gigabyte.
        DngPixelLayout l = deflateLayout();
        // 16384 x 16384 samples of 16 bits take 512 MiB, while deflate expands at most about 1032
        // to 1, some 82 KB from 80 bytes.
        l.width = l.height = 16384;
        l.byteCounts = {80};
        cases.push_back({"impossible expansion", packed, l});
    }
    {
        DngPixelLayout l = deflateLayout();
        l.predictor = kDngPredictorFloatingPoint;
        cases.push_back({"float predictor on integers", packed, l});
    }
    {
        DngPixelLayout l = deflateLayout();
        l.compression = 7;
        cases.push_back({"unsupported compression", packed, l});
    }
    {
        DngPixelLayout l = deflateLayout();
        l.width = 0;
        cases.push_back({"zero width", packed, l});
    }
    {
        // Strips of an image without rows: nothing to divide the rows by.
        DngPixelLayout l;
        l.width = 64;
        l.height = 0;
        l.offsets = {0};
        l.byteCounts = {plain.size()};
        cases.push_back({"strips with zero height", plain, l});
    }
    for (const Case& c : cases) {
        // Another exception type fails the test just as no exception does.
        EXPECT_THROW(decodeDngPixels(c.file.data(), c.file.size(), c.layout), DngFormatError) << c.name;
    }
}

TEST(DngLinearization, TableBlackPatternDeltasWhiteAndActiveArea) {
    // 4 x 3 stored, active area the right 3 x 2 of the bottom rows.
    DngSamples stored(4, 3, 1);
    // Each sample holds its own index, so the expected values show which column and row was read.
    for (int i = 0; i < 12; ++i) stored.data()[i] = static_cast<float>(i);
    DngLinearization lin;
    lin.activeArea = {1, 1, 3, 2};
    lin.table = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};  // 11 and up map to 100
    lin.blackRepeatRows = 1;
    // The pattern counts from the active area's corner, not the stored image's: the area's columns
    // 0, 1, 2 take blacks 0, 10, 0.
    lin.blackRepeatCols = 2;
    lin.blackLevel = {0, 10};
    // One delta per column of the active area, and below one per row; both add to the pattern's
    // black.
    lin.blackDeltaH = {0, 0, 5};
    lin.blackDeltaV = {0, 10};
    lin.whiteLevel = {110};
    // Each result is (table value - black) / (white - black). The last one of row 1 is (70 - 5) /
    // (110 - 5) = 65 / 105.
    const auto out = linearizeDngSamples(stored, lin, 16, false);
    ASSERT_EQ(out->width(), 3);
    ASSERT_EQ(out->height(), 2);
    // Row 1: stored 5, 6, 7 -> 50, 60, 70; blacks 0, 10, 0 + 5.
    // Row 2: stored 9, 10, 11 -> 90, 100, 100; blacks 10, 20, 15.
    const float expected[] = {50.0f / 110, 50.0f / 100, 65.0f / 105, 80.0f / 100, 80.0f / 90, 85.0f / 95};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out->data()[i], expected[i], 1e-6f) << i;
}

TEST(DngLinearization, ClipsToUnitAndRefusesMisfits) {
    DngSamples stored(2, 1, 1);
    stored.data()[0] = 70000.0f;
    // Comparisons with NaN are false, so a plain clamp could let it through; it has to come out as
    // 0.
    stored.data()[1] = std::nanf("");
    const auto out = linearizeDngSamples(stored, {}, 16, true);
    EXPECT_EQ(out->data()[0], 1.0f);
    EXPECT_EQ(out->data()[1], 0.0f);

    struct Case {
        const char* name;
        DngLinearization lin;
    };
    std::vector<Case> cases(5);
    cases[0] = {"active area past the image", {}};
    // Columns 1 and 2 of an image that has only 0 and 1.
    cases[0].lin.activeArea = {1, 0, 2, 1};
    cases[1] = {"black count off the pattern", {}};
    cases[1].lin.blackLevel = {1, 2};
    cases[2] = {"column deltas off the area", {}};
    // One delta for an area two columns wide.
    cases[2].lin.blackDeltaH = {1};
    cases[3] = {"white below black", {}};
    cases[3].lin.blackLevel = {100};
    // White minus black would be -50, a divisor that turns the scale round.
    cases[3].lin.whiteLevel = {50};
    cases[4] = {"huge repeat pattern", {}};
    // The single black level cannot fill 2^30 rows, and the size must be refused rather than
    // allocated.
    cases[4].lin.blackRepeatRows = 1u << 30;
    for (const Case& c : cases) {
        EXPECT_THROW(linearizeDngSamples(stored, c.lin, 16, false), DngFormatError) << c.name;
    }
}

}  // namespace
}  // namespace vusk
