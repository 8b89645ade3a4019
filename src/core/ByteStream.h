// A growable byte buffer with a read/write position and a bit cursor: what
// the profile and lens-database readers parse and the profile packer writes.
// Reads are bounds-checked against the valid length and report false instead
// of reading past it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vusk {

class ByteStream {
public:
    ByteStream() = default;
    // Reads someone else's bytes in place; they must outlive the stream,
    // which never writes to them.
    ByteStream(const std::uint8_t* bytes, std::uint64_t size) : length(size), external_(bytes) {}

    const std::uint8_t* data() const { return external_ ? external_ : owned_.data(); }
    std::uint8_t* mutableData() { return owned_.data(); }
    bool isExternal() const { return external_ != nullptr; }
    std::uint64_t capacity() const { return external_ ? length : owned_.size(); }

    // Makes room for n bytes; the contents up to length stay.
    void reserve(std::uint64_t n) {
        if (!external_ && n > owned_.size()) owned_.resize(n);
    }
    // Forgets the contents (keeping the buffer) and starts over at 0.
    void clear() {
        position = 0;
        length = 0;
        bitMask = 128;
    }

    bool readU8(std::uint8_t& v) { return readLittleEndian(v); }
    bool readU32(std::uint32_t& v) { return readLittleEndian(v); }
    bool readU64(std::uint64_t& v) { return readLittleEndian(v); }
    bool readBytes(void* out, std::uint64_t n) {
        if (n > length || position > length - n) return false;
        std::memcpy(out, data() + position, n);
        position += n;
        return true;
    }

    void writeU8(std::uint8_t v) { writeLittleEndian(v); }
    void writeU32(std::uint32_t v) { writeLittleEndian(v); }
    void writeU64(std::uint64_t v) { writeLittleEndian(v); }
    void writeBytes(const void* bytes, std::uint64_t n) {
        if (n == 0) return;
        grow(position + n);
        std::memcpy(owned_.data() + position, bytes, n);
        position += n;
        if (position > length) length = position;
    }

    // Bits go into the byte at position from its most significant bit down;
    // the byte is written (zero-padded) as soon as its first bit is.
    void writeBit(bool bit) {
        if (bitMask == 128) {
            writeU8(0);
            --position;
        }
        if (bit) owned_[position] |= static_cast<std::uint8_t>(bitMask);
        bitMask >>= 1;
        if (bitMask == 0) {
            bitMask = 128;
            ++position;
        }
    }
    // The count low bits of value, most significant first.
    void writeBits(std::uint64_t value, unsigned count) {
        while (count > 0) {
            if (bitMask == 128) {
                writeU8(0);
                --position;
            }
            // As many bits as the current byte has room for, in one step.
            unsigned room = 0;
            for (std::uint32_t m = bitMask; m; m >>= 1) ++room;
            const unsigned take = count < room ? count : room;
            const auto bits = static_cast<std::uint32_t>((value >> (count - take)) & ((1u << take) - 1));
            owned_[position] |= static_cast<std::uint8_t>(bits << (room - take));
            count -= take;
            bitMask >>= take;
            if (bitMask == 0) {
                bitMask = 128;
                ++position;
            }
        }
    }
    // Ends a partial byte so that byte writes can follow.
    void flushBits() {
        if (bitMask != 128) {
            bitMask = 128;
            ++position;
        }
    }

    // The bit of the current byte the next bit operation uses.
    std::uint32_t bitMask = 128;
    std::uint64_t position = 0;
    // Valid bytes; for writing, the largest position reached.
    std::uint64_t length = 0;

private:
    void grow(std::uint64_t needed) {
        if (needed <= owned_.size()) return;
        const std::uint64_t cap = owned_.size();
        owned_.resize(std::max<std::uint64_t>(needed, cap + 4096 + cap / 2));
    }
    template <typename T>
    bool readLittleEndian(T& v) {
        std::uint8_t bytes[sizeof(T)];
        if (!readBytes(bytes, sizeof(T))) return false;
        T value = 0;
        for (int i = sizeof(T) - 1; i >= 0; --i) value = static_cast<T>((value << 8) | bytes[i]);
        v = value;
        return true;
    }
    template <typename T>
    void writeLittleEndian(T v) {
        std::uint8_t bytes[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
        writeBytes(bytes, sizeof(T));
    }

    std::vector<std::uint8_t> owned_;
    const std::uint8_t* external_ = nullptr;
};

}  // namespace vusk
