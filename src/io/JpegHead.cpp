// The head of a JPEG file, the segments before its first scan: read once and
// asked whether the file is a JPEG and whether its header carries metadata.
#include "io/JpegStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "io/JpegMarkers.h"

namespace vusk {

using namespace jpegfile;

bool startsAsJpeg(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    unsigned char head[3] = {};
    return file && std::fread(head, 1, sizeof head, file.get()) == sizeof head && head[0] == 0xFF && head[1] == 0xD8 &&
           head[2] == 0xFF;
}

bool jpegCarriesNoMetadata(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    return jpegCarriesNoMetadata(readJpegHead(file.get(), static_cast<std::uint64_t>(size)));
}

namespace {

// Markers without a length (or fill bytes), which do not belong before the
// first scan.
bool takesNoLength(unsigned marker) {
    return marker == 0x00 || marker == 0x01 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD9);
}

}  // namespace

JpegHead readJpegHead(std::FILE* file, std::uint64_t fileSize) {
    JpegHead head;
    std::string& bytes = head.bytes;
    const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // The next n bytes of the file, or as many as it still has; false for fewer.
    const auto take = [&bytes, file](std::size_t n) {
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        const std::size_t read = std::fread(bytes.data() + at, 1, n, file);
        bytes.resize(at + read);
        return read == n;
    };
    if (!take(2) || byte(0) != 0xFF || byte(1) != 0xD8) return head;
    for (;;) {
        const std::size_t at = bytes.size();
        if (!take(2) || byte(at) != 0xFF) return head;
        const unsigned marker = byte(at + 1);
        if (marker == 0xDA) {
            head.reachesScan = true;
            return head;
        }
        if (takesNoLength(marker) || !take(2)) return head;
        const std::size_t length = static_cast<std::size_t>(byte(at + 2)) << 8 | byte(at + 3);
        if (length < 2 || at + 2 + length > fileSize || !take(length - 2)) return head;
    }
}

bool startsAsJpeg(const JpegHead& head) {
    const std::string& b = head.bytes;
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
           static_cast<unsigned char>(b[2]) == 0xFF;
}

bool jpegCarriesNoMetadata(const JpegHead& head) {
    if (!head.reachesScan) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.bytes.data());
    std::size_t at = 2;  // after the start of image
    bool sawProfile = false;
    for (;;) {
        const unsigned marker = bytes[at + 1];
        if (marker == 0xDA) return true;  // start of scan: every segment before it was seen
        // APP1 holds EXIF or XMP, APP13 IPTC.
        if (marker == 0xE1 || marker == 0xED) return false;
        const long length = (static_cast<long>(bytes[at + 2]) << 8) | bytes[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // A frame header too short for its size fields is left to the
        // metadata reader, which warns about it, and so is an APP2 segment
        // too short to name its data.
        if (frame && length < 8) return false;
        if (marker == kIccMarker) {
            // The ICC profile's header: name, chunk number and count, and the
            // profile's own size in its first four bytes.
            unsigned char icc[kIccHeader + 4] = {};
            const std::size_t n = std::min<std::size_t>(sizeof icc, static_cast<std::size_t>(length - 2));
            if (n < sizeof kIccTag - 1) return false;
            std::memcpy(icc, bytes + at + 4, n);
            if (std::memcmp(icc, kIccTag, sizeof kIccTag - 1) == 0) {
                // The metadata reader checks a profile's size against what
                // the segments hold, and a profile that fails the check fails
                // the whole read: only a whole profile in one segment, of at
                // least an ICC header's size, is taken as certain to pass.
                constexpr long kIccHeaderBytes = 128;
                const long body = length - 2 - static_cast<long>(kIccHeader);
                const unsigned char* sized = icc + kIccHeader;
                const long stated = n < sizeof icc
                                        ? -1
                                        : (static_cast<long>(sized[0]) << 24 | static_cast<long>(sized[1]) << 16 |
                                           static_cast<long>(sized[2]) << 8 | static_cast<long>(sized[3]));
                const unsigned char* chunk = icc + sizeof kIccTag;  // after the tag's zero byte
                if (sawProfile || icc[sizeof kIccTag - 1] != 0 || chunk[0] != 1 || chunk[1] != 1 ||
                    body < kIccHeaderBytes || stated != body)
                    return false;
                sawProfile = true;
            }
        }
        at += 2 + static_cast<std::size_t>(length);
    }
}

}  // namespace vusk
