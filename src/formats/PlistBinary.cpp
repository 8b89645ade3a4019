// The binary property-list form: "bplist00", the object table, the offset
// table and a 32-byte trailer, all numbers big-endian. The decoder reads
// untrusted files: every position, count and reference is checked against
// the block before it is followed.
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/locale/encoding_utf.hpp>

#include "formats/PlistValues.h"

namespace vusk::Plist::detail {

namespace {

// The smallest block the decoder accepts is the two sizes together, 40 bytes, so the trailer can
// never overlap the header.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// The low 64 bits of a big-endian number of any width.
std::uint64_t bigEndian(const unsigned char* p, std::uint64_t size) {
    // Only the last eight bytes fit a 64-bit result: a 16-byte number is read from index 8, a
    // shorter one from 0. The bytes 01 2C give 1 << 8 | 0x2C = 300. The caller must have checked
    // that the bytes exist.
    const std::uint64_t skip = size > 8 ? size - 8 : 0;
    std::uint64_t v = 0;
    for (std::uint64_t i = skip; i < size; ++i) v = v << 8 | p[i];
    return v;
}

// Reinterprets the bit pattern instead of converting the number: 0x3FF0000000000000 becomes 1.0.
double doubleOf(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Walks the object graph from the root by recursion: object resolves a number and guards the path,
// decode reads the marker and comes back to object for each member of a container. The block is
// not copied and must outlive the decoder. One decoder serves one document, since the spending
// counters are not reset and an exception leaves onPath_ marked.
class BinaryDecoder {
public:
    BinaryDecoder(const unsigned char* data, std::size_t size) : data_(data) {
        // Has to come first: the trailer's position is size minus 32, which would wrap for a
        // shorter block.
        if (size < kHeaderSize + kTrailerSize) throw Error("Plist: binary data shorter than header and trailer");
        const unsigned char* trailer = data + size - kTrailerSize;
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        tableStart_ = bigEndian(trailer + 24, 8);
        // A zero would be a divisor further on, the offset size just below and the reference size
        // in roomFor.
        if (offsetSize_ == 0 || referenceSize_ == 0) throw Error("Plist: binary offset or reference size is 0");
        const std::uint64_t trailerStart = size - kTrailerSize;
        if (tableStart_ > trailerStart) throw Error("Plist: binary offset table starts past the trailer");
        // The number of objects follows from the table's length, not from the trailer's count
        // field. In a 100-byte block the trailer starts at 68; with the table at 50, entries of 2
        // bytes give 9 objects, while entries of 4 leave a remainder and are refused.
        if ((trailerStart - tableStart_) % offsetSize_ != 0) throw Error("Out of bounds getRange");
        objectCount_ = (trailerStart - tableStart_) / offsetSize_;
        onPath_.assign(objectCount_, false);
    }

    // Object 0 is taken as the root, the number the encoder gives its first value. With an empty
    // offset table, offsetOf throws.
    boost::any root() { return object(0, 0); }

private:
    // The bytes [at, at + size) of the object table.
    const unsigned char* range(std::uint64_t at, std::uint64_t size) const {
        // Subtracts rather than adding at and size, because a size taken from the file could make
        // the sum wrap. A size of 0 at the very end of the table passes.
        if (at > tableStart_ || size > tableStart_ - at) throw Error("Out of bounds getRange");
        return data_ + at;
    }

    // What is left of the object table after at, in items of width bytes.
    std::uint64_t roomFor(std::uint64_t at, std::uint64_t width) const {
        // Lets a count be tested by division before it is multiplied: 2^63 UTF-16 units times 2
        // would wrap to 0 and pass range.
        return at > tableStart_ ? 0 : (tableStart_ - at) / width;
    }

    // Shared objects are expanded at every use, so a few hundred bytes could
    // otherwise describe a tree of terabytes: the values made and the bytes
    // they copy are both capped.
    void charge(std::uint64_t bytes) {
        constexpr std::uint64_t kMostBytes = std::uint64_t{256} << 20;
        // spentBytes_ never exceeds the cap, so this subtraction cannot wrap.
        if (bytes > kMostBytes - spentBytes_) throw Error("Plist: binary data expands too far");
        spentBytes_ += bytes;
    }
    void chargeObject() {
        constexpr std::uint64_t kMostObjects = std::uint64_t{1} << 20;
        // Each use counts, dictionary keys included: 1048576 objects pass and the next one throws.
        if (++spentObjects_ > kMostObjects) throw Error("Plist: binary data expands too far");
    }

    std::uint64_t offsetOf(std::uint64_t number) const {
        // This test keeps the entry read below inside the offset table, which holds exactly
        // objectCount_ whole entries.
        if (number >= objectCount_) throw Error("Plist: binary object reference out of range");
        const std::uint64_t entry = tableStart_ + number * offsetSize_;
        // An entry wider than four bytes counts by its low four.
        const std::uint64_t offset =
            bigEndian(data_ + entry + (offsetSize_ > 4 ? offsetSize_ - 4 : 0), offsetSize_ > 4 ? 4 : offsetSize_);
        // Guarantees that the marker byte exists; decode reads it without a check of its own.
        if (offset >= tableStart_) throw Error("Plist: binary object offset outside the object table");
        return offset;
    }

    // Reads an object number from a container's payload, by the same low-four-bytes rule as the
    // offsets. Whether the number names an object is left to offsetOf.
    std::uint64_t reference(std::uint64_t at) const {
        const unsigned char* p = range(at, referenceSize_);
        return referenceSize_ > 4 ? bigEndian(p + referenceSize_ - 4, 4) : bigEndian(p, referenceSize_);
    }

    // The count of a marker's low nibble, or of the integer that follows
    // the marker when the nibble is 0xF; at moves past it to the payload.
    std::uint64_t count(std::uint64_t& at, unsigned low) const {
        // In AF 11 01 00 the nibble is F, the low nibble of 11 gives a width of 2, the value is
        // 256 and at moves on by 3. The value is not limited here, so callers test it against the
        // room left.
        if (low != 0xF) return low;
        const std::uint64_t width = std::uint64_t{1} << (*range(at, 1) & 0xF);
        const std::uint64_t value = bigEndian(range(at + 1, width), width);
        at += 1 + width;
        return value;
    }

    boost::any object(std::uint64_t number, int depth) {
        checkNesting(depth);
        std::uint64_t at = offsetOf(number);
        if (onPath_[number]) throw Error("Plist: binary object contains itself");
        chargeObject();
        // Set before decoding, so a container that leads back to itself is caught on its second
        // visit. Clearing it afterwards lets siblings share an object, which is then decoded
        // afresh at each use.
        onPath_[number] = true;
        boost::any value = decode(at, depth);
        onPath_[number] = false;
        return value;
    }

    boost::any decode(std::uint64_t at, int depth) {
        // After the increment at may equal the end of the object table; range then refuses any
        // payload longer than 0.
        const unsigned char marker = data_[at++];
        const unsigned low = marker & 0xF;
        switch (marker >> 4) {
            case 0x0:
                if (low == 0x9) return true;
                if (low == 0x8) return false;
                if (low == 0x0) throw Error("Plist: null byte encountered, unsure how to parse");
                if (low == 0xF) throw Error("Plist: fill byte encountered, unsure how to parse");
                throw Error(std::string("Plist: unknown header ") + static_cast<char>(marker));
            case 0x1: {
                // 1, 2 and 4 bytes are unsigned, 8 signed; wider ones keep their
                // low 64 bits.
                const std::uint64_t width = std::uint64_t{1} << low;
                // The cast fixes the held type, which callers of the readers rely on. One byte FF
                // gives 255, eight bytes FF give -1.
                return static_cast<long long>(bigEndian(range(at, width), width));
            }
            case 0x2:
                if (low == 2) {
                    const auto bits = static_cast<std::uint32_t>(bigEndian(range(at, 4), 4));
                    float v;
                    std::memcpy(&v, &bits, sizeof v);
                    return static_cast<double>(v);
                }
                if (low == 3) return doubleOf(bigEndian(range(at, 8), 8));
                throw Error("Plist: binary real of unsupported size");
            case 0x3: {
                Date date;
                // The setter throws for a NaN or a moment out of range, so one such date ends the
                // whole read.
                date.setSecondsSince2001(doubleOf(bigEndian(range(at, 8), 8)));
                return date;
            }
            case 0x4:
            case 0x5: {
                const std::uint64_t size = count(at, low);
                const auto* p = reinterpret_cast<const char*>(range(at, size));
                // Charged once range has proved the bytes exist and before they are copied, so a
                // large object used many times hits the cap before its next copy is made.
                charge(size);
                if (marker >> 4 == 0x4) return Data(p, p + size);
                return std::string(p, p + size);
            }
            case 0x6: {
                const std::uint64_t units = count(at, low);
                if (units > roomFor(at, 2)) throw Error("Out of bounds getRange");
                const unsigned char* p = range(at, units * 2);
                // A UTF-16 unit becomes at most three bytes of UTF-8 (a surrogate pair, two units,
                // becomes four), so this is an upper bound charged before the conversion.
                charge(units * 3);
                std::u16string text(units, u'\0');
                for (std::uint64_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(p[2 * i] << 8 | p[2 * i + 1]);
                // Throws boost::locale::conv::conversion_error on a broken pair.
                return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size(),
                                                             boost::locale::conv::stop);
            }
            case 0xA: {
                const std::uint64_t size = count(at, low);
                // Also bounds the reserve below: an overstated count cannot ask for more slots
                // than the table has room for references.
                if (size > roomFor(at, referenceSize_)) throw Error("Out of bounds getRange");
                Array array;
                array.reserve(size);
                for (std::uint64_t i = 0; i < size; ++i)
                    array.push_back(object(reference(at + i * referenceSize_), depth + 1));
                return array;
            }
            case 0xD: {
                const std::uint64_t size = count(at, low);
                // Each entry needs two references. The room is halved because doubling size could
                // wrap.
                if (size > roomFor(at, referenceSize_) / 2) throw Error("Out of bounds getRange");
                Dictionary dict;
                // All key references come first, then all value references: with size 2 and
                // one-byte references the keys are at at and at + 1, the values at at + 2 and at +
                // 3.
                for (std::uint64_t i = 0; i < size; ++i) {
                    boost::any key = object(reference(at + i * referenceSize_), depth + 1);
                    auto* name = boost::any_cast<std::string>(&key);
                    if (!name) throw Error("Error parsing dictionary.  Key can't be parsed as a string");
                    // A repeated key replaces the earlier value, so the last one wins.
                    dict[std::move(*name)] = object(reference(at + (size + i) * referenceSize_), depth + 1);
                }
                return dict;
            }
            default: throw Error("This type is not supported");
        }
    }

    const unsigned char* data_;
    unsigned offsetSize_ = 0;
    unsigned referenceSize_ = 0;
    // The object table is the bytes before the offset table.
    std::uint64_t tableStart_ = 0;
    std::uint64_t objectCount_ = 0;
    // The objects being decoded from the root down: a reference back to one
    // of them is a cycle.
    std::vector<bool> onPath_;
    std::uint64_t spentBytes_ = 0;
    std::uint64_t spentObjects_ = 0;
};

// The least number of bytes, 1 to 4, that holds an offset or an object
// number; three bytes are a width of their own here.
unsigned widthOf(std::uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFF ? 3 : 4; }

// Works in two passes: countObjects settles the reference width, which must be known before the
// first container is laid out, then encode appends the objects depth first and notes their
// offsets. Equal values are not shared; each value and each key becomes an object of its own. One
// encoder serves one document, as offsets_ is never cleared.
class BinaryEncoder {
public:
    std::string document(const boost::any& root) {
        // This pass also meets any refused type or too deep nesting, so encode does not test the
        // depth again.
        const std::uint64_t objects = countObjects(root, 0);
        // Offsets and object numbers are 32-bit signed in the file model.
        constexpr std::uint64_t kLargest = 0x7FFFFFFF;
        if (objects - 1 > kLargest) throw Error("Plist: binary document too large");
        // The width must hold the highest number, not the count: 256 objects end at number 255 and
        // take one byte, 257 take two.
        referenceSize_ = widthOf(objects - 1);
        out_ = "bplist00";
        encode(root, 0);
        // Objects are only appended, so the offsets rise and the last one alone decides the entry
        // width.
        const std::uint64_t last = offsets_.back();
        if (last > kLargest || out_.size() > kLargest) throw Error("Plist: binary document too large");
        const unsigned offsetSize = widthOf(last);
        const std::uint64_t tableStart = out_.size();
        for (std::uint64_t offset : offsets_) appendBigEndian(offset, offsetSize);
        // The trailer's 32 bytes: six zeros, the two sizes at 6 and 7, the object count at 8, the
        // root's number 0 at 16 and the table's start at 24.
        out_.append(6, '\0');
        out_ += static_cast<char>(offsetSize);
        out_ += static_cast<char>(referenceSize_);
        appendBigEndian(offsets_.size(), 8);
        appendBigEndian(0, 8);
        appendBigEndian(tableStart, 8);
        // out_ is a member, which a plain return would copy.
        return std::move(out_);
    }

private:
    // Must agree with the numbering in encode: one object for each value and one more for each
    // dictionary key. {"a": [1, 2]} counts the dictionary, the key, the array and two integers, 5
    // in all.
    static std::uint64_t countObjects(const boost::any& value, int depth) {
        checkNesting(depth);
        return visitValue(value, [depth](const auto& v) -> std::uint64_t {
            using Kind = std::decay_t<decltype(v)>;
            std::uint64_t n = 1;
            if constexpr (std::is_same_v<Kind, Array>) {
                for (const auto& member : v) n += countObjects(member, depth + 1);
            } else if constexpr (std::is_same_v<Kind, Dictionary>) {
                for (const auto& entry : v) n += 1 + countObjects(entry.second, depth + 1);
            }
            return n;
        });
    }

    void appendBigEndian(std::uint64_t v, unsigned width) {
        for (unsigned i = width; i-- > 0;) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    // Fills reserved bytes in place, high byte first: number 300 in two bytes is 01 2C.
    void putReference(std::size_t at, std::uint64_t number) {
        for (unsigned i = 0; i < referenceSize_; ++i)
            out_[at + i] = static_cast<char>((number >> (8 * (referenceSize_ - 1 - i))) & 0xFF);
    }

    // Integers take 1, 2, 4 or 8 bytes (the marker holds a power of two);
    // negative values always take eight.
    void appendInteger(long long v) {
        const auto bits = static_cast<std::uint64_t>(v);
        // The decoder reads 1, 2 and 4 bytes as unsigned, so a negative value needs all eight to
        // keep its sign. 1000 becomes 11 03 E8; 65536 would fit three bytes but takes four.
        const unsigned width = v < 0 || bits > 0xFFFFFFFF ? 8 : bits > 0xFFFF ? 4 : widthOf(bits);
        out_ += static_cast<char>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
        appendBigEndian(bits, width);
    }

    void appendMarker(unsigned kind, std::size_t count) {
        // 15 cannot stay in the nibble, where F announces a following integer: an array of 14
        // starts with AE, one of 15 with AF 10 0F.
        if (count < 15) {
            out_ += static_cast<char>(kind << 4 | count);
            return;
        }
        out_ += static_cast<char>(kind << 4 | 0xF);
        appendInteger(static_cast<long long>(count));
    }

    void appendBytes(unsigned kind, const char* p, std::size_t size) {
        appendMarker(kind, size);
        out_.append(p, size);
    }

    // Reserves the references of a container; the children fill them in as
    // they get their numbers.
    std::size_t reserveReferences(std::size_t count) {
        // A position rather than a pointer, because encoding the children grows out_ and may move
        // its buffer.
        const std::size_t at = out_.size();
        out_.append(count * referenceSize_, '\0');
        return at;
    }

    void encode(const boost::any& value, int depth) {
        // The index of this entry is the object's number. Callers read offsets_.size() just before
        // the call to learn it, so nothing may be pushed in between.
        offsets_.push_back(out_.size());
        struct Visit {
            BinaryEncoder& self;
            int depth;
            void operator()(long long v) const { self.appendInteger(v); }
            void operator()(double v) const {
                std::uint64_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                // Positive zero alone takes the short form; -0.0 keeps its sign.
                if (bits == 0) {
                    self.out_ += '\x22';
                    self.out_.append(4, '\0');
                    return;
                }
                self.out_ += '\x23';
                self.appendBigEndian(bits, 8);
            }
            void operator()(bool v) const { self.out_ += v ? '\x09' : '\x08'; }
            void operator()(const Date& v) const {
                const double seconds = v.secondsSince2001();
                std::uint64_t bits;
                std::memcpy(&bits, &seconds, sizeof bits);
                self.out_ += '\x33';
                self.appendBigEndian(bits, 8);
            }
            void operator()(const Data& v) const { self.appendBytes(0x4, v.data(), v.size()); }
            void operator()(const std::string& v) const { self.appendBytes(0x5, v.data(), v.size()); }
            void operator()(const Array& v) const {
                self.appendMarker(0xA, v.size());
                const std::size_t references = self.reserveReferences(v.size());
                for (std::size_t i = 0; i < v.size(); ++i) {
                    // The size is the number the child is about to get, so the reference has to be
                    // written before encode runs.
                    self.putReference(references + i * self.referenceSize_, self.offsets_.size());
                    self.encode(v[i], depth + 1);
                }
            }
            void operator()(const Dictionary& v) const {
                self.appendMarker(0xD, v.size());
                const std::size_t references = self.reserveReferences(2 * v.size());
                std::size_t i = 0;
                // Keys are numbered in one run before any value: for {"a": 1, "b": 2} as object 0
                // the keys are 1 and 2, the values 3 and 4. Both loops walk the same map and i
                // runs on, which pairs the i-th key with the i-th value.
                for (const auto& entry : v) {
                    self.putReference(references + i++ * self.referenceSize_, self.offsets_.size());
                    self.offsets_.push_back(self.out_.size());
                    self.appendBytes(0x5, entry.first.data(), entry.first.size());
                }
                for (const auto& entry : v) {
                    self.putReference(references + i++ * self.referenceSize_, self.offsets_.size());
                    self.encode(entry.second, depth + 1);
                }
            }
        };
        visitValue(value, Visit{*this, depth});
    }

    std::string out_;
    std::vector<std::uint64_t> offsets_;
    unsigned referenceSize_ = 1;
};

}  // namespace

// The result holds copies of its strings and data, so the block is no longer needed after the
// return.
boost::any readBinary(const char* data, std::size_t size) {
    return BinaryDecoder(reinterpret_cast<const unsigned char*>(data), size).root();
}

std::string binaryDocument(const boost::any& value) { return BinaryEncoder().document(value); }

}  // namespace vusk::Plist::detail
