// What the targets of path-taking readers share: the input written to a
// file of this process's own (the readers take paths, as the host gives
// them), and the library kept to the calling thread with its chatter off.
#pragma once

#include <tbb/global_control.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace vusk::fuzz {

// The fuzzers run side by side, one core each: the library's parallel loops
// run on the calling thread. Standard output and error carry only the
// fuzzer's own lines.
inline void runOnOneCoreQuietly() {
    static tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
}

// One file per name in a folder of this process under the temporary folder,
// rewritten for every input and removed at exit.
class InputFile {
public:
    explicit InputFile(const std::string& name) {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vusk-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        path_ = (dir / name).string();
    }
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path_).parent_path(), ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& write(const std::uint8_t* data, std::size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) __builtin_trap();
        if (size != 0 && std::fwrite(data, 1, size, f) != size) __builtin_trap();
        std::fclose(f);
        return path_;
    }

private:
    std::string path_;
};

}  // namespace vusk::fuzz
