#include "io/ImageReaderTypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <system_error>

#include "core/Sha3.h"

namespace vusk {

_Size<int> requestedImageSize(_Size<int> size, int w0, int h0) {
    if ((size.width == 0 && size.height == 0) || (size.width == -1 && size.height == -1)) return {w0, h0};
    const auto fit = [](std::int64_t v) { return v > INT32_MAX ? 0 : static_cast<int>(v); };
    if (size.width == -1) size.width = fit(std::int64_t{size.height} * w0 / h0);
    if (size.height == -1) size.height = fit(std::int64_t{size.width} * h0 / w0);
    return size;
}

std::string fileIdentifier(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // 64-bit, so files of 2 GiB and more keep their true size.
    const std::int64_t size = file ? static_cast<std::int64_t>(file.tellg()) : -1;
    return path + "_" + std::to_string(size);
}

std::string fileHash(const std::string& path) {
    // Opened without waiting for a writer, so that a pipe cannot hold the
    // call; only a regular file is digested. A pipe gives other bytes on
    // every read and a device (a link to /dev/zero) may never end: neither
    // has content of its own to identify.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::cerr << "  Cannot open file: " << path << std::endl;
        // Not the digest of empty input: unreadable files must not all share
        // one hash, nor pass for an empty file.
        return {};
    }
    struct stat status {};
    std::string refusal;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        refusal = " (not a regular file)";
    else if (static_cast<std::uint64_t>(status.st_size) > kMaxHashedFileBytes)
        refusal = " (larger than " + std::to_string(kMaxHashedFileBytes >> 30) + " GiB)";
    Sha3 sha(256);
    std::uint64_t total = 0;
    char block[1 << 16];
    while (refusal.empty()) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            refusal = " (a read failed)";
            break;
        }
        if (got == 0) break;
        // What is read is bounded, not only what the file reported: a file
        // that grows while it is read stops here.
        total += static_cast<std::uint64_t>(got);
        if (total > kMaxHashedFileBytes) {
            refusal = " (larger than " + std::to_string(kMaxHashedFileBytes >> 30) + " GiB)";
            break;
        }
        sha.add(block, static_cast<std::uint64_t>(got));
    }
    ::close(fd);
    if (!refusal.empty()) {
        std::cerr << "  Cannot read file: " << path << refusal << std::endl;
        return {};
    }
    return sha.getHash();
}

}  // namespace vusk
