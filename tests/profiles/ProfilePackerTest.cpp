/*
 * Checks the unpacker and the packer of profile data from two sides. Streams put together bit by
 * bit pin the format that lzUnpack reads and the damage it must refuse; then inputs of different
 * kinds go through LzPacker and back. Both parts unpack through one helper, which also watches the
 * bytes behind the destination. The packer's printed progress is checked last.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/ByteStream.h"
#include "profiles/ProfilePacker.h"

using namespace vusk;

namespace {

// Hand-assembled packed streams: a flags byte, then fields written most
// significant bit first.
class StreamBuilder {
public:
    explicit StreamBuilder(std::uint8_t flags = 0) { out_.writeU8(flags); }
    StreamBuilder& bits(std::uint64_t value, unsigned count) {
        out_.writeBits(value, count);
        return *this;
    }
    // Writes the bit length of the value in a field of prefix bits, then the value without its
    // leading one, which the length implies. With prefix 3, the value 10 (binary 1010) goes out as
    // 100 and 010; 0 and 1 need the length field alone. The length has to fit its field, so prefix
    // 2 reaches no further than 3 bits, the value 7. writeBits is handed the whole value and must
    // take its low n - 1 bits.
    StreamBuilder& gamma(std::uint64_t value, unsigned prefix) {
        unsigned n = 0;
        for (std::uint64_t v = value; v; v >>= 1) ++n;
        bits(n, prefix);
        if (n > 1) bits(value, n - 1);
        return *this;
    }
    StreamBuilder& literal(std::uint8_t byte) { return bits(1, 1).bits(byte, 8); }
    // A command: its flag bit (unless inside a command run) and its value.
    StreamBuilder& command(std::uint64_t c, unsigned prefix, bool flag = true) {
        if (flag) bits(0, 1);
        return gamma(c, prefix);
    }
    // Flushes the bits that do not fill a byte yet, which the copy would otherwise miss, so it
    // belongs at the end of a chain.
    std::vector<std::uint8_t> bytes() {
        out_.flushBits();
        return {out_.data(), out_.data() + out_.length};
    }

private:
    ByteStream out_;
};

std::vector<std::uint8_t> unpack(const std::vector<std::uint8_t>& packed, std::uint32_t length, bool* ok = nullptr) {
    // The 16 spare bytes hold a marker, so a write behind length shows up, in streams that must
    // fail as well as in those that unpack.
    std::vector<std::uint8_t> out(length + 16, 0xEE);
    const bool done = lzUnpack(packed.data(), out.data(), static_cast<std::uint32_t>(packed.size()), length);
    if (ok) *ok = done;
    for (std::size_t i = length; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the end at " << i;
    out.resize(length);
    return out;
}

// ascending(256) makes each byte equal to its own index, so the expected bytes of a match can be
// read as positions.
std::vector<std::uint8_t> ascending(int n, int first = 0) {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(first + i));
    return v;
}

}  // namespace

TEST(LzUnpackTest, HandAssembledStreams) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> packed;
        std::vector<std::uint8_t> expected;
    };
    // 256 literals 0..255, a match with offset code 200 (distance 196), then
    // command 1 with low part 10: offset code 3 * 64 + 10 = 202 (distance 198).
    StreamBuilder nearMatch;
    for (int i = 0; i < 256; ++i) nearMatch.literal(static_cast<std::uint8_t>(i));
    nearMatch.command(200, 4).gamma(0, 2).command(1, 4).gamma(0, 2).gamma(10, 3);
    std::vector<std::uint8_t> nearExpected = ascending(256);
    // The first match starts at 256 - 196 = 60 and copies 3 bytes for length value 0. That moves
    // the end to 259, so the second one starts at 259 - 198 = 61.
    for (int b : {60, 61, 62, 61, 62, 63}) nearExpected.push_back(static_cast<std::uint8_t>(b));

    StreamBuilder commandRun;
    commandRun.literal('a').command(5, 4).gamma(0, 2);
    // Command 5 with length value 0 opens a run of 11 commands that carry no flag bit. Each
    // repeats the last byte once, which makes 12 'a' with the literal; the 'b' after the run has
    // its flag bit again.
    for (int i = 0; i < 11; ++i) commandRun.command(6, 4, false).gamma(0, 2);
    commandRun.literal('b');

    // A literal range states 9 * base + width: 146 is base 16 with 2 bits, so the fields 3 and 0
    // give 19 and 16, while width 0 leaves one flag bit per byte. A repeat copies its length value
    // plus 1, a match its length value plus 3. Command 4 widens the length prefix from 2 to 4
    // bits, which makes room for the value 20. The overlapping match reads bytes it has just
    // written, so it must copy forward byte by byte.
    const Case cases[] = {
        {"one literal", StreamBuilder().literal(0x41).bytes(), {0x41}},
        {"literal range of width 0",
         StreamBuilder().command(0, 4).gamma(9 * 65 + 0, 4).bits(1, 1).bits(1, 1).bits(1, 1).bytes(),
         {65, 65, 65}},
        {"literal range base 16 width 2",
         StreamBuilder().command(0, 4).gamma(9 * 16 + 2, 4).bits(1, 1).bits(3, 2).bits(1, 1).bits(0, 2).bytes(),
         {19, 16}},
        {"repeat run, length value 0", StreamBuilder().literal('x').command(6, 4).gamma(0, 2).bytes(), {'x', 'x'}},
        {"repeat run, largest length value at L=2", StreamBuilder().literal('x').command(6, 4).gamma(7, 2).bytes(),
         std::vector<std::uint8_t>(9, 'x')},
        {"command run of 11 commands", commandRun.bytes(),
         [] {
             std::vector<std::uint8_t> v(12, 'a');
             v.push_back('b');
             return v;
         }()},
        {"switch to mode 2 widens both prefixes",
         StreamBuilder().literal('y').command(4, 4).command(6, 5).gamma(20, 4).bytes(),
         std::vector<std::uint8_t>(22, 'y')},
        {"match and command 1 with the last high part", nearMatch.bytes(), nearExpected},
        {"overlapping command-1 match",
         StreamBuilder().literal('p').literal('q').command(1, 4).gamma(2, 2).gamma(3, 3).bytes(),
         {'p', 'q', 'q', 'q', 'q', 'q', 'q'}},
    };
    for (const auto& c : cases) {
        // Starts as the wrong answer, so that a true can come from the unpacker alone.
        bool ok = false;
        EXPECT_EQ(unpack(c.packed, static_cast<std::uint32_t>(c.expected.size()), &ok), c.expected) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

TEST(LzUnpackTest, TruncatedAndHostileStreamsFail) {
    StreamBuilder many;
    for (int i = 0; i < 40; ++i) many.literal(static_cast<std::uint8_t>(i));
    const std::vector<std::uint8_t> full = many.bytes();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> packed;
        std::uint32_t length;
    };
    // A literal takes 9 bits, so the 19 bytes kept after the flags byte hold 16 whole literals of
    // the 40 asked for. The long repeat would make 1 + 8 = 9 bytes where 5 fit, and offset code
    // 100 means distance 96 when one byte has been written. Offset code 4 is distance 0, which has
    // no byte to copy from.
    std::vector<Case> cases = {
        {"empty source", {}, 1},
        {"flags only", {0}, 1},
        {"truncated literals", std::vector<std::uint8_t>(full.begin(), full.begin() + 20), 40},
        {"repeat before any byte", StreamBuilder().command(6, 4).gamma(3, 2).bytes(), 4},
        {"repeat past the destination", StreamBuilder().literal('x').command(6, 4).gamma(7, 2).bytes(), 5},
        {"match before the start", StreamBuilder().literal('x').command(100, 4).gamma(0, 2).bytes(), 4},
        {"match past the destination",
         StreamBuilder().literal('a').literal('b').literal('c').command(7, 4).gamma(5, 2).bytes(), 6},
        {"zero distance", StreamBuilder().literal('a').command(1, 4).gamma(0, 2).gamma(4, 3).bytes(), 4},
        {"literal above 255", StreamBuilder().command(0, 4).gamma(9 * 300 + 0, 4).bits(1, 1).bytes(), 1},
        {"alphabet offset beyond the data", {1, 0xFF, 0xFF, 0xFF, 0x7F, 0x80}, 1},
        {"alphabet entry beyond the data", {1, 4, 0, 0, 0, 0xFF, 0x00}, 1},
        {"command run that never ends",
         [] {
             StreamBuilder b;
             b.literal('a').command(5, 4).gamma(3, 2);
             return b.bytes();
         }(),
         100},
    };
    for (auto& c : cases) {
        bool ok = true;
        unpack(c.packed, c.length, &ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

TEST(LzPackerTest, RoundTripsAtEveryLevel) {
    // The fixed seed makes mt19937 give the same inputs in every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(100000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    std::string text;
    while (text.size() < 20000)
        text += "Camera profile " + std::to_string(random() % 1000) + ": hue shift, saturation scale, value scale.\n";
    // Doubles of a smooth table, as profile maps hold them.
    std::vector<std::uint8_t> table;
    for (int i = 0; i < 4000; ++i) {
        // The values repeat after 90 doubles, which is 720 bytes, so the packer has matches to
        // find at that distance.
        const double v = 1.0 + 0.001 * (i % 90);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        table.insert(table.end(), p, p + sizeof v);
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> input;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"100 kB random", noise},
        {"100 kB zeros", std::vector<std::uint8_t>(100000, 0)},
        {"text", std::vector<std::uint8_t>(text.begin(), text.end())},
        {"table of doubles", table},
    };
    for (unsigned level = 0; level <= 4; ++level) {
        for (const auto& c : cases) {
            ByteStream in(c.input.data(), c.input.size());
            ByteStream packed;
            LzPacker packer(level);
            packer.quiet = true;
            ASSERT_TRUE(packer.pack(in, packed));
            EXPECT_EQ(packed.position, packed.length);
            std::vector<std::uint8_t> bytes(packed.data(), packed.data() + packed.length);
            bool ok = false;
            EXPECT_EQ(unpack(bytes, static_cast<std::uint32_t>(c.input.size()), &ok), c.input)
                << c.what << " level " << level;
            EXPECT_TRUE(ok) << c.what << " level " << level;
            // The noise has the same size, so the first bytes tell the zeros apart. The size is
            // compared first, which keeps the empty input from being indexed.
            if (c.input.size() == 100000 && c.input[0] == 0 && c.input[1] == 0) {
                EXPECT_LT(packed.length, 2000u) << "zeros at level " << level;
            }
        }
    }
}

TEST(LzPackerTest, ProgressLinesOnlyWhenNotQuiet) {
    const std::vector<std::uint8_t> input(100, 'z');
    ByteStream in(input.data(), input.size());
    ByteStream packed;
    LzPacker packer(3);
    // googletest allows one stdout capture at a time, so each is collected before the next begins.
    // Only the text is compared here, not the packed bytes.
    testing::internal::CaptureStdout();
    packer.pack(in, packed);
    const std::string loud = testing::internal::GetCapturedStdout();
    EXPECT_NE(loud.find("CompressionLevel: 3"), std::string::npos);
    EXPECT_NE(loud.find("bits selected"), std::string::npos);
    packer.quiet = true;
    testing::internal::CaptureStdout();
    packer.pack(in, packed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
