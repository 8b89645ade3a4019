// The Huffman coding of a baseline JPEG scan of three components at full
// chroma (one block of each a unit, luminance first), in pieces of rows of
// blocks that code on different cores and join into the scan's bytes: the
// codes, the bits after them, the byte stuffing and the final padding with
// one bits that libjpeg's coder writes from the same blocks and tables.
#pragma once

#include <cstdint>
#include <vector>

#include "io/JpegForwardTransform.h"

namespace vusk {

// The code of each symbol of a Huffman table given as the format stores it:
// bits[l] codes of l bits (l from 1 to 16), values in order of code.
struct JpegHuffmanCode {
    JpegHuffmanCode(const std::uint8_t* bits, const std::uint8_t* values);

    std::uint16_t code[256]{};
    std::uint8_t size[256]{};  // 0: the symbol has no code
};

// The coded bits of some rows of blocks, not yet stuffed: whole bytes, then
// tailBits more at the top of one last byte.
struct JpegScanPiece {
    std::vector<std::uint8_t> bytes;
    int tailBits = 0;
};

// The codes of the three components: luminance, then both chroma ones.
struct JpegScanCodes {
    const JpegHuffmanCode *dc[3], *ac[3];
};

// Codes rows [firstRow, endRow) of across blocks; planes[c][row] points to
// the blocks of a row of component c. Each DC is predicted from the one
// before it in the same component, the row above's last for a row's first,
// zero for the picture's first.
JpegScanPiece codeJpegRows(JpegBlock* const* const planes[3], int across, int firstRow, int endRow,
                           const JpegScanCodes& codes);

// Makes the pieces, in order, the scan's bytes, each piece's run of them in
// its bytes (tailBits 0): moved onto whole bytes, stuffed, and the last byte
// padded with one bits. Runs on the calling arena's threads.
void joinJpegScan(std::vector<JpegScanPiece>& pieces);

}  // namespace vusk
