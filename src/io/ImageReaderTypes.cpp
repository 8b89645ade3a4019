#include "io/ImageReaderTypes.h"

#include <climits>
#include <cstdint>
#include <filesystem>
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
    std::error_code ec;
    std::ifstream file;
    // A folder opens like a file here but has no content to digest.
    if (!std::filesystem::is_directory(path, ec)) file.open(path, std::ios::binary);
    if (!file.is_open()) {
        std::cerr << "  Cannot open file: " << path << std::endl;
        // Not the digest of empty input: unreadable files must not all share
        // one hash, nor pass for an empty file.
        return {};
    }
    Sha3 sha(256);
    char block[1024];
    for (;;) {
        file.read(block, sizeof block);
        const std::streamsize got = file.gcount();
        sha.add(block, static_cast<std::uint64_t>(got));
        if (got < static_cast<std::streamsize>(sizeof block)) break;
    }
    // A read error before the end (a folder, a failing device) is not a digest.
    if (file.bad()) {
        std::cerr << "  Cannot read file: " << path << std::endl;
        return {};
    }
    return sha.getHash();
}

}  // namespace vusk
