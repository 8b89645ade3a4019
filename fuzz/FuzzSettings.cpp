// The settings readers on any bytes: the store's loader, the tree reader and
// the merge of what they read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "frame/Settings.h"

namespace {

// The readers take a path; each fuzzing process writes its own file.
std::string inputPath() {
    static const std::string path = "/tmp/vusk-fuzz-settings-" + std::to_string(getpid()) + ".json";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One report line per malformed file would drown the fuzzer's own output.
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = inputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    vusk::SettingsStore store;
    store.loadSettings(path);
    store.getSetting<int>("verbose_level", 0);
    const vusk::PropertyTree tree = vusk::readSettingsFile(path);
    const vusk::PropertyTree merged = vusk::mergePropertyTrees(tree, tree);
    vusk::mergePropertyTrees(vusk::PropertyTree(), merged);
    return 0;
}
