#include "io/PngChunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace vusk {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The length and the type of a chunk; its data and a 4-byte check follow.
constexpr std::uint64_t kChunkHeader = 8;
constexpr std::uint64_t kChunkCheck = 4;

// The walk over bytes that read(offset, out, count) hands out, of size bytes
// in all; read gives false when it cannot.
template <class Read>
bool chunkRunsPastTheEnd(const std::uint64_t size, Read read) {
    unsigned char head[kChunkHeader];
    if (size < sizeof kSignature || !read(0, head, sizeof kSignature) ||
        std::memcmp(head, kSignature, sizeof kSignature) != 0)
        return false;
    std::uint64_t at = sizeof kSignature;
    while (at + kChunkHeader <= size) {
        if (!read(at, head, kChunkHeader)) return false;
        const std::uint64_t length =
            (std::uint64_t{head[0]} << 24) | (std::uint64_t{head[1]} << 16) | (std::uint64_t{head[2]} << 8) | head[3];
        const unsigned char* type = head + 4;
        if (std::memcmp(type, "IEND", 4) == 0) return false;
        const std::uint64_t dataEnd = at + kChunkHeader + length;
        if (dataEnd > size) return std::memcmp(type, "IDAT", 4) != 0;
        at = dataEnd + kChunkCheck;
    }
    return false;
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool pngChunkRunsPastTheEnd(const void* data, const std::size_t length) {
    if (data == nullptr) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return chunkRunsPastTheEnd(length, [&](std::uint64_t offset, unsigned char* out, std::size_t count) {
        std::memcpy(out, bytes + offset, count);
        return true;
    });
}

bool pngChunkRunsPastTheEnd(const std::string& path) {
    // One read of a few bytes for each chunk: a large PNG holds thousands of
    // image-data chunks, which a buffered stream would read whole.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return chunkRunsPastTheEnd(
        static_cast<std::uint64_t>(status.st_size), [&](std::uint64_t offset, unsigned char* out, std::size_t count) {
            return ::pread(file.fd, out, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
        });
}

}  // namespace vusk
