/*
 * Packs bytes into a bit stream of literals, back references and repeat runs, and unpacks such
 * streams. Packing parses the input into tokens under the limits of one coding mode, writes them
 * out, and keeps the shortest result of the modes tried. Unpacking reads a flags byte and then one
 * item after another until the stated number of bytes is written; the stream has no end mark, so
 * the caller must keep the unpacked length. Both sides track the mode and the high part of the
 * last offset code, and must update them at the same points. The unpacker also accepts items that
 * the packer doesn't write: alphabets, literal ranges and command runs.
 */
#include "profiles/ProfilePacker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace vusk {

namespace {

// The flags are the first byte of the stream. With this one, literals are indexes into a byte
// table at the end of the source.
constexpr std::uint8_t kFlagAlphabet = 1;
constexpr std::uint8_t kFlagWideMode1Offsets = 2;
constexpr std::uint8_t kFlagWideMode0Lengths = 4;

// Command values below the smallest offset code.
constexpr std::uint64_t kCommandNearMatch = 1;
// Codes 2, 3 and 4 switch to mode 0, 1 and 2.
constexpr std::uint64_t kCommandFirstSwitch = 2;
constexpr std::uint64_t kCommandCommandRun = 5;
constexpr std::uint64_t kCommandRepeatRun = 6;
// Commands from here up are offset codes themselves, so a match needs no separate command before
// its offset.
constexpr std::uint64_t kSmallestOffsetCode = 7;
constexpr unsigned kNearLowPrefix = 3;
constexpr unsigned kLiteralRangePrefix = 4;
constexpr std::uint64_t kCommandRunBase = 11;
constexpr std::uint64_t kShortestMatch = 3;

// Prefix widths (commands, lengths) of one mode.
struct ModeWidths {
    unsigned command;
    unsigned length;
};

// The flags touch only the narrow modes: one widens the commands of mode 1, the other the lengths
// of mode 0. Reader and writer both take their widths from here, which keeps them in step.
ModeWidths modeWidths(unsigned mode, std::uint8_t flags) {
    switch (mode) {
        case 0: return {4, (flags & kFlagWideMode0Lengths) ? 3u : 2u};
        case 1: return {(flags & kFlagWideMode1Offsets) ? 5u : 4u, 3};
        default: return {5, 4};
    }
}

// Reads bits most significant first through a 64-bit buffer that holds the
// next bits at its top; it never loads a byte at or past end.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::uint64_t begin, std::uint64_t end)
        : data_(data), byte_(begin), end_(end) {}

    // count is at most 56; false, with nothing consumed, past the end.
    bool bits(unsigned count, std::uint64_t& out) {
        // Handled apart because the shift by 64 - count below would be undefined for a count of 0.
        // Zero-width reads do occur: a gamma code of value 1 has no low bits, and a literal range
        // may have width 0.
        if (count == 0) {
            out = 0;
            return true;
        }
        if (count > kMostBits) return false;
        // Tops the buffer up to at least 57 bits while the source lasts, which is why 56 is the
        // largest count. The bits below the held ones are zero, so a new byte can be joined with
        // OR.
        while (held_ <= kMostBits && byte_ < end_) {
            buffer_ |= std::uint64_t{data_[byte_++]} << (kMostBits - held_);
            held_ += 8;
        }
        if (held_ < count) return false;
        out = buffer_ >> (64 - count);
        buffer_ <<= count;
        held_ -= count;
        return true;
    }
    bool bit(unsigned& out) {
        std::uint64_t v;
        if (!bits(1, v)) return false;
        out = static_cast<unsigned>(v);
        return true;
    }
    // Reads the number n of significant bits in `prefix` bits, then the n - 1 bits below the
    // leading one, which is implied. With prefix 4, the bits 0011 01 give n = 3 and low = 1, so 4
    // + 1 = 5; n = 0 stands for 0. If the second read fails the prefix is already consumed, so a
    // caller has to give up on the stream.
    bool gamma(unsigned prefix, std::uint64_t& out) {
        std::uint64_t n;
        if (!bits(prefix, n)) return false;
        if (n == 0) {
            out = 0;
            return true;
        }
        std::uint64_t low;
        if (!bits(static_cast<unsigned>(n - 1), low)) return false;
        out = (std::uint64_t{1} << (n - 1)) + low;
        return true;
    }

private:
    static constexpr unsigned kMostBits = 56;
    const std::uint8_t* data_;
    std::uint64_t byte_;
    std::uint64_t end_;
    std::uint64_t buffer_ = 0;
    unsigned held_ = 0;
};

unsigned bitLength(std::uint64_t v) {
    unsigned n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Must agree with writeGamma, since the parse chooses tokens by these costs. The value 5 with
// prefix 4 costs 4 + 2 = 6 bits.
unsigned gammaCost(std::uint64_t value, unsigned prefix) { return prefix + (value ? bitLength(value) - 1 : 0); }

// The counterpart of BitReader::gamma. The value's bit length must fit in the prefix; modeLimits
// sees to that for offsets and lengths.
void writeGamma(ByteStream& out, std::uint64_t value, unsigned prefix) {
    const unsigned n = bitLength(value);
    out.writeBits(n, prefix);
    // Relies on writeBits taking the low n - 1 bits: the leading one is left out because the
    // reader adds it back.
    if (n > 1) out.writeBits(value, n - 1);
}

// The output of the unpacking: a fixed block the caller sized, or a vector
// that grows as the stream gives bytes, so that a stated length the stream
// does not back up costs nothing.
struct FixedOutput {
    // Must have room for the whole destination length; unpackInto keeps its writes within that.
    std::uint8_t* bytes;
    void reserve(std::uint64_t) {}
};

struct GrowingOutput {
    std::vector<std::uint8_t>& vector;
    std::uint64_t limit;
    // Replaced whenever the vector grows, so a pointer taken before a reserve call may dangle
    // after it.
    std::uint8_t* bytes = vector.data();
    // Room for the first `size` bytes; grows by doubling, never past limit.
    void reserve(std::uint64_t size) {
        if (size <= vector.size()) return;
        constexpr std::uint64_t kFirstBlock = 4096;
        // Growing from 4096 bytes to hold 5000 gives 8192, unless limit is lower. The size asked
        // for is within limit because unpackInto checks each run against the destination length
        // first.
        vector.resize(std::min(limit, std::max({size, std::uint64_t{vector.size()} * 2, kFirstBlock})));
        bytes = vector.data();
    }
};

// Decodes until destinationLength bytes are written and ignores what is left of the source.
// Answers false when the bits run out, or when a literal, repeat or match doesn't fit; the bytes
// written before that stay in the output.
template <typename Output>
bool unpackInto(const std::uint8_t* source, Output& output, std::uint32_t sourceLength,
                std::uint32_t destinationLength) {
    // An empty source has no flags byte and can only stand for an empty output.
    if (sourceLength < 1) return destinationLength == 0;
    const std::uint8_t flags = source[0];
    std::uint64_t streamBegin = 1;
    const std::uint8_t* alphabet = nullptr;
    std::uint64_t alphabetSize = 0;
    if (flags & kFlagAlphabet) {
        if (sourceLength < 5) return false;
        const std::uint64_t t = std::uint64_t{source[1]} | std::uint64_t{source[2]} << 8 |
                                std::uint64_t{source[3]} << 16 | std::uint64_t{source[4]} << 24;
        streamBegin = 5;
        // The table starts at t + 2 and runs to the end of the source. The 64-bit sum can't wrap,
        // so the test also holds for the largest t.
        if (t + 2 > sourceLength) return false;
        alphabet = source + t + 2;
        alphabetSize = sourceLength - (t + 2);
    }
    BitReader in(source, streamBegin, sourceLength);

    ModeWidths widths = modeWidths(0, flags);
    // Until a literal range command arrives, literals are plain 8-bit values.
    std::uint64_t literalBase = 0;
    unsigned literalWidth = 8;
    // The last match's offset code divided by 64, from which near matches rebuild their own code.
    std::uint64_t lastHigh = 0;
    std::uint64_t pendingCommands = 0;
    std::uint64_t out = 0;

    while (out < destinationLength) {
        bool command = true;
        // Inside a command run the items carry no flag bit. Mode switches and literal ranges count
        // towards the run as well.
        if (pendingCommands > 0) {
            --pendingCommands;
        } else {
            unsigned flag;
            if (!in.bit(flag)) return false;
            command = flag == 0;
        }
        if (!command) {
            std::uint64_t value;
            if (!in.bits(literalWidth, value)) return false;
            value += literalBase;
            if (alphabet) {
                if (value >= alphabetSize) return false;
                output.reserve(out + 1);
                output.bytes[out++] = alphabet[value];
            } else {
                // The base of a literal range can reach 32767 / 9 = 3640, so the sum may lie
                // outside a byte.
                if (value > 255) return false;
                output.reserve(out + 1);
                output.bytes[out++] = static_cast<std::uint8_t>(value);
            }
            continue;
        }
        std::uint64_t n;
        if (!in.bits(widths.command, n)) return false;
        // A command is read in two halves rather than with gamma() because n = 0 has a meaning of
        // its own here: a new literal range.
        if (n == 0) {
            std::uint64_t v;
            if (!in.gamma(kLiteralRangePrefix, v)) return false;
            // One number carries both values: 293 gives base 32 and width 5, so that the following
            // literals cover 32 to 63 in 5 bits each. Width 0 makes each literal the base itself.
            literalBase = v / 9;
            literalWidth = static_cast<unsigned>(v % 9);
            continue;
        }
        std::uint64_t low;
        if (!in.bits(static_cast<unsigned>(n - 1), low)) return false;
        const std::uint64_t c = (std::uint64_t{1} << (n - 1)) + low;
        if (c >= kCommandFirstSwitch && c < kCommandFirstSwitch + 3) {
            widths = modeWidths(static_cast<unsigned>(c - kCommandFirstSwitch), flags);
            continue;
        }
        // The length comes before the low part of a near match; emit writes them in the same
        // order.
        std::uint64_t l;
        if (!in.gamma(widths.length, l)) return false;
        if (c == kCommandCommandRun) {
            // Sets the count rather than adding to it, so a run command inside a run starts the
            // count afresh.
            pendingCommands = l + kCommandRunBase;
            continue;
        }
        if (c == kCommandRepeatRun) {
            // There must be a byte to repeat. The subtraction can't wrap, because the loop
            // condition keeps out below destinationLength.
            if (out == 0 || l + 1 > destinationLength - out) return false;
            output.reserve(out + l + 1);
            std::uint8_t* destination = output.bytes;
            const std::uint8_t previous = destination[out - 1];
            std::fill(destination + out, destination + out + l + 1, previous);
            out += l + 1;
            continue;
        }
        std::uint64_t offsetCode = c;
        if (c == kCommandNearMatch) {
            std::uint64_t nearLow;
            if (!in.gamma(kNearLowPrefix, nearLow)) return false;
            // nearLow can reach 127, so it may carry into the high part; lastHigh is therefore
            // taken again from the full code below.
            offsetCode = lastHigh * 64 + nearLow;
        }
        lastHigh = offsetCode / 64;
        const std::uint64_t length = l + kShortestMatch;
        // distance = offset code + length - 7, at least 1 and inside the output.
        if (offsetCode + length < kSmallestOffsetCode + 1) return false;
        // Offset code 20 with length 5 gives distance 18. A direct code is at least 7, so its
        // distance is never shorter than the match; only a near code can go below that.
        const std::uint64_t distance = offsetCode + length - kSmallestOffsetCode;
        if (distance > out || length > destinationLength - out) return false;
        output.reserve(out + length);
        std::uint8_t* destination = output.bytes;
        // Copies forward one byte at a time because source and target may overlap. Near code 5
        // with length 3 has distance 1 and writes the previous byte three times; a block copy
        // would read bytes not yet written.
        for (std::uint64_t i = 0; i < length; ++i, ++out) destination[out] = destination[out - distance];
    }
    return true;
}

}  // namespace

bool lzUnpack(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t sourceLength,
              std::uint32_t destinationLength) {
    FixedOutput output{destination};
    return unpackInto(source, output, sourceLength, destinationLength);
}

bool lzUnpack(const std::uint8_t* source, std::uint32_t sourceLength, std::uint32_t destinationLength,
              std::vector<std::uint8_t>& destination) {
    // Emptied first so that the growth starts from nothing. After a failure the vector holds the
    // bytes unpacked so far and zero-filled spare room, not a usable result.
    destination.clear();
    GrowingOutput output{destination, destinationLength};
    if (!unpackInto(source, output, sourceLength, destinationLength)) return false;
    destination.resize(destinationLength);
    return true;
}

namespace {

// Limits of one mode's codes, from the mode's maximum bit counts.
struct ModeLimits {
    unsigned mode;
    ModeWidths widths;
    std::uint64_t largestOffsetCode;
    std::uint64_t largestLengthValue;
};

ModeLimits modeLimits(unsigned mode, std::uint8_t flags) {
    // The second column applies when the flag for wide codes is set; in mode 2 both columns are
    // equal.
    static constexpr unsigned kOffsetBits[3][2] = {{15, 15}, {15, 24}, {24, 24}};
    static constexpr unsigned kLengthBits[3][2] = {{3, 7}, {7, 7}, {15, 15}};
    const unsigned offsetBits = kOffsetBits[mode][mode == 1 && (flags & kFlagWideMode1Offsets) ? 1 : 0];
    const unsigned lengthBits = kLengthBits[mode][mode == 0 && (flags & kFlagWideMode0Lengths) ? 1 : 0];
    ModeLimits limits{mode, modeWidths(mode, flags), 0, 0};
    // The gamma code of a prefix reaches 2^(2^P - 1) - 1; the mode's bit
    // counts may cap it further.
    const auto reach = [](unsigned prefix, unsigned bits) {
        // Mode 1 with narrow offsets has prefix 4, so min(15, 15) bits reach 32767. With wide
        // offsets the prefix of 5 would allow 31 bits, and the cap holds it to 24, or 16777215.
        const unsigned codeBits = std::min((1u << prefix) - 1, bits);
        return (std::uint64_t{1} << codeBits) - 1;
    };
    limits.largestOffsetCode = reach(limits.widths.command, offsetBits);
    limits.largestLengthValue = reach(limits.widths.length, lengthBits);
    return limits;
}

enum class TokenKind : std::uint8_t { Literal, Match, Repeat };

// A literal has length 1, so adding up the lengths gives the position in the input for any kind of
// token.
struct Token {
    TokenKind kind;
    std::uint32_t length;    // match length or repeat count
    std::uint32_t distance;  // match distance
};

// Earlier positions with the same three first bytes, newest first.
class MatchFinder {
public:
    // Positions are kept in 32 bits with the largest value marking the end of a chain, so n must
    // stay below it; LzPacker::pack refuses longer input.
    MatchFinder(const std::uint8_t* data, std::uint64_t n) : data_(data), n_(n), previous_(n, kNone) {
        heads_.fill(kNone);
    }

    void insert(std::uint64_t pos) {
        // The key needs three bytes, so the last two positions are never entered.
        if (pos + 3 > n_) return;
        auto& head = heads_[keyAt(pos)];
        // The old head has to be saved as the link before it is replaced, or the rest of the chain
        // is lost.
        previous_[pos] = head;
        head = static_cast<std::uint32_t>(pos);
    }

    // The longest match at pos within the distance and length limits; ties
    // go to the nearer candidate, whose offset code is smaller.
    std::pair<std::uint64_t, std::uint64_t> best(std::uint64_t pos, std::uint64_t largestDistance,
                                                 std::uint64_t longest, std::uint64_t chainLimit) const {
        std::uint64_t bestLength = 0, bestDistance = 0;
        if (pos + 3 > n_) return {0, 0};
        // Keeps the comparisons from reading past the end of the data.
        longest = std::min(longest, n_ - pos);
        std::uint32_t candidate = heads_[keyAt(pos)];
        for (std::uint64_t tries = 0; candidate != kNone && tries < chainLimit; ++tries) {
            const std::uint64_t distance = pos - candidate;
            // The chain runs from new to old, so distances only grow and no later candidate can be
            // in range.
            if (distance > largestDistance) break;
            // A direct offset code must point a whole match length back.
            const std::uint64_t limit = std::min(longest, distance);
            // Only a candidate that also matches the byte the best one
            // failed on can be longer.
            if (limit <= bestLength || data_[candidate + bestLength] != data_[pos + bestLength]) {
                // The limit test comes first above: it keeps bestLength below the bytes left at
                // pos, so both bytes compared lie inside the data.
                candidate = previous_[candidate];
                continue;
            }
            std::uint64_t length = 0;
            while (length < limit && data_[candidate + length] == data_[pos + length]) ++length;
            if (length > bestLength) {
                bestLength = length;
                bestDistance = distance;
                if (length == longest) break;
            }
            candidate = previous_[candidate];
        }
        return {bestLength, bestDistance};
    }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t keyAt(std::uint64_t pos) const {
        const std::uint32_t v =
            std::uint32_t{data_[pos]} | std::uint32_t{data_[pos + 1]} << 8 | std::uint32_t{data_[pos + 2]} << 16;
        // Three bytes are hashed to 16 bits, so different triples can share a chain. That is why
        // best compares from the first byte on and may return a length below 3, which parse
        // discards.
        return (v * 2654435761u) >> 16;
    }

    const std::uint8_t* data_;
    std::uint64_t n_;
    std::array<std::uint32_t, 65536> heads_;
    std::vector<std::uint32_t> previous_;
};

// Prices the offset as a direct code, even where emit then finds the near form shorter. With
// prefixes 4 and 2, length 5 at distance 18 costs 1 + 8 + 3 = 12 bits, against 45 for five
// literals. The distance must be at least the length.
unsigned matchCost(const ModeLimits& m, std::uint64_t length, std::uint64_t distance) {
    return 1 + gammaCost(distance - length + kSmallestOffsetCode, m.widths.command) +
           gammaCost(length - kShortestMatch, m.widths.length);
}

// count is at least 1. With prefixes 4 and 2, repeating one byte costs 9 bits, as much as a
// literal, so runs pay off from two bytes on.
unsigned repeatCost(const ModeLimits& m, std::uint64_t count) {
    return 1 + gammaCost(kCommandRepeatRun, m.widths.command) + gammaCost(count - 1, m.widths.length);
}

// One flag bit and eight value bits, as emit writes them.
constexpr unsigned kLiteralCost = 9;

// Bits a candidate saves over coding its bytes as literals.
long long saving(std::uint64_t covered, unsigned cost) {
    return static_cast<long long>(covered * kLiteralCost) - static_cast<long long>(cost);
}

// The default is a literal that saves nothing, so a match or repeat has to save at least one bit
// to replace it.
struct Candidate {
    TokenKind kind = TokenKind::Literal;
    std::uint64_t length = 0;
    std::uint64_t distance = 0;
    long long saved = 0;
};

// Greedy parse with one position of look-ahead under one mode's limits.
std::vector<Token> parse(const std::uint8_t* data, std::uint64_t n, const ModeLimits& m, std::uint64_t chainLimit) {
    std::vector<Token> tokens;
    MatchFinder finder(data, n);
    // Taken for the shortest match, which has the largest code at a given distance; longer ones
    // then fit too. A largest code of 32767 allows distance 32763.
    const std::uint64_t largestDistance = m.largestOffsetCode - kSmallestOffsetCode + kShortestMatch;
    const std::uint64_t longestMatch = m.largestLengthValue + kShortestMatch;
    const std::uint64_t longestRepeat = m.largestLengthValue + 1;

    // sameAsPrevious[p]: how many bytes from p on equal the byte before p,
    // so that a repeat run is measured once, not at every look-ahead.
    std::vector<std::uint32_t> sameAsPrevious(n + 1, 0);
    // Filled from the end, where the extra entry of 0 stops the count. The bytes 7 7 7 9 give 0,
    // 2, 1, 0.
    for (std::uint64_t p = n; p-- > 1;) sameAsPrevious[p] = data[p] == data[p - 1] ? sameAsPrevious[p + 1] + 1 : 0;

    const auto bestAt = [&](std::uint64_t pos) {
        Candidate best;
        if (pos > 0) {
            const std::uint64_t run = std::min<std::uint64_t>(sameAsPrevious[pos], longestRepeat);
            if (run > 0 && saving(run, repeatCost(m, run)) > 0)
                best = {TokenKind::Repeat, run, 0, saving(run, repeatCost(m, run))};
        }
        // The finder must hold only positions before pos, or a position would be found as its own
        // match at distance 0.
        const auto [length, distance] = finder.best(pos, largestDistance, longestMatch, chainLimit);
        if (length >= kShortestMatch) {
            const long long saved = saving(length, matchCost(m, length, distance));
            if (saved > best.saved) best = {TokenKind::Match, length, distance, saved};
        }
        return best;
    };

    std::uint64_t pos = 0;
    // The look-ahead's candidate, reused when the parse moves on by one byte.
    std::optional<Candidate> ahead;
    while (pos < n) {
        Candidate here = ahead ? *ahead : bestAt(pos);
        ahead.reset();
        // Entered after the search at pos, so that it can't match itself, and before the
        // look-ahead, which may refer to it.
        finder.insert(pos);
        if (here.kind != TokenKind::Literal && pos + 1 < n) {
            ahead = bestAt(pos + 1);
            // The later candidate must win by more than one literal's cost. The byte at pos then
            // goes out as a literal, and `ahead` stays set for the next turn.
            if (ahead->saved > here.saved + static_cast<long long>(kLiteralCost)) here = Candidate{};
        }
        if (here.kind == TokenKind::Literal) {
            tokens.push_back({TokenKind::Literal, 1, 0});
            ++pos;
            continue;
        }
        // The look-ahead position lies inside the token taken here, or at best right after it,
        // where entries added since could give a better match.
        ahead.reset();
        tokens.push_back(
            {here.kind, static_cast<std::uint32_t>(here.length), static_cast<std::uint32_t>(here.distance)});
        // The positions inside the token are entered too, since later matches may start there; pos
        // itself is already in.
        for (std::uint64_t i = 1; i < here.length; ++i) finder.insert(pos + i);
        pos += here.length;
    }
    return tokens;
}

struct Emitted {
    ByteStream stream;
    unsigned literals = 0, matches = 0, repeats = 0;
};

// Writes the tokens in the form unpackInto reads. They must come from a parse of the same data
// with the same mode and flags, or lengths and offsets may not fit their prefixes.
void emit(const std::uint8_t* data, const std::vector<Token>& tokens, const ModeLimits& m, std::uint8_t flags,
          Emitted& result) {
    ByteStream& out = result.stream;
    out.writeU8(flags);
    if (m.mode != 0) {
        // The decoder starts in mode 0, whose command prefix is 4 bits.
        out.writeBit(false);
        writeGamma(out, kCommandFirstSwitch + m.mode, modeWidths(0, flags).command);
    }
    std::uint64_t pos = 0;
    std::uint64_t lastHigh = 0;
    for (const Token& t : tokens) {
        switch (t.kind) {
            case TokenKind::Literal:
                out.writeBit(true);
                out.writeBits(data[pos], 8);
                ++result.literals;
                break;
            case TokenKind::Repeat:
                out.writeBit(false);
                writeGamma(out, kCommandRepeatRun, m.widths.command);
                writeGamma(out, t.length - 1, m.widths.length);
                ++result.repeats;
                break;
            case TokenKind::Match: {
                const std::uint64_t code = t.distance - t.length + kSmallestOffsetCode;
                const std::uint64_t lengthValue = t.length - kShortestMatch;
                out.writeBit(false);
                // Near pays off for larger codes: with prefix 4, code 960 costs 13 bits directly
                // but 7 as near when the last high part was 15.
                const bool near = code / 64 == lastHigh && gammaCost(kCommandNearMatch, m.widths.command) +
                                                                   gammaCost(code % 64, kNearLowPrefix) <
                                                               gammaCost(code, m.widths.command);
                if (near) {
                    writeGamma(out, kCommandNearMatch, m.widths.command);
                    writeGamma(out, lengthValue, m.widths.length);
                    writeGamma(out, code % 64, kNearLowPrefix);
                } else {
                    writeGamma(out, code, m.widths.command);
                    writeGamma(out, lengthValue, m.widths.length);
                }
                // Updated after both forms, as the unpacker does; otherwise the next near match
                // would be decoded with the wrong distance.
                lastHigh = code / 64;
                ++result.matches;
                break;
            }
        }
        pos += t.length;
    }
    out.flushBits();
}

// How many candidates the finder may try per position. The budget shrinks with the input size and
// with each pass. At level 3, 134217727 bytes in pass 1 under mode 2 get 16 * 15 / 16 = 15 tries.
// The n + 1 avoids a division by zero on empty input.
std::uint64_t chainLimit(unsigned level, std::uint64_t n, unsigned pass, const ModeLimits& m) {
    if (level <= 1) return 4;
    const std::uint64_t base = level == 2   ? (1ull << 31) / (n + 1) / pass / 4
                               : level == 3 ? (1ull << 31) / (n + 1) / pass
                                            : (1ull << 35) / (n + 1) / pass;
    const std::uint64_t lengthBits = bitLength(m.largestLengthValue);
    // Bounded: on profile data (tables of floats) chains beyond this gain
    // less than 1 % of size and cost their length in time.
    constexpr std::uint64_t kLongestChain = 32;
    return std::clamp<std::uint64_t>(base * lengthBits / 16, 4, kLongestChain);
}

// Packs with fixed flags, trying the modes the level allows, and keeps the
// shortest stream.
Emitted packWithFlags(const std::uint8_t* data, std::uint64_t n, unsigned level, std::uint8_t flags) {
    // Level 0 tries mode 0 alone, level 1 adds mode 1, and higher levels add mode 2. The whole
    // input is parsed again for each.
    const unsigned modes = level == 0 ? 1 : level == 1 ? 2 : 3;
    Emitted best;
    bool have = false;
    for (unsigned pass = 1; pass <= modes; ++pass) {
        const unsigned mode = modes - pass;
        const ModeLimits m = modeLimits(mode, flags);
        Emitted candidate;
        emit(data, parse(data, n, m, chainLimit(level, n, pass, m)), m, flags, candidate);
        // The passes go from the highest mode down, so on equal size the higher mode stays.
        if (!have || candidate.stream.length < best.stream.length) {
            best = std::move(candidate);
            have = true;
        }
    }
    return best;
}

}  // namespace

// Levels above 4 count as 4.
LzPacker::LzPacker(unsigned level) : level_(std::min(level, 4u)) {}

bool LzPacker::pack(const ByteStream& input, ByteStream& output) {
    const std::uint8_t* data = input.data();
    const std::uint64_t n = input.length;
    // Unpacking takes 32-bit lengths; nothing longer can be given back.
    if (n > std::numeric_limits<std::uint32_t>::max() - 16) return false;

    // Width selection on a sample: (mode 1 offset bits, mode 0 length bits).
    unsigned offsetBits = 24, lengthBits = 7;
    if (level_ != 0) {
        const std::uint64_t sampleLength = std::min<std::uint64_t>(n, 8192);
        const std::uint64_t quarter = (n / 4) % 1048576;
        // The sample ends a quarter into the data, taken modulo 1 MiB, or starts at 0 when that is
        // too near the front. For 100000 bytes it begins at 25000 - 8192 = 16808, so it lies
        // inside the input either way.
        const std::uint64_t start = quarter > sampleLength ? quarter - sampleLength : 0;
        const auto sampleSize = [&](std::uint8_t flags) {
            return packWithFlags(data + start, sampleLength, 0, flags).stream.length;
        };
        const std::uint64_t a = sampleSize(kFlagWideMode1Offsets);
        const std::uint64_t b = sampleSize(0);
        const std::uint64_t c = sampleSize(kFlagWideMode1Offsets | kFlagWideMode0Lengths);
        if (a > 0 && a < b && a < c) {
            lengthBits = 3;
        } else if (b > 0 && b < a && b < c) {
            offsetBits = 15;
            lengthBits = 3;
        }
    }
    if (!quiet) {
        std::printf("\r%u %u bits selected     \n", offsetBits, lengthBits);
        std::printf("\rCompressionLevel: %u\n", level_);
    }
    const std::uint8_t flags = static_cast<std::uint8_t>((lengthBits >= 4 ? kFlagWideMode0Lengths : 0) |
                                                         (offsetBits >= 16 ? kFlagWideMode1Offsets : 0));
    Emitted packed = packWithFlags(data, n, level_, flags);
    if (!quiet) {
        std::printf("\rRawSymbols: %u\nLZSymbols:  %u\nRleSymbols: %u\n", packed.literals, packed.matches,
                    packed.repeats);
        std::printf("InLen/InLenInplace: %llu/%llu\n", static_cast<unsigned long long>(n),
                    static_cast<unsigned long long>(packed.stream.length));
    }
    // Cleared only after the input has been read for the last time; when the length check above
    // fails, the output is left as it was.
    output.clear();
    output.writeBytes(packed.stream.data(), packed.stream.length);
    return true;
}

}  // namespace vusk
