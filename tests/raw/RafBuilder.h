// RAF container bytes for the tests of the Fujifilm lens data.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vusk::test {

using Fraction = std::pair<std::int32_t, std::int32_t>;

struct Block {
    std::uint16_t tag;
    std::int32_t a;
    std::int32_t knotCount;
    std::vector<Fraction> fractions;
    // The entry's count; 0 means the honest one, fractions + 1.
    std::uint32_t count = 0;
};

// A RAF container as the camera lays it out: header, a meta container of one
// record, then the raw section with its directory, the Fujifilm sub-directory
// and the parameter blocks.
class RafBuilder {
public:
    explicit RafBuilder(bool bigEndian) : bigEndian_(bigEndian) {}
    RafBuilder& add(Block block) {
        blocks_.push_back(std::move(block));
        return *this;
    }
    RafBuilder& withoutFujifilmDirectory() {
        fujifilmDirectory_ = false;
        return *this;
    }

    std::string bytes() const {
        std::string out = "FUJIFILMCCD-RAW 0201";
        out.resize(108, '\0');
        constexpr std::uint32_t metaOffset = 108, rawOffset = 120;
        putBigAt(out, 92, metaOffset);
        putBigAt(out, 100, rawOffset);
        // Meta container: one record of four bytes; the base follows it.
        put(out, 1u, 4, true);
        put(out, 0x100u, 2, true);
        put(out, 4u, 2, true);
        put(out, 0xDEADBEEFu, 4, true);
        const std::size_t base = out.size();

        out += bigEndian_ ? "MM" : "II";
        put(out, 42u, 2);
        put(out, 8u, 4);  // directory right after this header
        const std::uint32_t subDirectory = 8 + 2 + 12 + 4;
        put(out, 1u, 2);
        putEntry(out, fujifilmDirectory_ ? 0xF000 : 0x0100, 1, subDirectory);
        put(out, 0u, 4);

        std::uint32_t blockAt = subDirectory + 2 + 12 * static_cast<std::uint32_t>(blocks_.size()) + 4;
        put(out, static_cast<std::uint32_t>(blocks_.size()), 2);
        for (const Block& b : blocks_) {
            const auto count = b.count != 0 ? b.count : static_cast<std::uint32_t>(b.fractions.size() + 1);
            putEntry(out, b.tag, count, blockAt);
            blockAt += 8 + 8 * static_cast<std::uint32_t>(b.fractions.size());
        }
        put(out, 0u, 4);
        for (const Block& b : blocks_) {
            put(out, static_cast<std::uint32_t>(b.a), 4);
            put(out, static_cast<std::uint32_t>(b.knotCount), 4);
            for (const auto& [numerator, denominator] : b.fractions) {
                put(out, static_cast<std::uint32_t>(numerator), 4);
                put(out, static_cast<std::uint32_t>(denominator), 4);
            }
        }
        if (base != 120u) throw std::logic_error("the meta container no longer ends at the raw section's offset");
        return out;
    }

private:
    void put(std::string& out, std::uint32_t value, int width, bool big) const {
        for (int i = 0; i < width; ++i) {
            const int shift = big ? 8 * (width - 1 - i) : 8 * i;
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    void put(std::string& out, std::uint32_t value, int width) const { put(out, value, width, bigEndian_); }
    void putBigAt(std::string& out, std::size_t at, std::uint32_t value) const {
        std::string field;
        put(field, value, 4, true);
        out.replace(at, 4, field);
    }
    void putEntry(std::string& out, std::uint16_t tag, std::uint32_t count, std::uint32_t value) const {
        put(out, tag, 2);
        put(out, 4u, 2);
        put(out, count, 4);
        put(out, value, 4);
    }

    bool bigEndian_;
    bool fujifilmDirectory_ = true;
    std::vector<Block> blocks_;
};

// Knots 0.1 ... 0.9 followed by the given values (as fractions of 10).
inline std::vector<Fraction> knotsThenValues(const std::vector<std::int32_t>& tenths) {
    std::vector<Fraction> fractions;
    for (int i = 1; i <= 9; ++i) fractions.push_back({i, 10});
    for (std::int32_t v : tenths) fractions.push_back({v, 10});
    return fractions;
}

}  // namespace vusk::test
