// The sample half of a baseline JPEG encode, done outside libjpeg so that it
// runs on every core while the entropy coder stays libjpeg's: the colour
// conversion of 8-bit RGB to YCbCr, the accurate integer forward DCT and the
// quantisation of libjpeg's compressor at full chroma, with exactly its
// integer arithmetic and its edge padding, and the counts of the Huffman
// symbols the coefficients will be coded with (the statistics libjpeg
// gathers for tables made for the picture). Handing these coefficients and
// tables to libjpeg gives the file it writes from the same rows, byte for
// byte.
#pragma once

#include <cstdint>

namespace vusk {

constexpr int kJpegBlockSize = 8;
constexpr int kJpegBlockCoefficients = 64;

// One block's quantised coefficients in natural (row by row) order, as
// libjpeg stores them.
using JpegBlock = std::int16_t[kJpegBlockCoefficients];

// A quantisation table turned into the reciprocals, rounding corrections
// and shifts libjpeg's compressor divides by.
struct JpegQuantiser {
    // table: the quantisation values in natural order, each 1 to 255 (a
    // table forced to baseline).
    explicit JpegQuantiser(const std::uint16_t* table);

    std::uint32_t reciprocal[kJpegBlockCoefficients];
    std::uint32_t correction[kJpegBlockCoefficients];
    int shift[kJpegBlockCoefficients];
};

// How often each Huffman symbol occurs, per table (0: luminance, 1:
// chrominance), laid out as libjpeg's table builder reads them (257 counts,
// the last one its own).
struct JpegSymbolCounts {
    static constexpr int kTables = 2, kSymbols = 257;
    long dc[kTables][kSymbols]{};
    long ac[kTables][kSymbols]{};

    void add(const JpegSymbolCounts& other);
};

// Blocks [firstBlock, lastBlock) of one row of blocks of a width-pixel
// picture into y, cb and cr (each indexed by block number from 0 of the
// row). rows holds the eight rows of R, G, B samples of the block row, those
// past the picture's bottom repeating its last row, as libjpeg pads; columns
// past the right edge repeat the last column.
void transformJpegBlocks(const std::uint8_t* const rows[kJpegBlockSize], int width, int firstBlock, int lastBlock,
                         const JpegQuantiser& luma, const JpegQuantiser& chroma, JpegBlock* y, JpegBlock* cb,
                         JpegBlock* cr);

// Counts the symbols of one block: the DC difference to previousDc (the DC
// of the block coded before it in the same component, 0 for the first) and
// the runs of its AC coefficients.
void countJpegSymbols(const JpegBlock& block, int previousDc, int table, JpegSymbolCounts& counts);

// The same for blocks [first, last) of a row, each predicted from the one
// before it; first must be at least 1.
void countJpegSymbols(const JpegBlock* blocks, int first, int last, int table, JpegSymbolCounts& counts);

}  // namespace vusk
