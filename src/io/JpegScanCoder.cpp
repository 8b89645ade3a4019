#include "io/JpegScanCoder.h"

#include <algorithm>
#include <cstring>

#include <tbb/parallel_for.h>

#include "io/JpegBlockSymbols.h"

namespace vusk {

namespace {

constexpr int kLongestCode = 16;

// The most bytes one block can take: a 16-bit code and 11 bits for its DC, a
// 16-bit code and 10 bits for each AC coefficient.
constexpr std::size_t kMostBlockBytes = (16 + 11 + 63 * (16 + 10)) / 8 + 1;

// Bits written from the top down, eight bytes at a time into room made a
// block ahead.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void makeRoomForBlock() {
        if (out_.size() - used_ < kMostBlockBytes + 8)
            out_.resize(std::max(out_.size() * 2, used_ + 4 * kMostBlockBytes));
    }
    // count from 1 to 32 bits, the low ones of bits (no others set).
    void put(std::uint32_t bits, int count) {
        if (count <= free_) {
            held_ = (held_ << count) | bits;
            free_ -= count;
            return;
        }
        const int rest = count - free_;
        if (free_ > 0) held_ = (held_ << free_) | (bits >> rest);
        const std::uint64_t bigEndian = __builtin_bswap64(held_);
        std::memcpy(out_.data() + used_, &bigEndian, sizeof bigEndian);
        used_ += sizeof bigEndian;
        held_ = bits & ((std::uint64_t{1} << rest) - 1);
        free_ = 64 - rest;
    }
    // Writes the whole bytes held and returns the bits short of a byte, at
    // the top of the last byte.
    int finish() {
        int bits = 64 - free_;
        for (; bits >= 8; bits -= 8) out_[used_++] = static_cast<std::uint8_t>(held_ >> (bits - 8));
        if (bits > 0) out_[used_++] = static_cast<std::uint8_t>(held_ << (8 - bits));
        out_.resize(used_);
        return bits;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t used_ = 0;
    std::uint64_t held_ = 0;
    int free_ = 64;
};

}  // namespace

JpegHuffmanCode::JpegHuffmanCode(const std::uint8_t* bits, const std::uint8_t* values) {
    // Codes of each length follow one another; a longer code starts where
    // the shorter ones left off, shifted up a bit.
    std::uint32_t next = 0;
    int index = 0;
    for (int length = 1; length <= kLongestCode; ++length, next <<= 1)
        for (int i = 0; i < bits[length] && index < 256; ++i, ++index, ++next) {
            code[values[index]] = static_cast<std::uint16_t>(next);
            size[values[index]] = static_cast<std::uint8_t>(length);
        }
}

JpegScanPiece codeJpegRows(JpegBlock* const* const planes[3], int across, int firstRow, int endRow,
                           const JpegScanCodes& codes) {
    JpegScanPiece piece;
    BitWriter out(piece.bytes);
    int previousDc[3];
    for (int c = 0; c < 3; ++c) previousDc[c] = firstRow == 0 ? 0 : planes[c][firstRow - 1][across - 1][0];
    for (int row = firstRow; row < endRow; ++row)
        for (int x = 0; x < across; ++x)
            for (int c = 0; c < 3; ++c) {
                out.makeRoomForBlock();
                const JpegBlock& block = planes[c][row][x];
                const JpegHuffmanCode& dc = *codes.dc[c];
                const JpegHuffmanCode& ac = *codes.ac[c];
                forEachJpegSymbol(
                    block, previousDc[c],
                    [&](int symbol, JpegAmplitude a) {
                        out.put(dc.code[symbol], dc.size[symbol]);
                        if (a.bits) out.put(a.value, a.bits);
                    },
                    [&](int symbol, JpegAmplitude a) {
                        out.put(ac.code[symbol], ac.size[symbol]);
                        if (a.bits) out.put(a.value, a.bits);
                    });
                previousDc[c] = block[0];
            }
    piece.tailBits = out.finish();
    return piece;
}

void joinJpegScan(std::vector<JpegScanPiece>& pieces) {
    if (pieces.empty()) return;
    // Where each piece starts in the scan, in bits, and the scan's length.
    std::vector<std::uint64_t> starts(pieces.size());
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        starts[i] = bits;
        const JpegScanPiece& p = pieces[i];
        bits += 8 * p.bytes.size() - (p.tailBits ? 8 - p.tailBits : 0);
    }
    // Each piece moved onto the scan's bytes: its first byte then also holds
    // the end of the piece before it.
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
        const int shift = static_cast<int>(starts[i] % 8);
        std::vector<std::uint8_t>& bytes = pieces[i].bytes;
        if (shift == 0 || bytes.empty()) return;
        const int used = pieces[i].tailBits ? pieces[i].tailBits : 8;  // bits of the last byte
        const bool grows = used + shift > 8;
        std::uint8_t carried = 0;
        for (std::uint8_t& b : bytes) {
            const auto moved = static_cast<std::uint8_t>(carried << (8 - shift) | b >> shift);
            carried = static_cast<std::uint8_t>(b & ((1u << shift) - 1));
            b = moved;
        }
        if (grows) bytes.push_back(static_cast<std::uint8_t>(carried << (8 - shift)));
    });
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (starts[i] % 8 == 0) continue;
        std::vector<std::uint8_t>& before = pieces[i - 1].bytes;
        pieces[i].bytes.front() |= before.back();
        before.pop_back();
    }
    // The last byte filled up with one bits.
    if (const int free = static_cast<int>((8 - bits % 8) % 8)) {
        for (auto p = pieces.rbegin(); p != pieces.rend(); ++p)
            if (!p->bytes.empty()) {
                p->bytes.back() |= static_cast<std::uint8_t>((1u << free) - 1);
                break;
            }
    }
    // A coded 0xFF byte is followed by a zero byte, so it is not taken for a marker.
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
        std::vector<std::uint8_t>& bytes = pieces[i].bytes;
        pieces[i].tailBits = 0;
        const std::size_t marks = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 0xFF));
        if (marks == 0) return;
        std::vector<std::uint8_t> stuffed;
        stuffed.reserve(bytes.size() + marks);
        for (const std::uint8_t b : bytes) {
            stuffed.push_back(b);
            if (b == 0xFF) stuffed.push_back(0);
        }
        bytes.swap(stuffed);
    });
}

}  // namespace vusk
