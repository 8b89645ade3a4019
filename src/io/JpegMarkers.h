// What the library's JPEG readers and writer share: the ICC profile's APP2
// markers as JPEG files carry them, and a file closed with its owner.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

extern "C" {
#include <jpeglib.h>
}

namespace vusk::jpegfile {

constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr char kIccTag[] = "ICC_PROFILE";  // and a zero byte, a sequence number and a count
constexpr std::size_t kIccHeader = sizeof kIccTag + 2;
// The data of one ICC marker: 65535 bytes less the length field and the header.
constexpr std::size_t kIccChunk = 65535 - 2 - kIccHeader;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vusk::jpegfile
